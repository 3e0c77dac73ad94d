#pragma once
// The verify panel's grid: the core's VerifyRow rows (verify_rows.h), shown by a
// QTableView through VerifyFilterModel, which sorts by each column and shows the rows
// of one status.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <optional>
#include <vector>

#include "tools/database/verify_rows.h"

namespace kestrel {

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

}  // namespace kestrel
