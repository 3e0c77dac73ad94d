/*
 * Prints what a bank search found in two independent parts: per game a tab-separated line or a
 * JSON object, and the dump's health lines when there are any.
 */
#include "cli/analyse_output.h"

#include "cli/cli_common.h"

namespace kestrel::cli {

void PrintBanks(std::ostream& out, const std::vector<BankResult>& banks, bool json) {
  for (const BankResult& game : banks) {
    if (!json) {
      const auto texts = BanksTexts(game);
      // Only the name goes through PlainField, as a tab or line break in it would break up the
      // row.
      out << kBanksTag << '\t' << PlainField(texts[0]) << '\t' << texts[1] << '\t' << texts[2]
          << '\n';
      continue;
    }
    nlohmann::ordered_json j;
    j["name"] = game.name;
    j["found"] = game.found;
    j["total"] = game.total;
    // Made an array up front, so a game without banks gives [] and not null.
    j["banks"] = nlohmann::ordered_json::array();
    for (const BankPlace& bank : game.banks) {
      nlohmann::ordered_json b;
      b["offset"] = bank.offset ? nlohmann::ordered_json(OffsetText(*bank.offset)) : nullptr;
      b["padding"] = bank.padding;
      j["banks"].push_back(std::move(b));
    }
    out << JsonLine(j) << '\n';
  }
}

void PrintHealth(std::ostream& err, const std::optional<DumpHealth>& health) {
  if (!health) return;
  for (const std::string& line : HealthLines(*health)) err << line << '\n';
}

}  // namespace kestrel::cli
