#pragma once
// What `analyse` prints besides its rows: the games found bank by bank on stdout, and
// the dump's health on stderr.

#include <optional>
#include <ostream>
#include <vector>

#include "tools/multirom/analyser.h"

namespace kestrel::cli {

// One line per game: "BANKS\tNAME\tFOUND/TOTAL\tOFFSETS" with the name escaped as the
// rows' names are, or one JSON object of type banks (docs/json.md).
void PrintBanks(std::ostream& out, const std::vector<BankResult>& banks, bool json);
// The health as one JSON object of type health; nothing when the search gave none.
void PrintHealthJson(std::ostream& out, const std::optional<DumpHealth>& health);
// The health lines, one a line; nothing when the search gave none.
void PrintHealth(std::ostream& err, const std::optional<DumpHealth>& health);

}  // namespace kestrel::cli
