/*
 * Builds the core's error messages and turns failed file operations into thrown IoError objects.
 * The path and reason are joined once for what(), while both are also kept apart so callers can
 * show either alone.
 */
#include "core/io_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kestrel {

namespace {

// An empty path gives the bare reason, so no message starts with a stray ": ".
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

// The detail stays out of what(); only detail() and ReasonWithDetail() give it.
IoError::IoError(const std::filesystem::path& path, const std::string& reason, std::string detail)
    : std::runtime_error(WithPath(path, reason)),
      path_(path),
      reason_(reason),
      detail_(std::move(detail)) {}

std::string IoError::ReasonWithDetail() const {
  return detail_.empty() ? reason_ : reason_ + " (" + detail_ + ")";
}

std::string ShortFileDetail(std::uint64_t has, std::uint64_t needs) {
  return "the file has " + std::to_string(has) + " bytes, its header needs " +
         std::to_string(needs);
}

void RequireLength(const std::filesystem::path& path, std::uint64_t has, std::uint64_t needs) {
  if (has < needs) throw IoError(path, kReadBeyondEnd, ShortFileDetail(has, needs));
}

void ThrowErrno(const std::filesystem::path& path, int err) {
  switch (err) {
    // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either.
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
