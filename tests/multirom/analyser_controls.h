#pragma once
// The analyser panel's controls for its tests, found by their layout names (the panel
// keeps them private behind its form, under those objectNames), and the grids' texts.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "shell/widgets.h"
#include "tests/support/qt_support.h"
#include "tools/multirom/analyser_grids_panel.h"
#include "tools/multirom/analyser_panel.h"

namespace kestrel::test {

// A grid's rows, its cells' texts, its column titles and its current row.
inline int RowCount(const QTableView* grid) {
  return grid->model()->rowCount();
}
inline QString GridText(const QTableView* grid, int row, int column) {
  return grid->model()->index(row, column).data().toString();
}
inline QString GridTitle(const QTableView* grid, int column) {
  return grid->model()->headerData(column, Qt::Horizontal).toString();
}
inline int CurrentRow(const QTableView* grid) {
  return grid->currentIndex().row();
}

struct AnalizeControls {
  explicit AnalizeControls(AnalizePanel& p) : panel(p) {}

  const std::vector<FoundRow>& rows() const { return panel.rows(); }
  const std::vector<BankResult>& banks() const { return panel.banks(); }
  bool searching() const { return panel.searching(); }

  AnalizePanel& panel;
  PanelBox* AnalizeBox = panel.box();
  FlatButton* AnalizeBoxCloseButton = panel.close_button();
  QLineEdit* Edit1 = Child<QLineEdit>(AnalizeBox, "Edit1");  // the multi-ROM part
  QPushButton* ROMpartButton = Child<QPushButton>(AnalizeBox, "ROMpartButton");
  QLineEdit* Edit2 = Child<QLineEdit>(AnalizeBox, "Edit2");  // the ROM folder
  QPushButton* MultiROMButton = Child<QPushButton>(AnalizeBox, "MultiROMButton");
  QPushButton* PartButton = Child<QPushButton>(AnalizeBox, "PartButton");
  QCheckBox* CheckBox1 = Child<QCheckBox>(AnalizeBox, "CheckBox1");  // "Full ROM search"
  ClickLabel* FullSearchLabel = Child<ClickLabel>(AnalizeBox, "FullSearchLabel");
  ClickLabel* ToleranceLabel = Child<ClickLabel>(AnalizeBox, "ToleranceLabel");
  QLineEdit* Edit3 = Child<QLineEdit>(AnalizeBox, "Edit3");  // the tolerance
  QCheckBox* BanksCheckBox = Child<QCheckBox>(AnalizeBox, "BanksCheckBox");  // "Banks anywhere"
  ClickLabel* BanksLabel = Child<ClickLabel>(AnalizeBox, "BanksLabel");
  QPushButton* AnalizeMultiROMButton = Child<QPushButton>(AnalizeBox, "AnalizeMultiROMButton");
  QLabel* TimeLabel = Child<QLabel>(AnalizeBox, "TimeLabel");
  QTableView* StringGrid1 = Child<QTableView>(AnalizeBox, "StringGrid1");
  // The grid's rows, for drawing a row of a given kind in it.
  FoundRowsModel* found_rows = qobject_cast<FoundRowsModel*>(StringGrid1->model());
  QLabel* CountLabel = Child<QLabel>(AnalizeBox, "CountLabel");
  QLabel* HealthLabel = Child<QLabel>(AnalizeBox, "HealthLabel");
  QTableView* BanksGrid = Child<QTableView>(AnalizeBox, "BanksGrid");
  QProgressBar* AnalizeBar = Child<QProgressBar>(AnalizeBox, "AnalizeBar");
  QPushButton* SaveListButton = Child<QPushButton>(AnalizeBox, "SaveListButton");
  QMenu* aPopup = Child<QMenu>(AnalizeBox, "aPopup");
  QAction* Replace1 = Child<QAction>(AnalizeBox, "Replace1");
  QAction* Export1 = Child<QAction>(AnalizeBox, "Export1");
};

}  // namespace kestrel::test
