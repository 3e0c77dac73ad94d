#include "core/io_error.h"

#include <cerrno>
#include <cstring>

namespace kestrel {

namespace {

std::string WithPath(const std::filesystem::path& path, const std::string& reason) {
  if (path.empty()) return reason;
  std::string text = path.string();
  text.append(": ").append(reason);
  return text;
}

}  // namespace

IoError::IoError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error(WithPath(path, reason)),
      path_(path),
      reason_(reason) {}

void ThrowErrno(const std::filesystem::path& path, int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      throw IoError(path, kFileNotFound);
    case EACCES:
    case EPERM:
      throw IoError(path, kAccessDenied);
    default:
      throw IoError(path, std::strerror(err));
  }
}

}  // namespace kestrel
