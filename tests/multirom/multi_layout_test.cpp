// The dots the builder's timer scatters over its picture.

#include "tools/multirom/multi_layout.h"

#include <gtest/gtest.h>

#include "core/product.h"

namespace kestrel::layout {
namespace {

TEST(MultiDots, NinetyOneGroupsOfFourClippedToThePicture) {
  EXPECT_EQ(kMultiDotGroups, 91);
  EXPECT_EQ(kBuildDate.substr(5, 3), "907");
  // Every draw at its highest: x = 22, y = 33, so the right column falls outside.
  const auto high = MultiDots([](int n) { return n - 1; });
  EXPECT_EQ(high.size(), 2u * 91);
  for (const Dot& d : high) {
    EXPECT_EQ(d.at.x, 22);
    EXPECT_TRUE(d.at.y == 33 || d.at.y == 34);
  }
  EXPECT_EQ(high[0].rgb, 0xFF0000u);
  EXPECT_EQ(high[1].rgb, 0x0000FFu);
  const auto low = MultiDots([](int) { return 0; });
  ASSERT_EQ(low.size(), 4u * 91);
  EXPECT_EQ(low[0].rgb, 0xFF0000u);
  EXPECT_EQ(low[1].at, (Point{1, 0}));
  EXPECT_EQ(low[1].rgb, 0x008000u);
  EXPECT_EQ(low[2].rgb, 0x0000FFu);
  EXPECT_EQ(low[3].at, (Point{1, 1}));
  EXPECT_EQ(low[3].rgb, 0xFFFF00u);
}

}  // namespace
}  // namespace kestrel::layout
