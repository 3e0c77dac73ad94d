#include "browser/list_view_widgets.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "browser/list_layout.h"
#include "platform/platform.h"

namespace kestrel {
namespace {

// Rows of a fixed height, painted by the owner; the focus rectangle marks the current
// row while the list has the keyboard focus.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  OwnerDrawDelegate(const DrawRow* draw, QObject* parent)
      : QStyledItemDelegate(parent), draw_(draw) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!*draw_) return;
    painter->save();
    painter->setClipRect(option.rect);
    (*draw_)(*painter, index.row(), option.rect);
    if (option.state & QStyle::State_HasFocus) {
      QPen pen(QColor(200, 200, 200), 1, Qt::DotLine);
      painter->setPen(pen);
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {16, kListRowHeight};
  }

 private:
  const DrawRow* draw_;
};

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new OwnerDrawDelegate(&draw_item, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
  if (on_key_down) on_key_down(event->key());
  QListWidget::keyPressEvent(event);
}

void FileListBox::keyReleaseEvent(QKeyEvent* event) {
  // A held key repeats its press only; the release counts once, when it is let go.
  if (event->isAutoRepeat() || !on_key_up) {
    QListWidget::keyReleaseEvent(event);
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
  if (event->button() == Qt::RightButton) {
    if (on_mouse_down) on_mouse_down(event->button(), event->position().toPoint());
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
  if (on_mouse_down) on_mouse_down(event->button(), event->position().toPoint());
}

void FileListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  if (on_mouse_up) on_mouse_up(event->button(), event->position().toPoint());
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && on_double_click) on_double_click();
}

void FileListBox::contextMenuEvent(QContextMenuEvent* event) {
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
  if (popup == window()) return;
  const QRect limit = window()->geometry();
  QRect r = popup->geometry();
  if (r.width() > limit.width()) r.setWidth(limit.width());
  if (r.right() > limit.right()) r.moveRight(limit.right());
  if (r.left() < limit.left()) r.moveLeft(limit.left());
  popup->setGeometry(r);
}

void DriveBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all = rect();
  painter.fillRect(all, control_colour);
  const QRect row(2, (height() - kListRowHeight) / 2, width() - 4 - 14, kListRowHeight);
  if (draw_item && currentIndex() >= 0) {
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
