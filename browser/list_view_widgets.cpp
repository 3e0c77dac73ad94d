/*
 * Paints the file list and the drive box row by row and passes their key and mouse events on as
 * callbacks. For the file list, the view calls FileRowDelegate, which fetches the entry by row
 * number from the ListingModel and gets its colours, icon and fitted name from the layout
 * functions. The drive box gives each row to the owner's draw_item, through OwnerDrawDelegate in
 * the popup and directly in paintEvent when closed. Callbacks left unset are skipped.
 */
#include "browser/list_view_widgets.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "browser/list_layout.h"
#include "browser/listing_model.h"
#include "platform/platform.h"

namespace kestrel {
namespace {

// The red part is not masked, so the top byte must be zero: 0xC8C8C8 gives 200, 200, 200.
QColor Rgb(std::uint32_t rgb) {
  return QColor(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// The focus rectangle of the current row while its list has the keyboard focus.
void DrawFocus(QPainter& painter, const QStyleOptionViewItem& option) {
  if (!(option.state & QStyle::State_HasFocus)) return;
  QPen pen(QColor(200, 200, 200), 1, Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel past the rectangle's width and height; without the -1
  // the right and bottom edges would fall outside the row's clip.
  painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
}

// The rows of a ListingModel, fixed height: stripes, the kind's icon and colour, the
// name cut to leave room for the size text at the right end. The selection is not
// painted.
class FileRowDelegate : public QStyledItemDelegate {
 public:
  explicit FileRowDelegate(FileListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const ListingModel* model = list_->listing();
    const tf_list* entry = model ? model->Entry(index.row()) : nullptr;
    painter->save();
    painter->setClipRect(option.rect);
    if (entry) PaintRow(*painter, index.row(), *entry, option.rect);
    DrawFocus(*painter, option);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The width is nominal: a long name is cut in PaintRow and never widens the row.
    return {16, kListRowHeight};
  }

 private:
  void PaintRow(QPainter& painter, int row, const tf_list& entry, const QRect& rect) const {
    painter.fillRect(rect, Rgb(RowBackground(row)));
    const RowStyle style = ListRowStyle(entry);
    if (!style.icon.empty() && list_->picture)
      painter.drawPixmap(rect.left() + 1, rect.top() + 1,
                         list_->picture(QString::fromStdString(style.icon)));

    const QFont& font = list_->font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString size_text = QString::fromStdString(style.size_text);
    const int size_width = metrics.horizontalAdvance(size_text);
    const int client_width = list_->viewport()->width();
    // The view need not end in a null byte, so its length is passed along. The lambda refers to
    // the local metrics and must not outlive this call.
    const TextWidth width = [&metrics](std::string_view s) {
      return metrics.horizontalAdvance(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    };
    const QString name = QString::fromStdString(FitRowName(entry.name, client_width, size_width, width));
    // The text cell centres the line in the row.
    const int baseline = rect.top() + rect.height() / 2 - metrics.height() / 2 + metrics.ascent();
    painter.setPen(Rgb(style.text_rgb));
    // drawText takes the baseline as its y: for a row at 32 and 16 high, with a font 14 high and
    // an ascent of 11, that is 32 + 8 - 7 + 11 = 44.
    painter.drawText(rect.left() + 17, baseline, name);
    painter.drawText(client_width - size_width - 2, baseline, size_text);
  }

  FileListBox* list_;
};

// Rows of a fixed height, painted by the owner.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // Keeps the address of the owner's function, not a copy: DriveBox passes draw_item while it is
  // still empty, and one assigned later is used from the next paint on.
  OwnerDrawDelegate(const DrawRow* draw, QObject* parent)
      : QStyledItemDelegate(parent), draw_(draw) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Calling an empty std::function would throw.
    if (!*draw_) return;
    painter->save();
    painter->setClipRect(option.rect);
    (*draw_)(*painter, index.row(), option.rect);
    DrawFocus(*painter, option);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {16, kListRowHeight};
  }

 private:
  const DrawRow* draw_;
};

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QListView(parent) {
  setItemDelegate(new FileRowDelegate(this));
  // Lets the view measure one row for all; this holds only while sizeHint gives every row the same
  // size.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The delegate reads listing_ while the view counts rows in its own model, so both must change
// together; setModel alone would leave the delegate painting from the old one.
void FileListBox::SetListing(ListingModel* model) {
  listing_ = model;
  setModel(model);
}

int FileListBox::count() const { return model() ? model()->rowCount() : 0; }

int FileListBox::currentRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

void FileListBox::setCurrentRow(int row) {
  if (!model() || !selectionModel()) return;
  // One row at a time: the current row is the selected one; -1 leaves none.
  selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

QString FileListBox::RowText(int row) const {
  return model() ? model()->index(row, 0).data().toString() : QString();
}

// In viewport coordinates, the same that RowAt takes, so the result changes as the list scrolls.
QRect FileListBox::RowRect(int row) const {
  return model() ? visualRect(model()->index(row, 0)) : QRect();
}

int FileListBox::RowAt(QPoint pos) const {
  const QModelIndex index = indexAt(pos);
  return index.isValid() ? index.row() : -1;
}

void FileListBox::ScrollToRow(int row) {
  if (model()) scrollTo(model()->index(row, 0));
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
  // Called before the list handles the key, so currentRow() in the callback is still the row
  // before an arrow key moves it.
  if (on_key_down) on_key_down(event->key());
  QListView::keyPressEvent(event);
}

void FileListBox::keyReleaseEvent(QKeyEvent* event) {
  // A held key repeats its press only; the release counts once, when it is let go.
  if (event->isAutoRepeat() || !on_key_up) {
    QListView::keyReleaseEvent(event);
    return;
  }
  // Ctrl+\ works on every layout: the backslash character, or the key where a US
  // keyboard has it, reads as the backslash key.
  int key = event->key();
  if (event->text() == QLatin1String("\\") || IsUsBackslashPosition(event->nativeScanCode()))
    key = Qt::Key_Backslash;
  on_key_up(key, event->modifiers());
  event->accept();
}

void FileListBox::mousePressEvent(QMouseEvent* event) {
  // The base class does not see a right press, so it does not move the current row; the callback
  // decides that.
  if (event->button() == Qt::RightButton) {
    if (on_mouse_down) on_mouse_down(event->button(), event->position().toPoint());
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
  // The base class went first, so the callback already finds the pressed row as the current one.
  if (on_mouse_down) on_mouse_down(event->button(), event->position().toPoint());
}

void FileListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  if (on_mouse_up) on_mouse_up(event->button(), event->position().toPoint());
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && on_double_click) on_double_click();
}

void FileListBox::contextMenuEvent(QContextMenuEvent* event) {
  // Screen coordinates, unlike the viewport positions of the mouse callbacks.
  if (on_context_menu) on_context_menu(event->globalPos());
  event->accept();
}

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent) {
  view()->setItemDelegate(new OwnerDrawDelegate(&draw_item, this));
  setMaxVisibleItems(666);
}

void DriveBox::showPopup() {
  QComboBox::showPopup();
  // The list grows to its widest text; it stays over the window, and the rows that are
  // still too wide are drawn cut.
  QWidget* popup = view()->window();
  // Without a window of its own for the list, the code below would resize the main window.
  if (popup == window()) return;
  const QRect limit = window()->geometry();
  QRect r = popup->geometry();
  // The width is cut first, so that both edges can then fit. With a window from 100 to 899, a
  // popup at 700 and 300 wide ends at 999 and moves to 600.
  if (r.width() > limit.width()) r.setWidth(limit.width());
  if (r.right() > limit.right()) r.moveRight(limit.right());
  if (r.left() < limit.left()) r.moveLeft(limit.left());
  popup->setGeometry(r);
}

void DriveBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, control_colour);
  // Leaves 2 pixels at the left and 16 at the right for the arrow: a box 200 by 22 gives a row at
  // 2, 3 of 182 by 16, and the arrow spans 187 to 195.
  const QRect row(2, (height() - kListRowHeight) / 2, width() - 4 - 14, kListRowHeight);
  if (draw_item && currentIndex() >= 0) {
    // The clip must be undone before the arrow is drawn, since the arrow lies outside the row.
    painter.save();
    painter.setClipRect(row);
    draw_item(painter, currentIndex(), row);
    painter.restore();
  }
  // The drop-down arrow.
  const int cx = width() - 9;
  const int cy = height() / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isEnabled() ? QColor(20, 20, 20) : QColor(90, 90, 90));
  const QPoint arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
  painter.drawPolygon(arrow, 3);
  if (hasFocus()) {
    painter.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(row.adjusted(0, 0, -1, -1));
  }
}

}  // namespace kestrel
