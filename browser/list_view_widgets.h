#pragma once
// The two lists of the main window: the file list, a view of the listing's model
// painted by its row delegate, and the owner-drawn drive box. They report keys and
// clicks to the window, which decides.

#include <QComboBox>
#include <QListView>
#include <QPixmap>
#include <functional>

namespace kestrel {

class ListingModel;

using DrawRow = std::function<void(QPainter& painter, int index, const QRect& rect)>;
// A 16 x 16 picture by its resource name ("NES", "FOLDER").
using PictureFor = std::function<QPixmap(const QString& name)>;

class FileListBox : public QListView {
  Q_OBJECT

 public:
  explicit FileListBox(QWidget* parent = nullptr);

  // The rows shown; the list does not own the model.
  void SetListing(ListingModel* model);
  ListingModel* listing() const { return listing_; }
  PictureFor picture;

  // Rows by number, -1 for none (the current row is the selected one).
  int count() const;
  int currentRow() const;
  void setCurrentRow(int row);
  QString RowText(int row) const;
  QRect RowRect(int row) const;
  int RowAt(QPoint pos) const;
  void ScrollToRow(int row);

  std::function<void(int key)> on_key_down;
  std::function<void(int key, Qt::KeyboardModifiers modifiers)> on_key_up;
  std::function<void(Qt::MouseButton button, QPoint pos)> on_mouse_down;
  std::function<void(Qt::MouseButton button, QPoint pos)> on_mouse_up;
  std::function<void()> on_double_click;
  std::function<void(QPoint global_pos)> on_context_menu;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ListingModel* listing_ = nullptr;
};

class DriveBox : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveBox(QWidget* parent = nullptr);

  DrawRow draw_item;
  QColor control_colour{128, 128, 128};

  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrel
