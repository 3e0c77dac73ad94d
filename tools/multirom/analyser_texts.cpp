/*
 * Turns found rows, skip counts and seconds into the texts shown to the user. CellText picks the
 * text of one cell through OffsetText, NameText and PercentText, and OffsetFromText turns an
 * offset text back into a number. Only TimeLeftEstimator keeps state, the time and count of its
 * last estimate, so its Update calls belong to one search in order of time.
 */
#include "tools/multirom/analyser_texts.h"

#include <cstdio>

#include "core/text.h"

namespace kestrel {

std::string OffsetText(std::uint64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(offset));
  return text;
}

std::uint64_t OffsetFromText(std::string_view text) {
  // Without this, substr(2) would throw on a text of fewer than two characters.
  if (text.size() < 2) return 0;
  // Keeps 32 bits, widened without a sign: offsets of 4 GB and up don't survive the way back.
  return static_cast<std::uint32_t>(HexToInt(text.substr(2)));
}

const char* ColumnTitle(FoundColumn column) {
  switch (column) {
    case FoundColumn::Begin:
      return "Begin offset";
    case FoundColumn::End:
      return "End offset";
    case FoundColumn::Name:
      return "ROM Name";
    case FoundColumn::Percent:
      break;
  }
  return "%";
}

std::string NameText(const FoundRow& row) {
  return row.kind == RowKind::Uncovered ? kUncoveredName : row.name;
}

std::string PercentText(const FoundRow& row) {
  switch (row.kind) {
    case RowKind::Exact:
      return kExactText;
    case RowKind::Near:
      return std::to_string(row.percent.value_or(0));
    case RowKind::Uncovered:
      return kUncoveredText;
    case RowKind::Replaced:
      break;
  }
  return kReplacedText;
}

std::string CellText(const FoundRow& row, FoundColumn column) {
  switch (column) {
    case FoundColumn::Begin:
      return OffsetText(row.begin);
    case FoundColumn::End:
      return OffsetText(row.end);
    case FoundColumn::Name:
      return NameText(row);
    case FoundColumn::Percent:
      break;
  }
  return PercentText(row);
}

std::string CountLineText(const AnalyseCounts& c) {
  return "searched " + std::to_string(c.searched) + " games; skipped " +
         std::to_string(c.skipped()) + ": " + std::to_string(c.no_data) + " no data, " +
         std::to_string(c.short_file) + " shorter than the header says, " +
         std::to_string(c.as_large) + " as large as the dump, " + std::to_string(c.not_regular) +
         " not a regular file; " + std::to_string(c.unreadable) + " unreadable";
}

// 3725 gives h = 1, m = 62 - 60 = 2 and s = 3725 - 3600 - 120 = 5.
std::string TimeLeftText(std::int64_t seconds) {
  const std::int64_t h = seconds / 3600;
  const std::int64_t m = seconds / 60 - 60 * h;
  const std::int64_t s = seconds - 3600 * h - 60 * m;
  const auto two = [](std::int64_t v) {
    std::string text = std::to_string(v);
    return text.size() < 2 ? "0" + text : text;
  };
  return two(h) + ":" + two(m) + ":" + two(s);
}

std::optional<std::string> TimeLeftEstimator::Update(std::int64_t now_ms, int done) {
  // Also keeps the divisor below above zero. The base stays put on this return, so short intervals
  // add up until an estimate is due.
  if (now_ms - last_ms_ < 1000 || done <= last_done_) return std::nullopt;
  // Whole seconds, multiplied before dividing: 4 of 100 files in 2500 ms give 2 * 96 / 4 = 48.
  const std::int64_t seconds = ((now_ms - last_ms_) / 1000) * (total_ - done) / (done - last_done_);
  last_ms_ = now_ms;
  last_done_ = done;
  return TimeLeftText(seconds);
}

}  // namespace kestrel
