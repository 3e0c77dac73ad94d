/*
 * Holds the verify grid's rows and gives them to Qt, with a proxy over them that sorts by column
 * and filters by status. RowOf and ProblemRow make the rows, Append and Replace put them in the
 * model and signal the views, and data turns a row into texts, colours and sort values by role.
 * The proxy filters through data, but it sorts by reading the row vector directly, so it must know
 * which model is its source.
 */
#include "tools/database/verify_rows_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

#include "shell/look.h"

namespace kestrel {

const char* StatusWord(VerifyStatus status) {
  switch (status) {
    case VerifyStatus::Ok: return "ok";
    case VerifyStatus::HeaderDiffers: return "header differs";
    case VerifyStatus::BadDump: return "bad dump";
    case VerifyStatus::Overdump: return "overdump";
    case VerifyStatus::Unknown: return "unknown";
    case VerifyStatus::Problem: return "problem";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "";
}

VerifyStatus StatusOf(db::RomStatus status) {
  switch (status) {
    case db::RomStatus::Ok: return VerifyStatus::Ok;
    case db::RomStatus::HeaderDiffers: return VerifyStatus::HeaderDiffers;
    case db::RomStatus::BadDump: return VerifyStatus::BadDump;
    case db::RomStatus::Overdump: return VerifyStatus::Overdump;
    case db::RomStatus::Unknown: break;
    case db::RomStatus::Chip: break;  // one chip of a game, not a ROM: verify counts it unknown
  }
  return VerifyStatus::Unknown;
}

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
  return {200, 200, 200};
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// QString::compare(a, b, Qt::CaseInsensitive) < 0. While both are ASCII that compare
// folds each character to lower case, so the first difference there decides; from the
// first other byte on, QString decides.
bool TextLess(const std::string& a, const std::string& b) {
  // Only the common length is walked here, and the lengths decide at the end. Folding to lower
  // case matters for the characters between the two cases: "_" (0x5F) sorts before "A" because "A"
  // is compared as "a" (0x61).
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Without the cast a byte above 0x7F could be negative where char is signed, and the test for
    // non-ASCII would miss it.
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[i]));
    // The whole texts are compared again, not just their tails, so the cut can't fall inside a
    // multi-byte character.
    if (x >= 0x80 || y >= 0x80) return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) < 0;
    if (x != y) return x < y;
  }
  return a.size() < b.size();  // a prefix first, as QString has it
}

std::string Below(const std::string& file, const std::string& folder) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  // A file outside the folder keeps its full path; an empty folder also leaves the path as it is.
  return file.compare(0, prefix.size(), prefix) == 0 ? file.substr(prefix.size()) : file;
}

}  // namespace

VerifyRow RowOf(const std::string& file, const std::string& folder, const db::Identification& id) {
  VerifyRow row;
  row.rom.path = file;
  row.rom.member = db::IsArchiveMember(file);
  if (!row.rom.member) row.rom.stamp = StampOf(file);
  row.name = Below(file, folder);
  row.status = StatusOf(id.status);
  row.id = id;
  // Title and database stay empty unless both the database and the entry are known.
  if (id.db && id.entry) {
    row.title = db::TitleText(id);
    row.database = db::SourceOf(*id.db);
  }
  row.differences = id.status == db::RomStatus::Chip ? db::StatusText(id)
                    : !id.differences.empty()          ? db::DifferencesText(id.differences)
                                                       : db::ShortnessText(id);
  return row;
}

// The stamp, the identification, the title and the database keep their defaults here; the message
// takes the place of the differences.
VerifyRow ProblemRow(const std::string& file, const std::string& folder, const std::string& message) {
  VerifyRow row;
  row.rom.path = file;
  row.rom.member = db::IsArchiveMember(file);
  row.name = Below(file, folder);
  row.status = VerifyStatus::Problem;
  row.differences = message;
  return row;
}

int VerifyRowsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int VerifyRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant VerifyRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const VerifyRow& row = rows_[static_cast<std::size_t>(index.row())];
  // Answered for every column, so the filter can ask column 0 for it.
  if (role == kStatusRole) return static_cast<int>(row.status);
  // A number here makes the column sort in the enum's order, Ok first and Problem last, and not by
  // the words.
  if (role == kSortRole && index.column() == kStatus) return static_cast<int>(row.status);
  if (role == Qt::ForegroundRole && index.column() == kStatus)
    return QBrush(ColourOf(row.status));
  if (role == Qt::ToolTipRole && index.column() == kName) return Q(row.rom.path.string());
  // Past this line display, sort and tooltip share one text, so a cell too narrow for its text
  // still shows it whole in the tooltip.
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
  // The captions must stand in the order of the Column enum, as the section number picks them.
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
  // An empty batch would announce a last row before the first one, a range Qt does not accept.
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // The last row is inclusive: 3 rows added to 10 are announced as 10 to 12.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (VerifyRow& row : rows) rows_.push_back(std::move(row));
  endInsertRows();
}

// The row must exist, as nothing checks its range. The signal spans all columns, since a fresh
// check can change each text as well as the status.
void VerifyRowsModel::Replace(int row, VerifyRow value) {
  rows_[static_cast<std::size_t>(row)] = std::move(value);
  emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

VerifyFilterModel::VerifyFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(VerifyRowsModel::kSortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setSortLocaleAware(false);
}

// No value shows all rows; the choice takes effect at once because the filter is run again.
void VerifyFilterModel::ShowOnly(std::optional<VerifyStatus> status) {
  only_ = status;
  invalidateFilter();
}

void VerifyFilterModel::setSourceModel(QAbstractItemModel* model) {
  // Set before the base call, so that a comparison made during it already reads the new model's
  // rows; null for a model of another type.
  rows_ = dynamic_cast<const VerifyRowsModel*>(model);
  QSortFilterProxyModel::setSourceModel(model);
}

bool VerifyFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (!rows_) return QSortFilterProxyModel::lessThan(left, right);
  // Qt passes indexes of the source model here, so their row numbers fit the vector without
  // mapping.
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
  // The status is compared as a number because data returns it as an int.
  return sourceModel()->data(index, VerifyRowsModel::kStatusRole).toInt() ==
         static_cast<int>(*only_);
}

}  // namespace kestrel
