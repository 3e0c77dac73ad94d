#pragma once
// The analyser panel's two grids: the found games (StringGrid1) and the games found bank
// by bank (BanksGrid), each a model over the core's typed rows whose texts come from the
// core (analyser_texts.h, bank_search.h), and the one look both grids share.

#include <QAbstractTableModel>
#include <vector>

#include "tools/multirom/analyser_texts.h"
#include "tools/multirom/bank_search.h"

class QFont;
class QTableView;

namespace kestrel {

// StringGrid1's rows: one a FoundRow, by FoundColumn; one empty row when there are none.
class FoundRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // The rows become `rows`, in their order.
  void SetRows(std::vector<FoundRow> rows);
  // Row `index` (one of the rows) becomes `row`.
  void SetRow(int index, FoundRow row);

 private:
  std::vector<FoundRow> rows_;
};

// BanksGrid's rows: one a game, by BanksColumn, its texts also its hints; one empty row
// when there are none.
class BanksModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  void SetBanks(std::vector<BankResult> banks);

 private:
  std::vector<BankResult> banks_;
};

// The panel's face at 10 pixels: small enough for the offsets and "OK" to fit the grids'
// narrow columns whole; the count and health lines under the grid use it too.
QFont AnalyserSmallFont();

// The look both grids share: the small face in cells and header, rows `row_height`
// pixels high without a row header, whole rows selected one at a time, nothing edited
// and nothing wrapped.
void StyleAnalyserGrid(QTableView& grid, int row_height);

// StringGrid1 on `model`: fixed columns, the "%" one widened where the face needs it.
void SetUpFoundGrid(QTableView& grid, FoundRowsModel& model);

// BanksGrid on `model`: NAME, FOUND/TOTAL and OFFSETS of each game; the offsets take the
// rest of the width and are cut at the right (whole in the hint).
void SetUpBanksGrid(QTableView& grid, BanksModel& model);

}  // namespace kestrel
