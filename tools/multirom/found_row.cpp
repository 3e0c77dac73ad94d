/*
 * Builds the rows of the found list and arranges them. MinEqualFor settles its threshold with
 * MatchPercent itself, so a byte count and the percentage test agree. AddUncoveredRows compares
 * each row with the next one, so it needs the offset order that OrderRows makes.
 */
#include "tools/multirom/found_row.h"

#include <algorithm>
#include <cmath>

namespace kestrel {

long RoundHalfEven(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  // A tie goes to the even neighbour: 96.5 gives 96, 97.5 gives 98.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<long>(whole);
}

double MatchPercent(std::uint64_t equal, std::uint64_t length) {
  return static_cast<double>(equal) / static_cast<double>(length) * 100.0;
}

std::uint64_t MinEqualFor(std::uint64_t length, int tolerance) {
  if (tolerance <= 0) return 0;
  const auto t = static_cast<std::uint64_t>(tolerance);
  // Start at the exact quotient and settle on what the floating-point test decides.
  std::uint64_t m = std::min(length, (t * length + 99) / 100);
  while (m > 0 && MatchPercent(m - 1, length) >= tolerance) --m;
  while (m < length && MatchPercent(m, length) < tolerance) ++m;
  // For 8192 bytes and a tolerance of 90 this is 7373, as 7372 equal bytes reach only 89.99
  // percent.
  return m;
}

FoundRow WindowRow(std::uint64_t window, std::uint64_t length, const std::string& name,
                   std::uint64_t equal) {
  const std::uint64_t begin = window * length;
  const std::uint64_t end = begin + length - 1;
  if (equal == length) return {begin, end, name, RowKind::Exact, std::nullopt};
  // Rounding can give 100 here: 8191 equal bytes of 8192 are still a Near row.
  return {begin, end, name, RowKind::Near,
          static_cast<int>(RoundHalfEven(MatchPercent(equal, length)))};
}

namespace {

// Exact first (0), then by falling percentage.
int Rank(const FoundRow& row) {
  if (row.kind == RowKind::Exact) return 0;
  // A Near row at 100 ranks 1, behind Exact; one at 90 ranks 11, and a row without a percentage
  // 101.
  return 101 - std::clamp(row.percent.value_or(0), 0, 100);
}

}  // namespace

void OrderRows(std::vector<FoundRow>& rows) {
  struct Key {
    std::uint64_t begin;
    int rank;
    std::size_t at;
  };
  std::vector<Key> keys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = {rows[i].begin, Rank(rows[i]), i};
  // The index as last key makes the sort stable.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.at < b.at;
  });
  std::vector<FoundRow> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once in the keys, so no row is moved from twice.
  for (const Key& k : keys) sorted.push_back(std::move(rows[k.at]));
  rows = std::move(sorted);
}

void AddUncoveredRows(std::vector<FoundRow>& rows, std::uint64_t dump_size) {
  // No rows stay no rows, without one unknown row for the whole dump.
  if (rows.empty()) return;
  const auto unknown = [](std::uint64_t begin, std::uint64_t end) {
    return FoundRow{begin, end, {}, RowKind::Uncovered, std::nullopt};
  };
  std::vector<FoundRow> out;
  out.reserve(2 * rows.size() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 && rows[0].begin > 0) out.push_back(unknown(0, rows[0].begin - 1));
    const std::uint64_t end = rows[i].end;
    out.push_back(std::move(rows[i]));
    const std::uint64_t after = end + 1;
    if (i + 1 < rows.size()) {
      // Adjacent or overlapping rows add nothing. A row ending at 8191 before one beginning at
      // 16384 adds 8192 to 16383.
      if (after < rows[i + 1].begin) out.push_back(unknown(after, rows[i + 1].begin - 1));
    } else if (after < dump_size) {
      out.push_back(unknown(after, dump_size - 1));
    }
  }
  rows = std::move(out);
}

}  // namespace kestrel
