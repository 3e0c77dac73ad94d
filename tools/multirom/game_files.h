#pragma once
// The games of a folder as the analyser takes them: which .nes files there are (the
// browser's listing decides), where each one's part lies, and what became of each.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chips.h"
#include "core/ines.h"
#include "core/worker_pool.h"

namespace kestrel {

struct GameFile {
  std::filesystem::path path;
  std::string name;        // file name with its extension
  std::uint64_t size = 0;  // as the listing found it
};
// The .nes files of `folder` as browser/listing.h's ListNesFiles gives them: regular
// files (links followed) in the listing's name order made total
// (ListingNameLessThenBytes: "Game.nes" before "Game (E).nes"); `not_regular` counts the
// other .nes entries. One stat for each .nes name, none for the other entries. A
// folder that cannot be read throws IoError (kFolderNotFound for a missing one).
// With a `pool` the files are looked at on its threads.
std::vector<GameFile> ListGameFiles(const std::filesystem::path& folder, int* not_regular = nullptr,
                                    WorkerPool* pool = nullptr);

enum class SkipReason { kNone, kNoData, kShortFile, kAsLarge };
// Where a game's part lies in its file, and whether it is searched at all: not when
// it is empty, not wholly inside the file, or not smaller than the dump.
struct GamePart {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool searched = false;
  SkipReason skip = SkipReason::kNone;
};
GamePart LocateGamePart(const NES_class& header, ChipPart part, std::uint64_t file_size,
                        std::uint64_t dump_size);

// What became of the folder's .nes entries. searched + skipped() + unreadable is
// every entry the search reached.
struct AnalyseCounts {
  int searched = 0;     // compared with the dump
  int no_data = 0;      // part size 0, or no 16-byte header at all
  int short_file = 0;   // the file ends before the part the header announces
  int as_large = 0;     // the part is not smaller than the dump
  int not_regular = 0;  // a FIFO, a device, a folder, a dangling link
  int unreadable = 0;   // could not be opened or read
  int skipped() const { return no_data + short_file + as_large + not_regular; }
  bool operator==(const AnalyseCounts&) const = default;
};
// Counts a game skipped for `reason` in `counts` (kNone: searched).
void CountSkip(AnalyseCounts& counts, SkipReason reason);

}  // namespace kestrel
