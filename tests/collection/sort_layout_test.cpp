/*
 * Checks the sort box geometry against literal rectangles, without creating any widget. The first
 * test follows the panel as steps are added from one to eight; the second compares each height
 * with and without the target folder.
 */
#include "tools/collection/sort_layout.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {
using layout::Rect;

TEST(SortBoxLayout, StepsMoveDownRightAndNarrowAsTheyAreAdded) {
  const SortBoxPlaces one = SortBoxLayout(1, true);
  EXPECT_EQ(one.height, 110);
  ASSERT_EQ(one.steps.size(), 1u);
  EXPECT_EQ(one.steps[0], (Rect{8, 56, 300, 20}));
  EXPECT_TRUE(one.add_visible);
  EXPECT_FALSE(one.del_visible);
  EXPECT_EQ(one.add_button, (Rect{312, 56, 20, 20}));
  EXPECT_EQ(one.del_button, (Rect{332, 56, 20, 20}));  // 20 right of the add button
  EXPECT_FALSE(one.target_visible);
  // The bottom row: button height + 5, check box height + 7 from the bottom, label 3 lower.
  EXPECT_EQ(one.sort_button.Bottom(), 110 - 5);
  EXPECT_EQ(one.check_box.Bottom(), 110 - 7);
  EXPECT_EQ(one.check_label.top, one.check_box.top + 3);

  const SortBoxPlaces two = SortBoxLayout(2, true);
  EXPECT_EQ(two.height, 130);
  // Each further step goes 20 down and 10 right and loses 10 of width, so the right edge stays
  // put: 8 + 300, 18 + 290 and 78 + 230 all give 308.
  EXPECT_EQ(two.steps[1], (Rect{18, 76, 290, 20}));
  EXPECT_EQ(two.steps[1].Right(), two.steps[0].Right());
  EXPECT_TRUE(two.add_visible);
  EXPECT_TRUE(two.del_visible);
  EXPECT_EQ(two.add_button.top, 76);
  EXPECT_EQ(two.del_button, (Rect{332, 76, 20, 20}));
  EXPECT_EQ(two.sort_button.top, one.sort_button.top + 20);

  const SortBoxPlaces eight = SortBoxLayout(8, true);
  // One step needs 110, and seven more add 20 each: 110 + 140 = 250.
  EXPECT_EQ(eight.height, 250);
  ASSERT_EQ(eight.steps.size(), 8u);
  EXPECT_EQ(eight.steps[7], (Rect{78, 196, 230, 20}));
  EXPECT_FALSE(eight.add_visible);
  EXPECT_TRUE(eight.del_visible);
  EXPECT_EQ(eight.del_button, (Rect{312, 196, 20, 20}));  // in the add button's place
  EXPECT_EQ(eight.sort_button.Bottom(), 250 - 5);
}

TEST(SortBoxLayout, TheTargetFolderMakesThePanelThirtyTaller) {
  for (const int steps : {1, 2, 8}) {
    const SortBoxPlaces same = SortBoxLayout(steps, true);
    const SortBoxPlaces other = SortBoxLayout(steps, false);
    EXPECT_EQ(other.height, same.height + 30);
    EXPECT_TRUE(other.target_visible);
    // With one step the height is 140, so the edit starts at 90 and its label at 79, just below
    // the step that ends at 76.
    EXPECT_EQ(other.target_edit.top, other.height - 50);
    EXPECT_EQ(other.target_label.top, other.target_edit.top - 11);
    EXPECT_EQ(other.target_browse.top, other.target_edit.top);
    // Nothing overlaps: the last step, the target folder, then the bottom row.
    EXPECT_LE(other.steps.back().Bottom(), other.target_label.top);
    EXPECT_LE(other.target_edit.Bottom(), other.sort_button.top);
    EXPECT_LE(same.steps.back().Bottom(), same.sort_button.top);
    EXPECT_EQ(other.sort_button.top, same.sort_button.top + 30);
  }
}

}  // namespace
}  // namespace kestrel
