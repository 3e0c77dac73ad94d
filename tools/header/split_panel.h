#pragma once
// "Prepare iNES file": the split panel, and the toolbar's splice. Both call the core
// (split.h, splice.h) and end by running the listing.

#include "shell/panel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kestrel {

class ClickLabel;

class SplitPanel : public Panel {
 public:
  explicit SplitPanel(PanelHost& host);

  PanelBox* const SplitBox;
  FlatButton* const SplitBoxCloseButton;
  QComboBox* PRT = nullptr;    // PRG chip
  QComboBox* CRT = nullptr;    // CHR chip
  QLabel* Label22 = nullptr;   // PRG multiplier
  QLabel* Label23 = nullptr;   // CHR multiplier, or "ram"
  QCheckBox* CheckBox6 = nullptr;  // the header image too
  ClickLabel* separatehLabel = nullptr;
  QPushButton* SplitBoxButton = nullptr;

  // The opener (SplitButton, "Split", Enter on a .NES row).
  void SplitButtonClick();
  void PRTChange();
  void separatehLabelClick();
  void SplitBoxButtonClick();
  // SpliceButton, "Splice", Enter on a header image; the window runs it only while
  // SpliceButton is enabled.
  void SpliceButtonClick();

 private:
  void Build();
};

}  // namespace kestrel
