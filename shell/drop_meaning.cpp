/*
 * Judges a path by what is on disk, made absolute first: a folder wins, then a patch over a row,
 * then any other regular file.
 */
#include "shell/drop_meaning.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace kestrel {
namespace fs = std::filesystem;

namespace {

bool IsPatchName(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ips" || ext == ".bps" || ext == ".ups";
}

}  // namespace

DropMeaning WhatDropMeans(const fs::path& dropped, const fs::path* row_file) {
  std::error_code ec;
  const fs::path path = fs::absolute(dropped, ec).lexically_normal();
  if (ec) return {};
  // A missing path sets `ec` but does not throw; its status fails both tests below and ends as
  // Nothing.
  const fs::file_status status = fs::status(path, ec);
  if (fs::is_directory(status)) return {DropKind::OpenFolder, path, {}, {}};
  if (!fs::is_regular_file(status)) return {};
  // The folder is the ROM's: /a/fix.ips on /b/game.nes shows /b.
  if (row_file && IsPatchName(path)) return {DropKind::ApplyPatch, row_file->parent_path(), path, *row_file};
  return {DropKind::OpenFileFolder, path.parent_path(), path, {}};
}

}  // namespace kestrel
