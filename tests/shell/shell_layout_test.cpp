// The window's numbers: layout rules, snapping, grips, panel drag and collapse, and the
// wave strip.

#include "shell/shell_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/product.h"

namespace kestrel::layout {
namespace {

TEST(ToolbarRightLefts, FollowTheMenuBarsRightEnd) {
  const ToolbarRight r = ToolbarRightLefts(596);
  EXPECT_EQ((std::array{r.cart_db, r.notepad, r.calc, r.terminal, r.about, r.minimize, r.close}),
            (std::array{417, 441, 465, 489, 521, 545, 571}));
}

TEST(CenterOverList, UsesTheListsOwnPlaceAndHalvesTowardZero) {
  const ListArea list{57, 417, 389};
  EXPECT_EQ(CenterOverList(list, 364, 213), (Point{26, 57 + 88}));
  // A panel taller than the list sits above its top by half the difference.
  EXPECT_EQ(CenterOverList(list, 385, 400), (Point{16, 57 - 5}));
}

TEST(AttentionPlace, MovesUpOnlyWhenItWouldReachTheListsBottom) {
  const ListArea list{57, 400, 300};  // bottom at 357
  EXPECT_EQ(AttentionPlace(list, {0, 100}, 169, 41), (Point{115, 100}));
  EXPECT_EQ(AttentionPlace(list, {0, 320}, 169, 41), (Point{115, 357 - 41 - 5}));
  EXPECT_EQ(AttentionPlace(list, {0, 311}, 169, 41), (Point{115, 311}));
}

TEST(AttentionOpenTop, FifteenAboveTheRowAndAlwaysInsideTheList) {
  const ListArea list{57, 400, 300};  // bottom at 357
  EXPECT_EQ(AttentionOpenTop(list, 57 + 96, 41), 57 + 96 - 15);
  EXPECT_EQ(AttentionOpenTop(list, 57 + 2000, 41), 357 - 41);  // a row far below
  EXPECT_EQ(AttentionOpenTop(list, 57 - 160, 41), 57);         // a row scrolled above
  EXPECT_EQ(AttentionOpenTop(list, 57, 41), 57);
}

TEST(SnapToWorkArea, TwentyPixelsSnapAndTwentyOneDoNot) {
  const Edges area{0, 0, 1280, 770};  // a task bar of 30 pixels at the bottom
  struct Case {
    Point pos;
    Point snapped;
  };
  const Case cases[] = {
      {{20, 200}, {0, 200}},            // left edge 20 pixels away
      {{21, 200}, {21, 200}},           // 21 stays
      {{-20, 200}, {0, 200}},           // hanging over the edge by 20
      {{300, 271}, {300, 291}},         // bottom edge 20 pixels away
      {{300, 270}, {300, 270}},
      {{1280 - 612 - 20, 100}, {668, 100}},   // right edge
      {{1280 - 612 - 21, 100}, {647, 100}},
      {{300, 15}, {300, 0}},            // top
      {{1280 - 612 - 5, 770 - 479 - 12}, {668, 291}},  // bottom-right: both axes
  };
  for (const Case& c : cases)
    EXPECT_EQ(SnapToWorkArea(c.pos, 612, 479, area), c.snapped) << c.pos.x << "," << c.pos.y;
  // The right test sees x as the left test left it: a window almost as wide as the
  // area snaps to the left first, then to the right.
  EXPECT_EQ(SnapToWorkArea({5, 100}, 1270, 479, {0, 0, 1280, 770}), (Point{10, 100}));
  // Work areas need not start at 0.
  EXPECT_EQ(SnapToWorkArea({1300, 60}, 612, 479, {1280, 40, 2560, 1024}), (Point{1280, 40}));
}

TEST(GripResize, NeverBelowTheMinimumAndTheOppositeEdgesStay) {
  const Rect start{100, 100, 612, 479};
  EXPECT_EQ(GripResize(start, kGripRight | kGripBottom, -500, -500), (Rect{100, 100, 600, 400}));
  EXPECT_EQ(GripResize(start, kGripRight | kGripBottom, 88, 21), (Rect{100, 100, 700, 500}));
  // Dragging the left edge right: the right edge stays at 712.
  EXPECT_EQ(GripResize(start, kGripLeft, 300, 0), (Rect{112, 100, 600, 479}));
  EXPECT_EQ(GripResize(start, kGripLeft | kGripTop, -10, -20), (Rect{90, 80, 622, 499}));
  EXPECT_EQ(GripResize(start, kGripTop, 0, 200), (Rect{100, 179, 612, 400}));
}

// A resize snaps the position as a move does; the size it was dragged to stays.
TEST(SnappedGripResize, SnapsThePositionKeepingTheNewSize) {
  const Edges area{0, 0, 1280, 1000};
  const Rect start{100, 100, 612, 479};
  // Bottom edge dragged to 15 pixels above the work area's bottom: down to it.
  EXPECT_EQ(SnappedGripResize(start, kGripBottom, 0, 1000 - 15 - 579, area),
            (Rect{100, 1000 - 885, 612, 885}));
  // 21 pixels above: it stays where it was dragged.
  EXPECT_EQ(SnappedGripResize(start, kGripBottom, 0, 1000 - 21 - 579, area),
            (Rect{100, 100, 612, 879}));
  // Left edge dragged to 12 pixels from the work area's left: over to it.
  EXPECT_EQ(SnappedGripResize(start, kGripLeft, -88, 0, area), (Rect{0, 100, 700, 479}));
  EXPECT_EQ(SnappedGripResize(start, kGripRight | kGripBottom, 88, 21, area),
            (Rect{100, 100, 700, 500}));
}

TEST(PanelDragStep, DropsAMovePastALimitOnThatAxisOnly) {
  const ListArea list{57, 417, 389};  // bottom at 446
  const Rect panel{20, 100, 385, 110};
  const Point press{100, 8};
  struct Case {
    Point pointer;
    Point expected;
    const char* why;
  };
  const Case cases[] = {
      {{110, 18}, {30, 110}, "free move"},
      {{81, 8}, {1, 100}, "left may come down to 1"},
      {{80, 8}, {20, 100}, "left 0 is dropped"},
      {{70, 28}, {20, 120}, "too far left, yet the vertical part moves"},
      {{112, 8}, {32, 100}, "right edge exactly at the list's width"},
      {{113, 8}, {20, 100}, "one more is past it"},
      {{100, 243}, {20, 335}, "bottom one above the list's bottom"},
      {{100, 244}, {20, 100}, "bottom on the list's bottom is dropped"},
      {{100, -47}, {20, 45}, "top may go up to 45"},
      {{100, -48}, {20, 100}, "never over the menu bar"},
  };
  for (const Case& c : cases) EXPECT_EQ(PanelDragStep(panel, c.pointer, press, list), c.expected) << c.why;
}

TEST(GrownPanelTop, RisesOnlyAsFarAsTheListsBottomNeedsAndNeverOverTheMenuBar) {
  const ListArea list{57, 417, 389};              // bottom at 446
  EXPECT_EQ(GrownPanelTop(100, 280, list), 100);  // still inside
  EXPECT_EQ(GrownPanelTop(165, 280, list), 165);  // bottom one above the list's bottom
  EXPECT_EQ(GrownPanelTop(200, 280, list), 165);
  EXPECT_EQ(GrownPanelTop(200, 420, list), 45);  // taller than the list: under the menu bar
}

TEST(ToggleCollapse, OnlyTheCaptionStripAndBackAgain) {
  const CollapseState open{385, 110, 0};
  EXPECT_EQ(ToggleCollapse(open, {10, 16}), open);
  EXPECT_EQ(ToggleCollapse(open, {10, 0}), open);
  EXPECT_EQ(ToggleCollapse(open, {0, 5}), open);
  const CollapseState collapsed = ToggleCollapse(open, {10, 5});
  EXPECT_EQ(collapsed, (CollapseState{367, 18, 110}));
  EXPECT_EQ(ToggleCollapse(collapsed, {10, 15}), (CollapseState{385, 110, 110}));
  // A panel that is 18 high is taken as collapsed, whatever made it so.
  EXPECT_EQ(ToggleCollapse({200, 18, 90}, {3, 3}), (CollapseState{218, 90, 90}));
}

TEST(Wave, StrandsLieAtTheLabelsRightEndInElevenRows) {
  for (int phase : {0, 17, 62}) {
    for (int strand = 0; strand < 2; ++strand) {
      const auto points = WaveStrand(phase, 158, strand);
      ASSERT_EQ(points.size(), 100u);
      std::map<int, int> per_row;
      for (const Point& p : points) {
        EXPECT_GE(p.x, 138);
        EXPECT_LE(p.x, 158);
        ++per_row[p.y];
      }
      EXPECT_EQ(per_row.size(), 11u);
      EXPECT_EQ(per_row[0], 9);
      for (int row = 1; row <= 9; ++row) EXPECT_EQ(per_row[row], 10);
      EXPECT_EQ(per_row[10], 1);
    }
  }
  // Columns 138 to 159 are reached over the phases; 158 and 159 are never painted.
  std::set<int> columns, painted;
  for (int phase = 0; phase < kWavePhases; ++phase)
    for (int strand = 0; strand < 2; ++strand) {
      for (const Point& p : WaveStrand(phase, 158, strand)) {
        columns.insert(p.x);
        columns.insert(p.x + 1);
      }
      for (const Point& p : WavePixels(phase, 158, 13, strand)) painted.insert(p.x);
    }
  EXPECT_EQ(*columns.begin(), 138);
  EXPECT_EQ(*columns.rbegin(), 159);
  EXPECT_EQ(*painted.rbegin(), 157);
}

TEST(Wave, PhaseRunsRoundSixtyThree) {
  EXPECT_EQ(NextWavePhase(0), 1);
  EXPECT_EQ(NextWavePhase(61), 62);
  EXPECT_EQ(NextWavePhase(62), 0);
}

TEST(Wave, PointsFollowTheSineRoundedToNearest) {
  // i = 1, phase 0, strand A: 10 sin(0.05) = 0.4998 -> 0; the points follow the sine.
  const auto a = WaveStrand(0, 158, 0);
  EXPECT_EQ(a[0], (Point{148, 0}));
  const auto b = WaveStrand(0, 158, 1);
  // i = 1, strand B: 10 sin(3.2) = -0.58 -> -1.
  EXPECT_EQ(b[0], (Point{149, 0}));
}

TEST(Product, HomepageHostAndBanner) {
  EXPECT_EQ(HostOf("http://example.org:8080/a?b"), "example.org");
  EXPECT_EQ(HostOf("example.org/x"), "example.org");
  EXPECT_EQ(kVersionText, "ver.20230907");
  EXPECT_EQ(kProductBanner, "KESTREL ver.x20230907");
}

}  // namespace
}  // namespace kestrel::layout
