#pragma once
// Chips named by size or by part: "128" (KB), "27C010", "27SF512", "29F040", "39SF020".
// The part names are read by their density digits; the letters of a maker's process
// (C, SF, E, ...) between 27 and the digits say nothing of the size.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/chips.h"

namespace kestrel {

// A chip as asked for: its row in the list of its part, or why there is none.
struct ChipChoice {
  int row = -1;
  std::string error;  // empty when `row` is valid
  bool low_voltage = false;  // 29LV and 39VF parts: 3.3 V chips
};

// The KB of a part name (case ignored), or 0 when it is none the table knows. A ×16
// EPROM (27C160, 27C322) is none: it needs an adapter and a byte mode.
std::int64_t PartKb(std::string_view name);

// Reads a chip given as a number of KB (digits only) or as a part name, for the list of
// `part`. Every refusal lists the accepted forms (AcceptedChipForms).
ChipChoice ParseChip(ChipPart part, std::string_view text);

// "KB: 16, 32, ..., 4096; or a part: ..." for refusals and help.
std::string AcceptedChipForms(ChipPart part);
// The capacities of a chip list in KB, "16, 32, ..., 4096".
std::string ChipKbList(ChipPart part);

inline constexpr const char* kLowVoltageNote = "29LV and 39VF parts are 3.3 V chips";

}  // namespace kestrel
