#pragma once
// "Analize MultiROM": the multi-ROM analyser's panel. Until the analyser is wired up
// here, it opens with its (disabled) save button only.

#include "shell/panel.h"

class QPushButton;

namespace kestrel {

class AnalizePanel : public Panel {
 public:
  explicit AnalizePanel(PanelHost& host);

  PanelBox* const AnalizeBox;
  FlatButton* const AnalizeBoxCloseButton;
  QPushButton* SaveListButton = nullptr;

  void AnalizeButtonClick();
  // The save button counts among the main controls.
  void MainControlsDisabled() override;
};

}  // namespace kestrel
