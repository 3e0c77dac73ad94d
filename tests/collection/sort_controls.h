/*
 * Gives the sort panel's tests its fixed controls as typed pointers, and checks where they stand.
 * SortControls looks each child up in the panel's box when it is built. ExpectPlaced builds one,
 * asks SortBoxLayout for the places that fit the current steps and check box, and compares them
 * with the real widgets, so it tests that the panel follows the layout, not the layout's own
 * numbers.
 */
#pragma once
// The sort panel's controls, found by their layout names in its box, the way its tests
// reach them: SortControls(panel).SortBoxSortButton. The steps after the first come and
// go: SortRomPanel::steps() holds them.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/widgets.h"
#include "tests/support/qt_support.h"
#include "tools/collection/sort_layout.h"
#include "tools/collection/sort_panel.h"

namespace kestrel::test {

struct SortControls {
  explicit SortControls(const SortRomPanel& panel) : box(panel.box()) {}

  // Must stay the first member: the initialisers below run in declaration order and search in it.
  const QObject* box;
  QLabel* SortBoxPathLabel = Child<QLabel>(box, "SortBoxPathLabel");
  QLineEdit* SortBoxPathEdit = Child<QLineEdit>(box, "SortBoxPathEdit");
  QPushButton* SortBoxPathBrowse = Child<QPushButton>(box, "SortBoxPathBrowse");
  QComboBox* SortBoxCombo1 = Child<QComboBox>(box, "SortBoxCombo1");
  QPushButton* SortBoxAddButton = Child<QPushButton>(box, "SortBoxAddButton");
  QPushButton* SortBoxDelButton = Child<QPushButton>(box, "SortBoxDelButton");
  QLabel* SortBoxSortedPathLabel = Child<QLabel>(box, "SortBoxSortedPathLabel");
  QLineEdit* SortBoxSortedPathEdit = Child<QLineEdit>(box, "SortBoxSortedPathEdit");
  QPushButton* SortBoxSortedPathBrowse = Child<QPushButton>(box, "SortBoxSortedPathBrowse");
  QCheckBox* SortBoxSameFolderCheckBox = Child<QCheckBox>(box, "SortBoxSameFolderCheckBox");
  ClickLabel* SortBoxSameFolderCheckLabel = Child<ClickLabel>(box, "SortBoxSameFolderCheckLabel");
  QPushButton* SortBoxSortButton = Child<QPushButton>(box, "SortBoxSortButton");
  QLabel* SortBoxSortingLabel = Child<QLabel>(box, "SortBoxSortingLabel");
};

// Every control of `panel` where the layout puts it for its steps and check box.
inline void ExpectPlaced(const SortRomPanel& panel) {
  // QRect's four-number constructor takes width and height, not the right and bottom edges, so the
  // fields pass straight through.
  const auto r = [](const layout::Rect& rect) {
    return QRect(rect.left, rect.top, rect.width, rect.height);
  };
  const SortControls c(panel);
  // Worked out from the panel's state at the time of the call, so call it after the click under
  // test.
  const SortBoxPlaces want = SortBoxLayout(static_cast<int>(panel.steps().size()),
                                           c.SortBoxSameFolderCheckBox->isChecked());
  EXPECT_EQ(panel.SortBox->height(), want.height);
  for (std::size_t i = 0; i < panel.steps().size(); ++i) {
    EXPECT_EQ(panel.steps()[i]->geometry(), r(want.steps[i])) << i;
    EXPECT_FALSE(panel.steps()[i]->isHidden());
  }
  EXPECT_EQ(c.SortBoxAddButton->geometry(), r(want.add_button));
  EXPECT_EQ(c.SortBoxDelButton->geometry(), r(want.del_button));
  // isHidden() asks for the widget's own flag, while isVisible() would be false for each control
  // of a closed box. That lets the check run after the panel has closed too.
  EXPECT_EQ(!c.SortBoxAddButton->isHidden(), want.add_visible);
  EXPECT_EQ(!c.SortBoxDelButton->isHidden(), want.del_visible);
  EXPECT_EQ(!c.SortBoxSortedPathEdit->isHidden(), want.target_visible);
  // The place is compared even while the field is hidden, so the panel must keep hidden controls
  // in position.
  EXPECT_EQ(c.SortBoxSortedPathEdit->geometry(), r(want.target_edit));
  EXPECT_EQ(c.SortBoxSortedPathLabel->geometry(), r(want.target_label));
  EXPECT_EQ(c.SortBoxSortButton->geometry(), r(want.sort_button));
  EXPECT_EQ(c.SortBoxSameFolderCheckBox->geometry(), r(want.check_box));
  EXPECT_EQ(c.SortBoxSameFolderCheckLabel->geometry(), r(want.check_label));
}

}  // namespace kestrel::test
