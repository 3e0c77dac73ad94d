#pragma once
// "Make MultiROM": the multi-ROM builder's panel. The controls feed a MultiBuilder
// (builder.h), and every event shows what the builder then holds: the game list, the
// chip choices, the two box pictures and the button states.

#include <QImage>

#include "shell/panel.h"
#include "tools/multirom/builder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kestrel {

class ClickLabel;

// One part's box picture, 180 x 54 pixels: white capacity boxes outlined in silver,
// the games' boxes over them (aqua for the selected game, else black; red outlines for
// the game itself, blue for its repeats), and the FULL text when the chip is full.
QImage PaintPartPicture(const PartPicture& picture);

class MultiRomPanel : public Panel {
 public:
  explicit MultiRomPanel(PanelHost& host);

  PanelBox* const MultiBox;
  FlatButton* const MultiBoxCloseButton;
  QLabel* MultiBoxListLabel = nullptr;
  QListWidget* ListBox2 = nullptr;  // full paths, in build order
  QPushButton* MultiBoxAddButton = nullptr;
  QPushButton* MultiBoxDelButton = nullptr;
  QPushButton* MultiBoxMoveUpButton = nullptr;
  QPushButton* MultiBoxMoveDownButton = nullptr;
  QLabel* MultiBoxPRGLabel = nullptr;
  QComboBox* ComboBox2 = nullptr;  // PRG chip
  QCheckBox* CheckBox7 = nullptr;  // make a CHR image
  ClickLabel* MultiBoxCHRLabel = nullptr;
  QComboBox* ComboBox3 = nullptr;  // CHR chip
  QLabel* Image5 = nullptr;        // PRG boxes
  QLabel* Image6 = nullptr;        // CHR boxes
  QCheckBox* CheckBox8 = nullptr;  // auto ROM size
  ClickLabel* AutoROMLabel = nullptr;
  QCheckBox* CheckBox9 = nullptr;  // auto bank size, hidden
  ClickLabel* AutoBankLabel = nullptr;
  QPushButton* MultiBoxMakeButton = nullptr;
  QLabel* MultiImage = nullptr;  // the random dots

  const MultiBuilder& builder() const { return builder_; }

  void MultiButtonClick();
  void MultiBoxAddButtonClick();
  void MultiBoxDelButtonClick();
  void MultiBoxMoveUpButtonClick();
  void MultiBoxMoveDownButtonClick();
  void ListBox2Click();  // also a key released in the list
  void ListBox2MouseMove(QPoint pos);
  void ComboBox2Change();
  void ComboBox3Change();
  void CheckBox7Click();
  void CheckBox8Click();
  void CheckBox9Click();
  void MultiBoxMakeButtonClick();

  // The dots change on every tick while the panel is shown.
  void TimerTick() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  // The builder's state into the controls.
  void ShowBuilder();

  MultiBuilder builder_;
};

}  // namespace kestrel
