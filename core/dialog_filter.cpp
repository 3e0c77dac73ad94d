/*
 * Splits the filter text at each "|" and takes the parts two by two, then splits the pattern part
 * at ";" and joins it again with spaces.
 */
#include "core/dialog_filter.h"

namespace kestrel {
namespace {

// Keeps empty parts: "a||b" gives three, and empty text gives one. The parts point into `text`.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> DialogNameFilters(std::string_view filter) {
  std::vector<std::string> items;
  if (filter.empty()) return items;
  const std::vector<std::string_view> parts = Split(filter, '|');
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    for (std::string_view pattern : Split(parts[i + 1], ';')) {
      if (pattern.empty()) continue;
      if (!patterns.empty()) patterns += ' ';
      patterns += pattern == "*.*" ? std::string_view("*") : pattern;
    }
    // A pair without a usable pattern, such as "Text|;", makes no item.
    if (patterns.empty()) continue;
    items.push_back(std::string(parts[i]) + " (" + patterns + ")");
  }
  return items;
}

}  // namespace kestrel
