#pragma once
// The rows of a search and their order: one per window a game was found at, and one
// per stretch of the dump nothing covers.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// One result row. begin and end are offsets in the dump, end inclusive.
struct FoundRow {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string name;     // "ROM Name": the game's file name, "unknown", or a replacement
  std::string percent;  // "%": "OK", a whole percentage, "NO" or "R"
  bool operator==(const FoundRow&) const = default;
};

// Nearest whole number, halves to the even neighbour (93.75 -> 94, 12.5 -> 12).
long RoundHalfEven(double value);
// The match percentage of `equal` of `length` bytes, as the search computes it.
double MatchPercent(std::uint64_t equal, std::uint64_t length);
// The fewest equal bytes whose percentage reaches `tolerance`.
std::uint64_t MinEqualFor(std::uint64_t length, int tolerance);

// The row of `name` at window `window` of `length` bytes, `equal` of them equal.
FoundRow WindowRow(std::uint64_t window, std::uint64_t length, const std::string& name,
                   std::uint64_t equal);

// The order of rows: ascending begin; among equal begins the exact matches first,
// then the near ones by falling percentage. A stable sort: rows that tie keep the
// order they come in, which both searches make the games' name order (ListGameFiles).
void OrderRows(std::vector<FoundRow>& rows);

// Adds the "unknown"/"NO" rows for the gaps between ordered rows and at both ends.
// Each row is compared with its successor only.
void AddUncoveredRows(std::vector<FoundRow>& rows, std::uint64_t dump_size);

}  // namespace kestrel
