#pragma once
// "Sort ROM files": the sort panel, and the list export of the context menu. Until
// those tools are built here, the panel opens empty and the export does nothing.

#include "shell/panel.h"

namespace kestrel {

class SortRomPanel : public Panel {
 public:
  explicit SortRomPanel(PanelHost& host);

  PanelBox* const SortBox;
  FlatButton* const SortBoxCloseButton;

  void SortButtonClick();
  // "Export list..."
  void Exportlist1Click();
  // What a close by the panel's button or by Esc removes: the extra sort steps.
  void ResetSortSteps();

  bool EscapePressed() override;
  void Closing(QObject* sender) override;
};

}  // namespace kestrel
