/*
 * Presents the rows of a Listing to Qt views without copying them. The model holds a reference and
 * goes back to the listing for each query, so the listing must outlive it. Row data is fetched
 * through the bounds-checked Entry, and a row or role it doesn't know yields an empty QVariant. A
 * change of rows belongs inside Replace, which brackets it with a model reset.
 */
#include "browser/listing_model.h"

#include <QString>

namespace kestrel {

ListingModel::ListingModel(Listing& listing, QObject* parent)
    : QAbstractListModel(parent), listing_(listing) {}

int ListingModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : listing_.dir_list.count;
}

const tf_list* ListingModel::Entry(int row) const {
  const f_list& list = listing_.dir_list;
  // count is kept apart from items, so a row must lie within both before it is used as an index.
  if (row < 0 || row >= list.count || static_cast<std::size_t>(row) >= list.items.size())
    return nullptr;
  return &list.items[static_cast<std::size_t>(row)];
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
  const tf_list* entry = index.isValid() ? Entry(index.row()) : nullptr;
  if (!entry) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(entry->name);
    case KindRole:
      return static_cast<int>(entry->kind);
    case SizeRole:
      return static_cast<qint64>(entry->size);
    case SizeTextRole:
      return QString::fromStdString(SizeText(*entry));
    case FileRole:
      return QString::fromStdString(entry->file);
    default:
      return {};
  }
}

Qt::ItemFlags ListingModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ListingModel::Replace(const std::function<void()>& change) {
  beginResetModel();
  // The views must hear of the end even when the change throws.
  struct End {
    ListingModel* model;
    ~End() { model->endResetModel(); }
  } end{this};
  change();
}

}  // namespace kestrel
