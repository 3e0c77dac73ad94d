#pragma once
// The mapper and submapper a MAME software list board stands for, from boards.tsv
// (compiled in: the table is small, and a built program then never meets a missing or
// different copy of it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::db {

struct BoardRow {
  bool pcb = false;      // a pcb row, else a slot row
  std::string name;      // the pcb or slot name
  std::string feature;   // slot rows: the feature the part must have, or empty
  std::string value;     // and its value, or empty for any
  std::int32_t mapper = 0;
  std::int32_t submapper = 0;
  std::uint32_t line = 0;
};

struct BoardMapper {
  std::int32_t mapper = 0;
  std::int32_t submapper = 0;
};

// Reads a table in boards.tsv's form; throws std::runtime_error naming the line of a
// row that is not KIND NAME MAPPER SUBMAPPER.
std::vector<BoardRow> ParseBoardTable(std::string_view text);
// The compiled-in table.
const std::vector<BoardRow>& BoardTable();
std::string_view BoardTableText();

using Features = std::vector<std::pair<std::string, std::string>>;
// The pcb's row first, then the slot's rows with a feature the part has, then the
// slot's plain row; nothing for a board the table does not hold.
std::optional<BoardMapper> BoardOf(const std::vector<BoardRow>& table, std::string_view slot,
                                   std::string_view pcb, const Features& features);

}  // namespace kestrel::db
