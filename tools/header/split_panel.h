#pragma once
// "Prepare iNES file": the split panel, and the toolbar's splice. Both call the core
// (split.h, splice.h) and end by running the listing.

#include <memory>

#include "shell/panel.h"

namespace kestrel {

struct SplitView;
namespace Ui {
class SplitPanel;
}

// Its controls are the form split_panel.ui: PRT, CRT (the PRG and CHR chips), Label22,
// Label23 (their multipliers, or "ram"), CheckBox6 (the header image too) with its
// separatehLabel, SplitBoxButton.
class SplitPanel : public Panel {
 public:
  explicit SplitPanel(PanelHost& host);
  ~SplitPanel() override;

  PanelBox* const SplitBox;
  FlatButton* const SplitBoxCloseButton;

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
  void ShowSplitView(const SplitView& view);

  std::unique_ptr<Ui::SplitPanel> ui_;
};

}  // namespace kestrel
