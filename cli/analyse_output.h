#pragma once
// What `analyse` prints besides its rows: the games found bank by bank on stdout, and
// the dump's health on stderr.

#include <optional>
#include <ostream>
#include <vector>

#include "tools/multirom/analyser.h"

namespace kestrel::cli {

// One line per game: "BANKS\tNAME\tFOUND/TOTAL\tOFFSETS" with the name escaped as the
// rows' names are, or one JSON object {name, found, total, banks: [{offset, padding}]},
// offset the grid's text or null.
void PrintBanks(std::ostream& out, const std::vector<BankResult>& banks, bool json);
// The health lines, one a line; nothing when the search gave none.
void PrintHealth(std::ostream& err, const std::optional<DumpHealth>& health);

}  // namespace kestrel::cli
