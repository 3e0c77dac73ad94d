#include "shell/drop_meaning.h"

#include <system_error>

namespace kestrel {
namespace fs = std::filesystem;

DropMeaning WhatDropMeans(const fs::path& dropped, const fs::path* row_file) {
  (void)row_file;  // no file means anything for a row yet
  std::error_code ec;
  const fs::path path = fs::absolute(dropped, ec).lexically_normal();
  if (ec) return {};
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) return {DropKind::OpenFolder, path, {}};
  if (fs::is_regular_file(status)) return {DropKind::OpenFileFolder, path.parent_path(), path};
  return {};
}

}  // namespace kestrel
