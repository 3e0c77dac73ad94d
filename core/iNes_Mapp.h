#pragma once
// Mapper names by iNES mapper number (0-255).

#include <array>
#include <string_view>

namespace kestrel {

// Full rows: board or chip name, and for the known boards " - " and the banking summary.
extern const std::array<std::string_view, 256> MapperNames;

// The row up to its first " - ", or the whole row. `mapper` must be 0-255.
std::string_view ShortMapperName(int mapper);

}  // namespace kestrel
