#pragma once
// "Make MultiROM": the multi-ROM builder's panel. Until the builder is wired up here,
// it opens with its two chip lists and the random dots.

#include "shell/panel.h"

class QComboBox;
class QLabel;

namespace kestrel {

class MultiRomPanel : public Panel {
 public:
  explicit MultiRomPanel(PanelHost& host);

  PanelBox* const MultiBox;
  FlatButton* const MultiBoxCloseButton;
  QComboBox* ComboBox2 = nullptr;  // PRG chip
  QComboBox* ComboBox3 = nullptr;  // CHR chip
  QLabel* MultiImage = nullptr;    // the random dots

  void MultiButtonClick();
  // The dots change on every tick while the panel is shown.
  void TimerTick() override;
};

}  // namespace kestrel
