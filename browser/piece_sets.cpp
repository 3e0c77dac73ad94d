/*
 * Builds and recognises the names of chip images split into numbered pieces, and gathers one
 * part's set from a folder listing. FindPieceSet strips the stem from a row's name, lets
 * ReadPieceName read the numbers, and puts the on-disk name in the slot of its index. A set is
 * returned whole or refused with an IoError.
 */
#include "browser/piece_sets.h"

#include "browser/listing.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

// N of "K" + "of" + "N" + tail, with K from 1 to N; 0 when `rest` is not that.
struct PieceName {
  int index = 0;  // from 1
  int count = 0;
};
PieceName ReadPieceName(const std::string& rest, const std::string& tail) {
  const std::string upper = UpperAscii(rest);
  const std::string want = UpperAscii(tail);
  // The text must be longer than the tail, so that something is left for the numbers.
  if (upper.size() <= want.size() || upper.compare(upper.size() - want.size(), want.size(), want) != 0)
    return {};
  const std::string middle = upper.substr(0, upper.size() - want.size());
  const auto of = middle.find("OF");
  // Each number has one to four characters, so std::stoi below cannot overflow. "1OF2" has `of` at
  // 1 and passes; "OF2" and "1OF" do not.
  if (of == std::string::npos || of == 0 || of + 2 >= middle.size() || of > 4 ||
      middle.size() - of - 2 > 4)
    return {};
  const auto digits = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string k = middle.substr(0, of), n = middle.substr(of + 2);
  if (!digits(k) || !digits(n)) return {};
  PieceName p{std::stoi(k), std::stoi(n)};
  // "1of1" is refused too, as a split part has at least two pieces. A default PieceName, with
  // count 0, marks the refusal.
  if (p.index < 1 || p.count < 2 || p.index > p.count) return {};
  return p;
}

}  // namespace

std::string PieceStem(const std::string& name, int index, int count) {
  return name + "." + std::to_string(index + 1) + "of" + std::to_string(count);
}

std::vector<std::string> FindPieceSet(const f_list& list, const fs::path& folder,
                                      const std::string& stem, const std::string& part) {
  std::vector<std::string> files;
  int count = 0;
  for (const auto& entry : list.items) {
    // Listing names come without ".bin": for stem "GAME" and part "prg", "GAME.1of2.prg" leaves
    // "1of2.prg" to be read against the tail ".prg".
    if (entry.kind != EntryKind::Bin || entry.name.size() <= stem.size() + 1 ||
        !NamesEqualIgnoringCase(entry.name.substr(0, stem.size() + 1), stem + "."))
      continue;
    const PieceName p = ReadPieceName(entry.name.substr(stem.size() + 1), "." + part);
    if (p.count == 0) continue;
    if (count != 0 && p.count != count)
      throw IoError(folder / entry.file, "pieces of " + std::to_string(count) + " and of " +
                                             std::to_string(p.count) + " chips beside one header "
                                             "image: which set is meant is unclear");
    count = p.count;
    // Later pieces have the same count, so this sizes the vector once and keeps the names already
    // placed.
    files.resize(static_cast<std::size_t>(count));
    // The first of a name is the piece, as the listing takes the others.
    if (files[static_cast<std::size_t>(p.index - 1)].empty())
      files[static_cast<std::size_t>(p.index - 1)] = entry.file;
  }
  // With no piece found, count is 0, the loop is skipped and the empty vector means "none".
  for (int i = 0; i < count; ++i)
    if (files[static_cast<std::size_t>(i)].empty())
      throw IoError(folder / (PieceStem(stem, i, count) + "." + part + ".bin"),
                    "piece missing: the " + std::to_string(count) +
                        " pieces are joined only when all of them are there");
  return files;
}

}  // namespace kestrel
