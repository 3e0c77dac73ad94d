/*
 * Feeds the check's results to a Qt view in two layers: a model that owns the rows and answers by
 * column and role, and a proxy that orders and filters them without changing the model. Rows come
 * in by Append, change in place by Replace and leave together by Clear; each of these signals Qt,
 * which keeps the proxy and the view in step. The proxy asks for a row's status through a role
 * but, over this model, compares the stored rows directly, with a text order that must agree with
 * QString's.
 */
#include "tools/database/verify_grid_panel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "shell/look.h"

namespace kestrel {

namespace {

// Each status its own colour on the panel's dark ground; the word says it too.
QColor ColourOf(VerifyStatus status) {
  switch (status) {
    case VerifyStatus::Ok: return {110, 220, 110};
    case VerifyStatus::HeaderDiffers: return {255, 190, 60};
    case VerifyStatus::BadDump: return {255, 100, 90};
    case VerifyStatus::Overdump: return {220, 140, 255};
    case VerifyStatus::Unknown: return {160, 160, 160};
    case VerifyStatus::Problem: return {255, 120, 200};
  }
  // Reached only by a value that matches no case; the cell still gets a readable grey.
  return {200, 200, 200};
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// QString::compare(a, b, Qt::CaseInsensitive) < 0. While both are ASCII that compare
// folds each character to lower case, so the first difference there decides; from the
// first other byte on, QString decides.
bool TextLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  // "abC" against "ABD": a and b fold equal, then c < d decides. Equal texts give false both ways,
  // which sorting needs.
  for (std::size_t i = 0; i < n; ++i) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative and slip
    // past the test below.
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[i]));
    if (x >= 0x80 || y >= 0x80) return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) < 0;
    if (x != y) return x < y;
  }
  return a.size() < b.size();  // a prefix first, as QString has it
}

}  // namespace

int VerifyRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int VerifyRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant VerifyRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const VerifyRow& row = rows_[static_cast<std::size_t>(index.row())];
  // Answered for every column, because filterAcceptsRow asks through column 0.
  if (role == kStatusRole) return static_cast<int>(row.status);
  if (role == kSortRole && index.column() == kStatus) return static_cast<int>(row.status);
  if (role == Qt::ForegroundRole && index.column() == kStatus)
    return QBrush(ColourOf(row.status));
  if (role == Qt::ToolTipRole && index.column() == kName) return Q(row.rom.path.string());
  if (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case kName: return Q(row.name);
    case kStatus: return QString::fromLatin1(StatusWord(row.status));
    case kTitle: return Q(row.title);
    case kDatabase: return Q(row.database);
    case kDifferences: return Q(row.differences);
    default: return {};
  }
}

QVariant VerifyRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kCaptions[kColumns] = {"Name", "Status", "Title", "Database",
                                                  "Differences"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(kCaptions[section]) : QVariant();
}

void VerifyRowsModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void VerifyRowsModel::Append(std::vector<VerifyRow> rows) {
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // Qt takes the last row as inclusive: 5 rows added to 10 are rows 10 to 14. An empty batch has
  // no such range, hence the return above.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (VerifyRow& row : rows) rows_.push_back(std::move(row));
  endInsertRows();
}

void VerifyRowsModel::Replace(int row, VerifyRow value) {
  // `row` counts in this model, not in the sorted proxy, and must exist.
  rows_[static_cast<std::size_t>(row)] = std::move(value);
  emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

VerifyFilterModel::VerifyFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(VerifyRowsModel::kSortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setSortLocaleAware(false);
}

void VerifyFilterModel::ShowOnly(std::optional<VerifyStatus> status) {
  only_ = status;
  invalidateFilter();
}

void VerifyFilterModel::setSourceModel(QAbstractItemModel* model) {
  // Set before the base class attaches the model, so a comparison made during that call already
  // reads the new source. Another kind of model gives null, and lessThan then falls back to the
  // roles.
  rows_ = dynamic_cast<const VerifyRowsModel*>(model);
  QSortFilterProxyModel::setSourceModel(model);
}

bool VerifyFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (!rows_) return QSortFilterProxyModel::lessThan(left, right);
  // Qt hands lessThan indexes of the source model, so their rows index the vector directly.
  const VerifyRow& a = rows_->rows()[static_cast<std::size_t>(left.row())];
  const VerifyRow& b = rows_->rows()[static_cast<std::size_t>(right.row())];
  switch (left.column()) {
    case VerifyRowsModel::kName: return TextLess(a.name, b.name);
    case VerifyRowsModel::kStatus: return a.status < b.status;
    case VerifyRowsModel::kTitle: return TextLess(a.title, b.title);
    case VerifyRowsModel::kDatabase: return TextLess(a.database, b.database);
    case VerifyRowsModel::kDifferences: return TextLess(a.differences, b.differences);
    default: return QSortFilterProxyModel::lessThan(left, right);
  }
}

bool VerifyFilterModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (!only_) return true;
  const QModelIndex index = sourceModel()->index(row, 0, parent);
  return sourceModel()->data(index, VerifyRowsModel::kStatusRole).toInt() ==
         static_cast<int>(*only_);
}

}  // namespace kestrel
