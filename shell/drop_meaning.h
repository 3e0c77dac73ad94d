#pragma once
// What a path dropped on the window (or named at start) means, decided in one place.
// Qt-free; the window turns the drop event into a call here and does what comes back.

#include <filesystem>

namespace kestrel {

enum class DropKind {
  Nothing,       // nothing there, or nothing the window opens
  OpenFolder,    // the folder is shown
  OpenFileFolder,  // the file's folder is shown with the file selected
  ApplyPatch,    // a patch (.ips, .bps, .ups) dropped on a ROM's row: applied to that ROM
};

struct DropMeaning {
  DropKind kind = DropKind::Nothing;
  std::filesystem::path folder;  // the folder to show
  std::filesystem::path file;    // the file to select, for OpenFileFolder; the patch
  std::filesystem::path rom;     // the ROM of the row, for ApplyPatch
};

// `dropped` dropped on the list; `row_file` is the file of the list row under the drop
// point (nullptr when none): a patch file dropped on a ROM's row is applied to that ROM,
// decided here before the folder rule; on any other place it opens its folder.
DropMeaning WhatDropMeans(const std::filesystem::path& dropped,
                          const std::filesystem::path* row_file = nullptr);

}  // namespace kestrel
