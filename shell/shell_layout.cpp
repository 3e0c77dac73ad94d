/*
 * Computes places and sizes for the window, its panels and the wave strip from plain numbers. The
 * functions keep no state: callers pass the current rectangle, drag or phase and apply the result
 * themselves. PanelDragStep and GrownPanelTop share the same vertical limits, so a panel that grew
 * can still be dragged.
 */
#include "shell/shell_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrel::layout {

ToolbarRight ToolbarRightLefts(int w) {
  return {w - 179, w - 155, w - 131, w - 107, w - 75, w - 51, w - 25};
}

Point CenterOverList(const ListArea& list, int panel_width, int panel_height) {
  return {(list.width - panel_width) / 2, list.top + (list.height - panel_height) / 2};
}

Point AttentionPlace(const ListArea& list, Point current, int width, int height) {
  Point place = current;
  const int limit = list.Bottom() - height - 5;
  if (limit < place.y) place.y = limit;
  place.x = (list.width - width) / 2;
  return place;
}

int AttentionOpenTop(const ListArea& list, int row_top, int height) {
  const int top = row_top - 15;
  // The outer max wins, so a box taller than the list starts at the list's top.
  return std::max(list.top, std::min(top, list.Bottom() - height));
}

Point SnapToWorkArea(Point pos, int w, int h, const Edges& area) {
  if (std::abs(pos.x - area.left) <= kSnapDistance) pos.x = area.left;
  // Tested after the left edge, so the right one wins when both are near. With right 1920 and w
  // 612 the target is 1308, and 1295 snaps to it.
  if (std::abs((area.right - w) - pos.x) <= kSnapDistance) pos.x = area.right - w;
  if (std::abs(pos.y - area.top) <= kSnapDistance) pos.y = area.top;
  if (std::abs((area.bottom - h) - pos.y) <= kSnapDistance) pos.y = area.bottom - h;
  return pos;
}

Rect GripResize(const Rect& start, unsigned edges, int dx, int dy, int min_width,
                int min_height) {
  Rect r = start;
  if (edges & kGripRight) r.width = std::max(min_width, start.width + dx);
  if (edges & kGripBottom) r.height = std::max(min_height, start.height + dy);
  if (edges & kGripLeft) {
    r.width = std::max(min_width, start.width - dx);
    // Taken from the clamped width so the right edge holds: 612 dragged by 50 gives 562, raised to
    // 600, and the left moves by just 12.
    r.left = start.Right() - r.width;
  }
  if (edges & kGripTop) {
    r.height = std::max(min_height, start.height - dy);
    r.top = start.Bottom() - r.height;
  }
  return r;
}

Rect SnappedGripResize(const Rect& start, unsigned edges, int dx, int dy, const Edges& area,
                       int min_width, int min_height) {
  Rect r = GripResize(start, edges, dx, dy, min_width, min_height);
  const Point at = SnapToWorkArea({r.left, r.top}, r.width, r.height, area);
  r.left = at.x;
  r.top = at.y;
  return r;
}

Point PanelDragStep(const Rect& panel, Point pointer, Point press, const ListArea& list) {
  Point place{panel.left, panel.top};
  const int dx = pointer.x - press.x;
  const int dy = pointer.y - press.y;
  // A step too long is dropped, not shortened: with 10 pixels of room, a dx of 30 leaves x alone
  // while y may still move.
  if (dx <= list.width - panel.left - panel.width) {
    const int left = panel.left + dx;
    if (left > 0) place.x = left;
  }
  if (dy < list.Bottom() - panel.top - panel.height) {
    const int top = panel.top + dy;
    if (top > kPanelTopLimit) place.y = top;
  }
  return place;
}

int GrownPanelTop(int top, int height, const ListArea& list) {
  // With the list's bottom at 450, a panel at 200 grown to 300 goes to 149; one of 420 would go to
  // 29 and is held at 45.
  return std::max(kPanelTopLimit + 1, std::min(top, list.Bottom() - height - 1));
}

CollapseState ToggleCollapse(const CollapseState& state, Point at) {
  if (!(at.x > 0 && at.y > 0 && at.y < kCaptionStripHeight)) return state;
  CollapseState next = state;
  // The height alone marks a collapsed panel: 364 by 213 becomes 346 by 18 with 213 saved, and the
  // next double-click reverses it.
  if (state.height == kCollapsedHeight) {
    next.width = state.width + kCollapseWidthStep;
    next.height = state.saved_height;
  } else {
    next.saved_height = state.height;
    next.width = state.width - kCollapseWidthStep;
    next.height = kCollapsedHeight;
  }
  return next;
}

std::vector<Point> WaveStrand(int phase, int width, int strand) {
  std::vector<Point> points;
  points.reserve(kWavePoints);
  // 63 steps of 0.05 are 3.15, about half a turn, so the strands mirror each other. The doubled
  // phase makes 63 phases 6.3, about a full turn, so the loop has no visible jump.
  const int shift = strand == 0 ? 0 : 63;
  for (int i = 1; i <= kWavePoints; ++i) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double s = std::sin(0.05 * static_cast<double>(i + shift + 2 * phase));
    const int x = width - static_cast<int>(std::nearbyint(10.0 * s)) - 10;
    points.push_back({x, i / 10});
  }
  return points;
}

std::vector<Point> WavePixels(int phase, int width, int height, int strand) {
  std::vector<Point> pixels;
  for (const Point& p : WaveStrand(phase, width, strand)) {
    for (const Point& q : {p, Point{p.x + 1, p.y}})
      if (q.x >= 0 && q.x < width && q.y >= 0 && q.y < height) pixels.push_back(q);
  }
  return pixels;
}

}  // namespace kestrel::layout
