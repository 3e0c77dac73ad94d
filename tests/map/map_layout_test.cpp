// The map panel's numbers: its scroll range and the heights that follow the list.

#include "tools/map/map_layout.h"

#include <gtest/gtest.h>

namespace kestrel::layout {
namespace {

TEST(MapScrollRange, EnabledOnlyWhenThePagesDoNotFit) {
  // 256 KB PRG and 128 KB CHR: 16 + 16 pages of 96 pixels.
  EXPECT_EQ(MapScrollRange(256, 128, 229), (ScrollRange{true, 2843}));
  EXPECT_EQ(MapScrollRange(16, 8, 192), (ScrollRange{false, 0}));  // exactly fits
  EXPECT_EQ(MapScrollRange(16, 8, 191), (ScrollRange{true, 1}));
  EXPECT_EQ(MapScrollRange(0, 0, 265), (ScrollRange{false, 0}));
  // Odd sizes count whole banks only.
  EXPECT_EQ(MapScrollRange(40, 12, 100), (ScrollRange{true, 96 * 3 - 100}));
}

TEST(MapBoxHeights, FollowTheList) {
  const MapHeights h = MapBoxHeights(389);
  EXPECT_EQ(h.map_box, 379);
  EXPECT_EQ(h.map_panel, 343);
  EXPECT_EQ(h.map_scroll_bar, 347);
}

}  // namespace
}  // namespace kestrel::layout
