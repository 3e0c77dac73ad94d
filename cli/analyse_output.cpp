/*
 * Writes two results of an analysis as text or JSON: the banks found for each game, and the health
 * of the dump. Banks go out one game a line in either form, while a missing health prints nothing.
 * Optional values that are absent become JSON null, so an object's keys stay the same whatever was
 * found.
 */
#include "cli/analyse_output.h"

#include "cli/cli_common.h"
#include "cli/json_output.h"

namespace kestrel::cli {

void PrintBanks(std::ostream& out, const std::vector<BankResult>& banks, bool json) {
  for (const BankResult& game : banks) {
    if (!json) {
      const auto texts = BanksTexts(game);
      // The name is escaped because a tab or line break in it would upset the fields of the row.
      out << kBanksTag << '\t' << PlainField(texts[0]) << '\t' << texts[1] << '\t' << texts[2]
          << '\n';
      continue;
    }
    Json j = Typed("banks");
    j["name"] = game.name;
    j["found"] = game.found;
    j["total"] = game.total;
    j["banks"] = nlohmann::ordered_json::array();
    for (const BankPlace& bank : game.banks) {
      nlohmann::ordered_json b;
      // A bank without an offset still gets its object, so the array keeps one element for each
      // entry of game.banks, in order.
      b["offset"] = bank.offset ? Json(*bank.offset) : Json();
      b["padding"] = bank.padding;
      j["banks"].push_back(std::move(b));
    }
    out << JsonLine(j) << '\n';
  }
}

void PrintHealthJson(std::ostream& out, const std::optional<DumpHealth>& health) {
  if (!health) return;
  Json j = Typed("health");
  j["size"] = health->size;
  j["too_small"] = health->too_small;
  j["repeat_every"] = health->repeat_every ? Json(*health->repeat_every) : Json();
  j["always_0"] = health->always_0;
  j["always_1"] = health->always_1;
  j["one_value"] = health->one_value;
  j["blanks"] = Json::array();
  for (const BlankStretch& blank : health->blanks)
    j["blanks"].push_back({{"begin", blank.begin}, {"end", blank.end}, {"value", blank.value}});
  PrintJson(j, out);
}

void PrintHealth(std::ostream& err, const std::optional<DumpHealth>& health) {
  if (!health) return;
  for (const std::string& line : HealthLines(*health)) err << line << '\n';
}

}  // namespace kestrel::cli
