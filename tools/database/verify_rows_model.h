#pragma once
// The verify panel's grid: one typed row per ROM checked (or per file that could not
// be), shown by a QTableView through VerifyFilterModel, which sorts by each column and
// shows the rows of one status.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <optional>
#include <string>
#include <vector>

#include "tools/database/header_fix.h"
#include "tools/database/identify.h"

namespace kestrel {

// A row's status: a ROM's as identify gives it, or Problem for a file, archive or
// member that could not be checked.
enum class VerifyStatus { Ok, HeaderDiffers, BadDump, Overdump, Unknown, Problem };
inline constexpr int kVerifyStatusCount = 6;

// The words of `kestrel-cli verify`: "ok", "header differs", "bad dump", "overdump",
// "unknown", and "problem" for what it reports on stderr.
const char* StatusWord(VerifyStatus status);
VerifyStatus StatusOf(db::RomStatus status);

struct VerifyRow {
  db::CheckedRom rom;     // path as the check gave it, stamp, member or not
  std::string name;       // the path below the verified folder
  VerifyStatus status = VerifyStatus::Unknown;
  db::Identification id;  // for a ROM; points into the panel's databases
  std::string title;      // TitleOf the deciding entry
  std::string database;   // SourceOf its database
  std::string differences;  // the fields that differ, the shortness, or the problem
};

class VerifyRowsModel : public QAbstractTableModel {
 public:
  enum Column { kName, kStatus, kTitle, kDatabase, kDifferences, kColumns };
  // The value a column sorts by (the status by its order above, the rest as text).
  static constexpr int kSortRole = Qt::UserRole;
  static constexpr int kStatusRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<VerifyRow>& rows() const { return rows_; }
  void Clear();
  void Append(std::vector<VerifyRow> rows);
  void Replace(int row, VerifyRow value);

 private:
  std::vector<VerifyRow> rows_;
};

// The grid's proxy: sorts by kSortRole, shows every row or those of one status. Over a
// VerifyRowsModel it compares the rows' own texts (an ASCII text without making a
// QString of it, in the order QString's case-insensitive compare gives), so 100,000
// rows sort without a pause.
class VerifyFilterModel : public QSortFilterProxyModel {
 public:
  explicit VerifyFilterModel(QObject* parent);
  void ShowOnly(std::optional<VerifyStatus> status);
  void setSourceModel(QAbstractItemModel* model) override;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  std::optional<VerifyStatus> only_;
  const VerifyRowsModel* rows_ = nullptr;  // the source, when it is one
};

// The row made of what the check gave for `file` (below `folder`).
VerifyRow RowOf(const std::string& file, const std::string& folder, const db::Identification& id);
VerifyRow ProblemRow(const std::string& file, const std::string& folder, const std::string& message);

}  // namespace kestrel
