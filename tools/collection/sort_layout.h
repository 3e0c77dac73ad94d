#pragma once
// Where the sort panel's controls stand for a number of steps and the state of the
// same-folder box: each step 20 pixels lower, 10 further right and 10 narrower than the
// one before, the panel 20 taller per step and 30 taller with the target folder shown.

#include <vector>

#include "core/geometry.h"

namespace kestrel {

inline constexpr int kSortBoxWidth = 385;
inline constexpr int kSortBoxHeight = 110;  // one step, the same-folder box checked

struct SortBoxPlaces {
  int height = kSortBoxHeight;
  std::vector<layout::Rect> steps;  // SortBoxCombo1, SortBoxCombo2, ...
  layout::Rect add_button, del_button;
  bool add_visible = true;
  bool del_visible = false;
  bool target_visible = false;  // the target folder's label, edit and browse button
  layout::Rect target_label, target_edit, target_browse;
  layout::Rect sort_button, check_box, check_label;
};

// `steps` is 1 to 8.
SortBoxPlaces SortBoxLayout(int steps, bool same_folder);

}  // namespace kestrel
