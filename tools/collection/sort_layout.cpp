/*
 * Works out every rectangle of the sort panel from the number of steps and the same-folder choice,
 * without touching a widget. The step lists run from the top down and the add and delete buttons
 * stand beside the last of them. The target row and the bottom row are measured up from the
 * panel's height, so that height is settled before them.
 */
#include "tools/collection/sort_layout.h"

#include "tools/collection/sort.h"

namespace kestrel {

namespace {

constexpr layout::Rect kFirstStep{8, 56, 300, 20};
constexpr int kButtonSize = 20;
constexpr int kAddLeft = 312;
constexpr int kDelLeft = kAddLeft + 20;
constexpr int kStepHeightGain = 20;
constexpr int kTargetHeightGain = 30;

}  // namespace

SortBoxPlaces SortBoxLayout(int steps, bool same_folder) {
  SortBoxPlaces p;
  for (int i = 0; i < steps; ++i)
    p.steps.push_back({kFirstStep.left + 10 * i, kFirstStep.top + 20 * i, kFirstStep.width - 10 * i,
                       kFirstStep.height});
  p.height = kSortBoxHeight + kStepHeightGain * (steps - 1) + (same_folder ? 0 : kTargetHeightGain);

  // back() needs at least one step. With 3 steps the last list stands at 28, 96 and is 280 wide.
  const int last_top = p.steps.back().top;
  p.add_visible = steps < kMaxSortSteps;
  p.del_visible = steps >= 2;
  p.add_button = {kAddLeft, last_top, kButtonSize, kButtonSize};
  // With every step in place the delete button takes the add button's place.
  p.del_button = {p.add_visible ? kDelLeft : kAddLeft, last_top, kButtonSize, kButtonSize};

  p.target_visible = !same_folder;
  const int edit_top = p.height - 50;
  p.target_edit = {8, edit_top, 340, 18};
  p.target_label = {8, edit_top - 11, 200, 11};
  p.target_browse = {352, edit_top, 22, 18};

  constexpr int kSortButtonHeight = 19;
  constexpr int kCheckBoxHeight = 16;
  p.sort_button = {302, p.height - kSortButtonHeight - 5, 75, kSortButtonHeight};
  p.check_box = {8, p.height - kCheckBoxHeight - 7, 13, kCheckBoxHeight};
  p.check_label = {24, p.check_box.top + 3, 240, 13};
  return p;
}

}  // namespace kestrel
