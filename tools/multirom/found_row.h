#pragma once
// The rows of a search and their order: one per window a game was found at, and one
// per stretch of the dump nothing covers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// What a row stands for.
enum class RowKind {
  Exact,      // the game's part, byte for byte
  Near,       // the game's part with at least the tolerance's share of equal bytes
  Uncovered,  // a stretch no row covers
  Replaced,   // a stretch overwritten with a file (ReplaceRow)
};

// One result row. begin and end are offsets in the dump, end inclusive. Its texts are
// made where it is shown or written (analyser_texts.h).
struct FoundRow {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string name;  // the game's or the replacement's file name; empty when uncovered
  RowKind kind = RowKind::Exact;
  std::optional<int> percent;  // a near match's whole percentage (0-100); nothing else has one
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

// Adds the uncovered rows for the gaps between ordered rows and at both ends.
// Each row is compared with its successor only.
void AddUncoveredRows(std::vector<FoundRow>& rows, std::uint64_t dump_size);

}  // namespace kestrel
