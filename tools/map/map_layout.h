#pragma once
// The map panel's numbers: its scroll range and the heights that follow the list.
// Plain arithmetic without Qt, so tests check it without painting.

#include <cstdint>

namespace kestrel::layout {

inline constexpr int kBankPageHeight = 96;  // one map page with its gap

struct ScrollRange {
  bool enabled = false;
  int maximum = 0;
  friend bool operator==(const ScrollRange&, const ScrollRange&) = default;
};
// The map's scroll bar for a ROM of these sizes and the map panel's client height.
ScrollRange MapScrollRange(std::int64_t prg_kb, std::int64_t chr_kb, int client_height);

// Heights that follow ListBox1.
struct MapHeights {
  int map_box, map_panel, map_scroll_bar;
};
MapHeights MapBoxHeights(int list_height);

}  // namespace kestrel::layout
