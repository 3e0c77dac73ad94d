#include "tools/multirom/analyser_grids_panel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <algorithm>
#include <array>

#include "shell/look.h"
#include "shell/panel_controls.h"

namespace kestrel {
namespace {

// By FoundColumn.
constexpr std::array<int, kFoundColumns> kFoundWidths = {78, 73, 167, 18};
// At least; see SetUpFoundGrid.
constexpr int kFoundRowHeight = 15;
// The name and found columns; the offsets take the rest.
constexpr int kBanksNameWidth = 140;
constexpr int kBanksFoundWidth = 40;
// A little lower than the found grid's rows, so the header and three games fit the band
// the panel has.
constexpr int kBanksRowHeight = 12;

int FoundWidth(FoundColumn column) {
  return kFoundWidths[static_cast<std::size_t>(column)];
}

// The "%" column as wide as the design makes it, or a few pixels wider where the grid's
// face needs them for its widest text ("100": a near match of all but a byte), so none
// of its texts is cut; the grid keeps its width and the columns before it their places.
int PercentColumnWidth(const QTableView& grid) {
  QStyleOptionViewItem option;
  option.initFrom(&grid);
  option.font = grid.font();
  option.fontMetrics = QFontMetrics(grid.font());
  option.features = QStyleOptionViewItem::HasDisplay;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  int width = FoundWidth(FoundColumn::Percent);
  // Its texts: every kind of row, and a near match of all but a byte.
  const FoundRow widest[] = {{0, 0, {}, RowKind::Exact, std::nullopt},
                             {0, 0, {}, RowKind::Uncovered, std::nullopt},
                             {0, 0, {}, RowKind::Replaced, std::nullopt},
                             {0, 0, {}, RowKind::Near, 100}};
  for (const FoundRow& row : widest) {
    option.text = Q(PercentText(row));
    width = std::max(
        width,
        grid.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &grid).width());
  }
  return width;
}

}  // namespace

// ---- The found games -------------------------------------------------------------------

int FoundRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(1, static_cast<int>(rows_.size()));
}

int FoundRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFoundColumns;
}

QVariant FoundRowsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= rows_.size()) return QString();
  return Q(CellText(rows_[row], kFoundColumnOrder[static_cast<std::size_t>(index.column())]));
}

QVariant FoundRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kFoundColumns)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QLatin1String(ColumnTitle(kFoundColumnOrder[static_cast<std::size_t>(section)]));
}

void FoundRowsModel::SetRows(std::vector<FoundRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void FoundRowsModel::SetRow(int index, FoundRow row) {
  rows_.at(static_cast<std::size_t>(index)) = std::move(row);
  emit dataChanged(this->index(index, 0), this->index(index, kFoundColumns - 1));
}

// ---- The banks -------------------------------------------------------------------------

int BanksModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(1, static_cast<int>(banks_.size()));
}

int BanksModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kBanksColumns;
}

QVariant BanksModel::data(const QModelIndex& index, int role) const {
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
      !checkIndex(index, CheckIndexOption::IndexIsValid))
    return {};
  const auto row = static_cast<std::size_t>(index.row());
  if (row >= banks_.size()) return QString();
  return Q(BanksTexts(banks_[row])[static_cast<std::size_t>(index.column())]);
}

QVariant BanksModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kBanksColumns)
    return QAbstractTableModel::headerData(section, orientation, role);
  return QLatin1String(kBanksTitles[static_cast<std::size_t>(section)]);
}

void BanksModel::SetBanks(std::vector<BankResult> banks) {
  beginResetModel();
  banks_ = std::move(banks);
  endResetModel();
}

// ---- The look --------------------------------------------------------------------------

QFont AnalyserSmallFont() {
  QFont font = PanelFont();
  font.setPixelSize(10);
  return font;
}

void StyleAnalyserGrid(QTableView& grid, int row_height) {
  grid.horizontalHeader()->setMinimumSectionSize(10);
  grid.horizontalHeader()->setHighlightSections(false);
  grid.verticalHeader()->hide();
  grid.verticalHeader()->setMinimumSectionSize(row_height);
  grid.verticalHeader()->setDefaultSectionSize(row_height);
  grid.setSelectionBehavior(QAbstractItemView::SelectRows);
  grid.setSelectionMode(QAbstractItemView::SingleSelection);
  grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid.setWordWrap(false);
  grid.setFont(AnalyserSmallFont());
  grid.horizontalHeader()->setFont(AnalyserSmallFont());
  grid.setStyleSheet(
      QStringLiteral("QTableView::item { padding: 0px 1px; }"
                     "QHeaderView::section { padding: 0px 1px; }"));
}

void SetUpFoundGrid(QTableView& grid, FoundRowsModel& model) {
  grid.setModel(&model);
  // Rows as high as the panel's own face needs in a header section, when that is more:
  // the grid's smaller face comes after.
  StyleAnalyserGrid(grid, std::max(kFoundRowHeight, grid.verticalHeader()->minimumSectionSize()));
  grid.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  for (const FoundColumn column : kFoundColumnOrder)
    grid.setColumnWidth(static_cast<int>(column), FoundWidth(column));
  grid.setTextElideMode(Qt::ElideNone);
  grid.setColumnWidth(static_cast<int>(FoundColumn::Percent), PercentColumnWidth(grid));
}

void SetUpBanksGrid(QTableView& grid, BanksModel& model) {
  grid.setModel(&model);
  StyleAnalyserGrid(grid, kBanksRowHeight);
  // No frame: its two lines are what a third row needs at the smallest window.
  grid.setFrameShape(QFrame::NoFrame);
  grid.setColumnWidth(static_cast<int>(BanksColumn::Name), kBanksNameWidth);
  grid.setColumnWidth(static_cast<int>(BanksColumn::Found), kBanksFoundWidth);
  grid.horizontalHeader()->setStretchLastSection(true);
  grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.horizontalHeader()->setFixedHeight(kBanksRowHeight);
  // The offsets of a game of many banks run long: cut at the right, whole in the hint.
  grid.setTextElideMode(Qt::ElideRight);
}

}  // namespace kestrel
