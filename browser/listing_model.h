#pragma once
// The listing's rows as a Qt model: one row per dir_list entry, in the listing's order,
// read from the listing itself (there is no second copy of the rows). The model never
// changes the rows; whoever replaces them does it through Replace, so the views reset.

#include <QAbstractListModel>
#include <functional>

#include "browser/listing.h"

namespace kestrel {

// The two orders of the files: the listing's by_name.
enum class ListOrder { Name, Size };

class ListingModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // int, an EntryKind
    SizeRole,                     // qint64, kFolderSize for a folder
    SizeTextRole,                 // "40Kb", "16b", "Folder"
    FileRole,                     // the on-disk name, empty for a folder
  };

  explicit ListingModel(Listing& listing, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The entry of `row`, or null when there is none.
  const tf_list* Entry(int row) const;

  // The order the next rebuild puts the files in.
  ListOrder Order() const { return listing_.by_name ? ListOrder::Name : ListOrder::Size; }
  void SetOrder(ListOrder order) { listing_.by_name = order == ListOrder::Name; }

  // Runs `change`, which may replace the listing's rows, with the views told to reset.
  void Replace(const std::function<void()>& change);

 private:
  Listing& listing_;
};

}  // namespace kestrel
