/*
 * Walks parsed JSON against the field lists of a schema file and returns the first mismatch as
 * text, with "" meaning none. SchemaProblems splits the output into lines and hands each object to
 * SchemaProblem, which picks the field list by the object's "type". FieldsProblem and ValueProblem
 * then call each other, going one level deeper for each array of objects, while `where` grows into
 * the path that the message names.
 */
#include "tests/support/json_schema.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrel::test {
namespace {

// Parsed at the first call and kept for the rest of the run. A throw leaves the static unset, so
// the next call tries again.
const nlohmann::json& Schema() {
  static const nlohmann::json schema = [] {
    std::ifstream in(KESTREL_JSON_SCHEMA);
    if (!in) throw std::runtime_error("cannot read " KESTREL_JSON_SCHEMA);
    return nlohmann::json::parse(in);
  }();
  return schema;
}

bool IsLowerHex(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool IsLowerWord(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

std::string FieldsProblem(const nlohmann::json& object, const nlohmann::json& fields,
                          const std::string& where);

// `type` is one field's type: integer, string, boolean, hex, lower, word:LIST or
// array:PART, with |null allowing null.
std::string ValueProblem(const nlohmann::json& value, std::string type, const std::string& where) {
  bool nullable = false;
  // "integer|null" is 12 characters and is cut to the first 7, "integer", so the comparisons below
  // and the text of `bad` see the bare type.
  if (type.size() > 5 && type.ends_with("|null")) {
    nullable = true;
    type.resize(type.size() - 5);
  }
  if (value.is_null()) return nullable ? "" : where + ": null";
  const auto bad = [&] { return where + ": " + value.dump() + " is not " + type; };
  // A number written as 1.0 parses as a float and fails here, though its value is whole.
  if (type == "integer") return value.is_number_integer() ? "" : bad();
  if (type == "string") return value.is_string() ? "" : bad();
  if (type == "boolean") return value.is_boolean() ? "" : bad();
  if (type == "hex") return value.is_string() && IsLowerHex(value.get<std::string>()) ? "" : bad();
  if (type == "lower")
    return value.is_string() && IsLowerWord(value.get<std::string>()) ? "" : bad();
  if (type.starts_with("word:")) {
    // A list name absent from the schema's "words" makes `at` throw instead of returning a problem
    // text.
    const auto& words = Schema().at("words").at(type.substr(5));
    if (!value.is_string()) return bad();
    for (const auto& word : words)
      if (word == value) return "";
    return bad();
  }
  if (type.starts_with("array:")) {
    if (!value.is_array()) return bad();
    const auto& part = Schema().at("parts").at(type.substr(6));
    // Elements are numbered in the path, so the second entry of "x.files" is reported as
    // "x.files[1]". An empty array passes.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_object()) return where + "[" + std::to_string(i) + "]: not an object";
      const std::string p = FieldsProblem(value[i], part, where + "[" + std::to_string(i) + "]");
      if (!p.empty()) return p;
    }
    return "";
  }
  return where + ": the schema's type " + type + " is unknown";
}

std::string FieldsProblem(const nlohmann::json& object, const nlohmann::json& fields,
                          const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    // Only the top-level object skips "type", which SchemaProblem has already used. Inside an
    // array element `where` holds a "[", and there "type" is checked like any other field.
    if (where.find('[') == std::string::npos && key == "type") continue;
    // The schema marks an optional field with a trailing "?": the key "title" matches "title" or
    // else "title?". The loop at the end demands only the names without the mark.
    const auto field = fields.find(key) != fields.end() ? fields.find(key) : fields.find(key + "?");
    if (field == fields.end()) return where + ": unknown field " + key;
    const std::string p = ValueProblem(value, field->get<std::string>(), where + "." + key);
    if (!p.empty()) return p;
  }
  for (const auto& [key, type] : fields.items())
    if (!key.ends_with("?") && !object.contains(key)) return where + ": no field " + key;
  return "";
}

}  // namespace

std::string SchemaProblem(const nlohmann::json& object) {
  if (!object.is_object()) return "not an object: " + object.dump();
  const auto type = object.find("type");
  if (type == object.end() || !type->is_string()) return "no type: " + object.dump();
  const auto& types = Schema().at("types");
  const auto fields = types.find(type->get<std::string>());
  if (fields == types.end()) return "unknown type " + type->dump();
  const std::string p = FieldsProblem(object, *fields, type->get<std::string>());
  return p.empty() ? "" : p + " in " + object.dump();
}

// An empty line inside `out` counts as a line and is reported as not JSON, but the newline ending
// the last line adds none. "no output" therefore means that `out` was empty.
std::string SchemaProblems(const std::string& out) {
  std::istringstream lines(out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    nlohmann::json object;
    try {
      object = nlohmann::json::parse(line);
    } catch (const nlohmann::json::parse_error& e) {
      return "not JSON: " + line;
    }
    const std::string p = SchemaProblem(object);
    if (!p.empty()) return p;
  }
  return count == 0 ? "no output" : "";
}

// Checks nothing against the schema, and a line that does not parse throws parse_error to the
// caller.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::istringstream lines(out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  return objects;
}

}  // namespace kestrel::test
