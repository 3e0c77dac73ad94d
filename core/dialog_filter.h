#pragma once
// File filters of the open and save dialogs, from the "description|pattern|..." text
// the tools keep to the "description (pattern)" items the window's dialogs show.

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// One item per description and pattern pair, in order: "Binary files|*.bin|All
// files|*.*" gives "Binary files (*.bin)" and "All files (*)". Patterns joined by ";"
// are shown apart by spaces; "*.*" stands for every file, names without a dot too, so
// it becomes "*". A description without its pattern is left out.
std::vector<std::string> DialogNameFilters(std::string_view filter);

}  // namespace kestrel
