#pragma once
// The found-games list: the saved list text, and the export and replacement of one
// row's stretch of the multi-ROM part.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/chip_image.h"
#include "core/chips.h"
#include "tools/multirom/analyser.h"

namespace kestrel {

inline constexpr const char* kFileTooBig = "Error!\r\nFile size too big.";

// The list file's text, every line ended by CR LF. `dump_text` is the multi-ROM part
// as the panel names it; `date_time` the moment of saving (LocalDateTimeText).
std::string GameListText(const std::vector<FoundRow>& rows, ChipPart part,
                         const std::string& dump_text, const std::string& date_time);
// Local date, a space, local time, in the current locale's formats.
std::string LocalDateTimeText(std::time_t when);
// Writes the list; the file appears only once complete, and never over one of `inputs`
// (the dump it lists).
void SaveGameList(const std::filesystem::path& target, const std::string& text,
                  std::span<const std::filesystem::path> inputs = {});

// A saved list has no escape for a TAB or a line feed in a name: IoError naming
// `target` and the first such name.
void CheckListNames(const std::vector<FoundRow>& rows, const std::filesystem::path& target);

// Saves the found-games list of the rows `searched` gave, as both faces save it: the
// list names the dump by its absolute path and the part searched, a name it cannot hold
// is refused (CheckListNames), and it never goes over the dump or a game of the folder.
void SaveFoundList(const std::filesystem::path& target, const std::vector<FoundRow>& rows,
                   const AnalyseRequest& searched, const std::string& date_time);

// "Stretch ends past the end of the dump (N bytes)".
std::string StretchPastEndText(std::uint64_t dump_size);

// The name proposed for an export: the row's name without its last four characters,
// then ".prg.bin" (Game.nes gives Game.prg.bin, unknown gives unk.prg.bin).
std::string ExportFileName(const FoundRow& row);

// Writes the dump's bytes from `begin` through `end` as the whole of `out`, streamed;
// a stretch past the dump's end, or `out` being the dump, is refused first. Returns the
// sums of the bytes written.
ImageSums ExportStretch(const std::filesystem::path& dump, std::uint64_t begin, std::uint64_t end,
                   const std::filesystem::path& out);

// Overwrites the stretch `begin`..`end` of the dump in place with `file`, the rest of
// the stretch with 0xFF; the dump keeps its length. False, and nothing changed, when
// the file is longer than the stretch (the caller shows kFileTooBig). Everything is
// checked first; then positioned writes and an fsync, under the dump's lock.
bool ReplaceStretch(const std::filesystem::path& dump, std::uint64_t begin, std::uint64_t end,
                    const std::filesystem::path& file);
// ReplaceStretch for a row; on success the row is the file's, RowKind::Replaced.
bool ReplaceRow(const std::filesystem::path& dump, FoundRow& row,
                const std::filesystem::path& file);

}  // namespace kestrel
