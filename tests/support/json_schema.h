#pragma once
// Checks kestrel-cli's --json output against docs/json-schema.json.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrel::test {

// What is wrong with one object by the schema ("" when nothing): an unknown type, a
// missing or unknown field, a value of the wrong JSON type or outside its words.
std::string SchemaProblem(const nlohmann::json& object);
// The same for every line of `out`, each parsed on its own; "" when all are sound and
// there is at least one line.
std::string SchemaProblems(const std::string& out);
// The lines of `out`, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& out);

}  // namespace kestrel::test
