/*
 * Reads the board table's tab-separated text into rows and looks a board up in them.
 * ParseBoardTable checks each line and throws at the first bad one, BoardTable does this once for
 * the compiled-in text and keeps the rows, and BoardOf goes through whichever rows it is given
 * from the top. Of two rows that fit equally well, the one higher in the table therefore wins.
 */
#include "tools/database/board_table.h"

#include <charconv>
#include <stdexcept>

namespace kestrel::db {
namespace {

// Takes digits only up to the end of the text: "12x", "4 " and "" all fail. `out` may hold a
// number even on failure (5000 with a max of 4095), so it counts only when the result is true.
bool ParseInt(std::string_view text, std::int32_t max, std::int32_t& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() && out >= 0 &&
         out <= max;
}

}  // namespace

std::vector<BoardRow> ParseBoardTable(std::string_view text) {
  std::vector<BoardRow> rows;
  std::uint32_t line = 0;
  while (!text.empty()) {
    ++line;
    const auto eol = text.find('\n');
    std::string_view row = text.substr(0, eol);
    // A last line without a newline leaves `text` empty, which ends the loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (row.empty() || row.front() == '#') continue;
    std::vector<std::string_view> cols;
    for (std::size_t pos = 0;;) {
      const auto tab = row.find('\t', pos);
      cols.push_back(row.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
      if (tab == std::string_view::npos) break;
      pos = tab + 1;
    }
    BoardRow r;
    r.line = line;
    const auto fail = [line](const std::string& why) {
      throw std::runtime_error("board table line " + std::to_string(line) + ": " + why);
    };
    if (cols.size() != 4) fail("not KIND NAME MAPPER SUBMAPPER");
    if (cols[0] != "pcb" && cols[0] != "slot") fail("kind is not pcb or slot");
    r.pcb = cols[0] == "pcb";
    std::string_view name = cols[1];
    // Slot names split at the first space: "a b=c" is slot a with feature b and value c, and "a b"
    // leaves the value empty, which BoardOf takes as any value. A pcb name keeps its spaces.
    if (const auto space = name.find(' '); space != std::string_view::npos && !r.pcb) {
      std::string_view feature = name.substr(space + 1);
      name = name.substr(0, space);
      const auto eq = feature.find('=');
      r.feature = std::string(feature.substr(0, eq));
      if (eq != std::string_view::npos) r.value = std::string(feature.substr(eq + 1));
      if (r.feature.empty()) fail("empty feature");
    }
    if (name.empty()) fail("empty name");
    r.name = std::string(name);
    if (!ParseInt(cols[2], 4095, r.mapper)) fail("mapper is not 0-4095");
    if (!ParseInt(cols[3], 15, r.submapper)) fail("submapper is not 0-15");
    rows.push_back(std::move(r));
  }
  return rows;
}

const std::vector<BoardRow>& BoardTable() {
  // Parsed on the first call; if the text is bad, that call throws and the next one parses again.
  static const std::vector<BoardRow> table = ParseBoardTable(BoardTableText());
  return table;
}

std::optional<BoardMapper> BoardOf(const std::vector<BoardRow>& table, std::string_view slot,
                                   std::string_view pcb, const Features& features) {
  const auto has = [&features](const BoardRow& r) {
    for (const auto& [name, value] : features)
      if (name == r.feature && (r.value.empty() || value == r.value)) return true;
    return false;
  };
  // A pcb the table does not hold is no failure: the slot is tried next.
  if (!pcb.empty())
    for (const BoardRow& r : table)
      if (r.pcb && r.name == pcb) return BoardMapper{r.mapper, r.submapper};
  if (slot.empty()) return std::nullopt;
  // A pass of its own, so that a plain row higher up cannot hide a row whose feature the part has.
  for (const BoardRow& r : table)
    if (!r.pcb && r.name == slot && !r.feature.empty() && has(r)) return BoardMapper{r.mapper, r.submapper};
  for (const BoardRow& r : table)
    if (!r.pcb && r.name == slot && r.feature.empty()) return BoardMapper{r.mapper, r.submapper};
  return std::nullopt;
}

}  // namespace kestrel::db
