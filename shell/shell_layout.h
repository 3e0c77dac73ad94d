#pragma once
// The numbers of the main window: where the layout rules put things, how the window
// snaps to the work area, how panels drag and collapse, and the wave strip's animation.
// The tools' panels keep their own numbers beside them (tools/<tool>/*_layout.h).
// Plain arithmetic without Qt, so tests check it without painting.

#include <vector>

#include "core/geometry.h"

namespace kestrel::layout {

// ---- Sizes the layout rules use ----------------------------------------------------

inline constexpr int kMinWidth = 600;
inline constexpr int kMinHeight = 400;
inline constexpr int kHeaderHeight = 20;
inline constexpr int kMenuHeight = 25;
inline constexpr int kStatusHeight = 25;    // Panel2
inline constexpr int kInfoPanelWidth = 175; // rPanel
inline constexpr int kSortPanelHeight = 12;
inline constexpr int kLoadingBarHeight = 9;
inline constexpr int kPathLabelReserve = 173;  // the part of Label4 under DiskBox
inline constexpr int kToolButtonWidth = 23;
inline constexpr int kToolButtonHeight = 22;
inline constexpr int kCollapsedHeight = 18;
inline constexpr int kCollapseWidthStep = 18;
inline constexpr int kCaptionStripHeight = 16;
inline constexpr int kPanelTopLimit = 44;      // last row of the menu bar
inline constexpr int kSnapDistance = 20;

// ---- Layout rules of a resize ------------------------------------------------------

// Lefts of the seven buttons placed from the right end of the menu bar.
struct ToolbarRight {
  int cart_db, notepad, calc, terminal, about, minimize, close;
};
ToolbarRight ToolbarRightLefts(int menu_width);

// Where the list area lies in window coordinates: ListPanel top + ListBox1 top, and
// ListBox1's size.
struct ListArea {
  int top = 0;
  int width = 0;
  int height = 0;
  int Bottom() const { return top + height; }
};

// A tool panel centred over the list.
Point CenterOverList(const ListArea& list, int panel_width, int panel_height);

// The delete confirmation after a resize: moved up when it would reach the list's
// bottom, centred across.
Point AttentionPlace(const ListArea& list, Point current, int width, int height);

// The delete confirmation as it opens: 15 pixels above the selected row's top
// (`row_top`, window coordinates), kept inside the list so that it is always seen.
int AttentionOpenTop(const ListArea& list, int row_top, int height);

// ---- Window chrome ------------------------------------------------------------------

// The work area as edges: left, top, and the first column and row past it.
struct Edges {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The position a window of size (w, h) takes when it is about to go to `pos`.
Point SnapToWorkArea(Point pos, int w, int h, const Edges& work_area);

// Window edges a sizing grip moves.
inline constexpr unsigned kGripLeft = 1;
inline constexpr unsigned kGripTop = 2;
inline constexpr unsigned kGripRight = 4;
inline constexpr unsigned kGripBottom = 8;

// The window rectangle after dragging a grip by (dx, dy) from `start`; the window never
// gets smaller than the minimum, and the opposite edges stay where they were.
Rect GripResize(const Rect& start, unsigned edges, int dx, int dy, int min_width = kMinWidth,
                int min_height = kMinHeight);

// The same, then snapped to the work area as a move is: the new size stays, the
// position snaps (a bottom edge dragged near the work area's bottom takes the window
// down to it).
Rect SnappedGripResize(const Rect& start, unsigned edges, int dx, int dy, const Edges& work_area,
                       int min_width = kMinWidth, int min_height = kMinHeight);

// ---- Floating panels ----------------------------------------------------------------

// One move of a panel drag: the panel at `panel`, the pointer at `pointer` and the press
// point `press`, both in the panel's coordinates. A step that would pass a limit is
// dropped on that axis.
Point PanelDragStep(const Rect& panel, Point pointer, Point press, const ListArea& list);

// The top of a panel at `top` that has grown to `height`: where it was, or as much higher
// as its bottom needs to stay above the list's bottom (the limit of a drag), never over
// the menu bar.
int GrownPanelTop(int top, int height, const ListArea& list);

struct CollapseState {
  int width = 0;
  int height = 0;
  int saved_height = 0;
  friend bool operator==(const CollapseState&, const CollapseState&) = default;
};
// A double-click at `at` (panel coordinates): collapses to the caption strip or
// expands back; anywhere but the caption strip nothing changes.
CollapseState ToggleCollapse(const CollapseState& state, Point at);

// ---- Animations ---------------------------------------------------------------------

inline constexpr int kWavePhases = 63;
inline constexpr int kWavePoints = 100;

// The points of one strand (0 = A, 1 = B) of the wave strip for a label `width` wide.
std::vector<Point> WaveStrand(int phase, int width, int strand);

// The pixels to paint for one strand: each point and its right neighbour, in order,
// without those outside a label of `width` × `height`.
std::vector<Point> WavePixels(int phase, int width, int height, int strand);

inline int NextWavePhase(int phase) { return phase + 1 >= kWavePhases ? 0 : phase + 1; }

}  // namespace kestrel::layout
