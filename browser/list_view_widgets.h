#pragma once
// The two owner-drawn lists of the main window: the file list and the drive box. They
// paint through a callback and report keys and clicks to the window, which decides.

#include <QComboBox>
#include <QListWidget>
#include <functional>

namespace kestrel {

using DrawRow = std::function<void(QPainter& painter, int index, const QRect& rect)>;

class FileListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit FileListBox(QWidget* parent = nullptr);

  DrawRow draw_item;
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
