/*
 * Lists a folder's games, finds a game's PRG or CHR part from its header, and tallies what became
 * of it. The functions share no state: a GameFile's size can serve as LocateGamePart's file_size,
 * and the SkipReason that comes back is what CountSkip takes. Listing and path making may run on a
 * pool's threads.
 */
#include "tools/multirom/game_files.h"

#include <atomic>

#include "browser/listing.h"

namespace kestrel {

std::vector<GameFile> ListGameFiles(const std::filesystem::path& folder, int* not_regular,
                                    WorkerPool* pool) {
  std::vector<tf_list> listed = ListNesFiles(folder, not_regular, pool);
  std::vector<GameFile> games(listed.size());
  const auto make = [&](std::size_t i) {
    tf_list& entry = listed[i];
    // Braces evaluate left to right, so the path is built before the name is moved away. Each call
    // touches only element i, so the workers need no lock.
    games[i] = {folder / entry.file, std::move(entry.file), static_cast<std::uint64_t>(entry.size)};
  };
  // The paths made on the workers too: thousands of them take one thread a while.
  if (pool && games.size() > 1) {
    const std::atomic<bool> stop{false};
    pool->Run(games.size(), make, [] {}, stop);
  } else {
    for (std::size_t i = 0; i < games.size(); ++i) make(i);
  }
  return games;
}

GamePart LocateGamePart(const NES_class& header, ChipPart part, std::uint64_t file_size,
                        std::uint64_t dump_size) {
  const RomLayout layout = LayoutOf(header);
  GamePart located;
  located.offset = part == ChipPart::Prg ? layout.prg_offset : layout.chr_offset;
  located.length = part == ChipPart::Prg ? layout.prg_size : layout.chr_size;
  // The first test that fits wins. The offset is checked before the subtraction, which could
  // otherwise wrap: offset 16 and length 32768 in a file of 32783 bytes leave 32767, so
  // kShortFile.
  if (located.length == 0)
    located.skip = SkipReason::kNoData;
  else if (file_size < located.offset || file_size - located.offset < located.length)
    located.skip = SkipReason::kShortFile;
  else if (located.length >= dump_size)
    located.skip = SkipReason::kAsLarge;
  located.searched = located.skip == SkipReason::kNone;
  return located;
}

void CountSkip(AnalyseCounts& counts, SkipReason reason) {
  switch (reason) {
    case SkipReason::kNone:
      ++counts.searched;
      break;
    case SkipReason::kNoData:
      ++counts.no_data;
      break;
    case SkipReason::kShortFile:
      ++counts.short_file;
      break;
    case SkipReason::kAsLarge:
      ++counts.as_large;
      break;
  }
}

}  // namespace kestrel
