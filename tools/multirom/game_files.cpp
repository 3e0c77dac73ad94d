#include "tools/multirom/game_files.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "platform/os.h"

namespace kestrel {

std::vector<GameFile> ListGameFiles(const std::filesystem::path& folder, int* not_regular,
                                    WorkerPool* pool) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw IoError(folder, FolderErrorText(ec));
  std::vector<tf_list> named;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw IoError(folder, FolderErrorText(ec));
    std::optional<tf_list> entry = FileEntry(it->path().filename().string(), 0);
    if (entry && entry->kind == EntryKind::Nes) named.push_back(std::move(*entry));
  }
  // Names that can be read but not looked up (no search permission) list nothing.
  if (SearchDenied(folder)) throw IoError(folder, kAccessDenied);
  // A link is followed; a dangling one, a folder, a FIFO or a device is no game.
  std::vector<char> regular(named.size(), 0);
  const auto look = [&](std::size_t i) {
    if (const std::optional<std::uint64_t> size = RegularFileSize(folder / named[i].file)) {
      named[i].size = static_cast<std::int64_t>(*size);
      regular[i] = 1;
    }
  };
  if (pool && named.size() > 1) {
    const std::atomic<bool> stop{false};
    pool->Run(
        named.size(), look, [] {}, stop);
  } else {
    for (std::size_t i = 0; i < named.size(); ++i) look(i);
  }
  std::vector<tf_list> listed;
  listed.reserve(named.size());
  for (std::size_t i = 0; i < named.size(); ++i)
    if (regular[i]) listed.push_back(std::move(named[i]));
  if (not_regular) *not_regular = static_cast<int>(named.size() - listed.size());
  std::sort(listed.begin(), listed.end(), ListingNameLessThenBytes);
  std::vector<GameFile> games;
  games.reserve(listed.size());
  for (tf_list& entry : listed)
    games.push_back(
        {folder / entry.file, std::move(entry.file), static_cast<std::uint64_t>(entry.size)});
  return games;
}

GamePart LocateGamePart(const NES_class& header, ChipPart part, std::uint64_t file_size,
                        std::uint64_t dump_size) {
  const RomLayout layout = LayoutOf(header);
  GamePart located;
  located.offset = part == ChipPart::Prg ? layout.prg_offset : layout.chr_offset;
  located.length = part == ChipPart::Prg ? layout.prg_size : layout.chr_size;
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
