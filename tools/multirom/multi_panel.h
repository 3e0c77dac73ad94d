#pragma once
// "Make MultiROM": the multi-ROM builder's panel. The controls feed a MultiBuilder
// (builder.h), and every event shows what the builder then holds: the game list, the
// chip choices, the two box pictures and the button states.

#include <QAbstractListModel>
#include <QImage>
#include <filesystem>
#include <memory>
#include <vector>

#include "shell/panel.h"
#include "tools/multirom/builder.h"

namespace kestrel {

namespace Ui {
class MultiRomPanel;
}

// One part's box picture, 180 x 54 pixels: white capacity boxes outlined in silver,
// the games' boxes over them (aqua for the selected game, else black; red outlines for
// the game itself, blue for its repeats), and the FULL text when the chip is full.
QImage PaintPartPicture(const PartPicture& picture);

// ListBox2's rows: the games' full paths, in build order.
class GameListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The rows become `paths`; a list that is the same is left alone.
  void SetPaths(std::vector<std::filesystem::path> paths);

 private:
  std::vector<std::filesystem::path> paths_;
};

// Its controls are the form multi_panel.ui: ListBox2 (a view of GameListModel) with its
// buttons MultiBoxAddButton, MultiBoxDelButton, MultiBoxMoveUpButton and
// MultiBoxMoveDownButton; ComboBox2 and ComboBox3 (the PRG and CHR chips), CheckBox7
// (make a CHR image) with MultiBoxCHRLabel; Image5 and Image6 (the PRG and CHR boxes);
// CheckBox8 (auto ROM size) with AutoROMLabel; CheckBox9 (auto bank size, hidden) with
// AutoBankLabel; MultiBoxMakeButton; MultiImage (the random dots).
class MultiRomPanel : public Panel {
 public:
  explicit MultiRomPanel(PanelHost& host);
  ~MultiRomPanel() override;

  PanelBox* const MultiBox;
  FlatButton* const MultiBoxCloseButton;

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

  std::unique_ptr<Ui::MultiRomPanel> ui_;
  GameListModel* games_ = nullptr;  // ListBox2's
  MultiBuilder builder_;
};

}  // namespace kestrel
