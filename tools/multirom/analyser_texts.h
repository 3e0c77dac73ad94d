#pragma once
// The analyser's texts: the grid's cells, the count line shown after the rows, the
// time left while it runs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/multirom/found_row.h"
#include "tools/multirom/game_files.h"

namespace kestrel {

// The "%" column's texts of the rows that have no percentage.
inline constexpr const char* kExactText = "OK";
inline constexpr const char* kUncoveredText = "NO";
inline constexpr const char* kReplacedText = "R";
// The "ROM Name" of an uncovered stretch.
inline constexpr const char* kUncoveredName = "unknown";
inline constexpr const char* kNoEstimateText = "--:--:--";
// The end of a search whose dump was cut or written while it ran.
inline constexpr const char* kDumpChanged = "the dump changed during the search";

// The grid's columns; the value is the column's index on screen (and its place in
// kestrel-cli's rows).
enum class FoundColumn { Begin, End, Name, Percent };
inline constexpr int kFoundColumns = 4;
inline constexpr std::array<FoundColumn, kFoundColumns> kFoundColumnOrder = {
    FoundColumn::Begin, FoundColumn::End, FoundColumn::Name, FoundColumn::Percent};
// "Begin offset", "End offset", "ROM Name", "%".
const char* ColumnTitle(FoundColumn column);

// "0x" and 8 upper-case hex digits: 0x00008000.
std::string OffsetText(std::uint64_t offset);
// A grid offset text read back: the text after "0x" as hex (malformed gives 0).
std::uint64_t OffsetFromText(std::string_view text);
// "ROM Name": the file name, kUncoveredName for an uncovered stretch.
std::string NameText(const FoundRow& row);
// "%": kExactText, the near match's percentage ("93"), kUncoveredText or kReplacedText.
std::string PercentText(const FoundRow& row);
// The text of `row` in `column`, as the grid shows it.
std::string CellText(const FoundRow& row, FoundColumn column);

// "searched N games; skipped M: A no data, B shorter than the header says, C as large
// as the dump, D not a regular file; U unreadable", shown after the rows.
std::string CountLineText(const AnalyseCounts& counts);

// "01:02:05" for 3725 seconds.
std::string TimeLeftText(std::int64_t seconds);
// The time-left estimate: at most once a second, from the files finished since the
// last estimate, seconds per file times the files still to do.
class TimeLeftEstimator {
 public:
  TimeLeftEstimator(int total, std::int64_t start_ms) : total_(total), last_ms_(start_ms) {}
  // A new text when due, else nothing.
  std::optional<std::string> Update(std::int64_t now_ms, int done);

 private:
  int total_;
  std::int64_t last_ms_;
  int last_done_ = 0;
};

}  // namespace kestrel
