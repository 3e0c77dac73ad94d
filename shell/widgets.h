#pragma once
// Small widgets of the main window: the floating panel, the title strip, the label with
// the wave, a clickable label, the sizing grips and the flat picture button.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <functional>

namespace kestrel {

// A widget whose own area (not a control inside it) reports the mouse for dragging:
// the floating panels and the map's page boxes.
template <class Base>
class DragArea : public Base {
 public:
  using Base::Base;

  std::function<void(QPoint)> on_press;
  std::function<void(QPoint)> on_move;
  std::function<void()> on_release;

 protected:
  // Presses of the other buttons are taken but not reported; all by default.
  void set_press_buttons(Qt::MouseButtons buttons) { press_buttons_ = buttons; }

  void mousePressEvent(QMouseEvent* event) override {
    if (on_press && press_buttons_.testFlag(event->button())) on_press(event->position().toPoint());
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (on_move) on_move(event->position().toPoint());
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (on_release) on_release();
    event->accept();
  }

 private:
  Qt::MouseButtons press_buttons_ = Qt::AllButtons;
};

// A framed box with a coloured bold caption: the floating tool panels are these. Mouse
// presses on the box itself are reported for dragging; a double-click for collapsing.
class PanelBox : public DragArea<QGroupBox> {
  Q_OBJECT
  Q_PROPERTY(QColor captionColour READ caption_colour WRITE set_caption_colour)
  Q_PROPERTY(QColor background READ background WRITE set_background)

 public:
  PanelBox(const QString& caption, const QColor& caption_colour, const QColor& background,
           bool small_caption, QWidget* parent);

  // The widget a tool fills with its controls, in the panel's own coordinates. It lies
  // under the close button and lets presses on its empty parts through to the panel.
  QWidget* content() const { return content_; }

  QColor caption_colour() const { return caption_colour_; }
  void set_caption_colour(const QColor& colour) {
    caption_colour_ = colour;
    update();
  }
  QColor background() const { return background_; }
  void set_background(const QColor& colour) {
    background_ = colour;
    update();
  }

  std::function<void(QPoint)> on_double_click;
  // After every change of size, with the size before it.
  std::function<void(QSize old_size)> on_resized;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QRect ContentRect() const;

  QColor caption_colour_;
  QColor background_;
  QWidget* content_;
};

// A drop-down whose open list is as wide as its widest row, in the font it has then;
// closed, a row too wide for it ends in "…" where it is cut, and the hint names the
// whole row.
class WideListComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit WideListComboBox(QWidget* parent = nullptr);
  void showPopup() override;
  // The width the closed list has for the text of its row.
  int TextRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A flat button showing a picture (toolbar buttons, close buttons).
class FlatButton : public QToolButton {
  Q_OBJECT

 public:
  // As a form makes it: name, hint and picture are set afterwards.
  explicit FlatButton(QWidget* parent);
  FlatButton(const QString& name, const QString& hint, const QIcon& icon, QWidget* parent);
};

// The title strip: its picture centred, the move pointer, and the window drag.
class HeaderPicture : public QWidget {
  Q_OBJECT

 public:
  explicit HeaderPicture(QWidget* parent);
  void SetPicture(const QPixmap& picture);

  std::function<void(QPoint local)> on_press;
  std::function<void(QPoint global)> on_move;
  std::function<void()> on_release;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;
};

// The caption of the information panel, with the wave strip painted over it.
class WaveLabel : public QLabel {
  Q_OBJECT

 public:
  explicit WaveLabel(QWidget* parent);
  void ShowWave(int phase);
  void HideWave();
  bool wave_shown() const { return wave_shown_; }
  int wave_phase() const { return phase_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool wave_shown_ = false;
  int phase_ = 0;
};

// A label that reports a left click.
class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// An invisible strip along an edge or corner of the frameless window; dragging it
// resizes the window. It moves no edge until it is told which (layout::kGrip*).
class EdgeGrip : public QWidget {
  Q_OBJECT

 public:
  explicit EdgeGrip(QWidget* window);
  unsigned edges() const { return edges_; }
  void set_edges(unsigned edges);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  unsigned edges_ = 0;
  bool dragging_ = false;
  QPoint press_global_;
  QRect start_;
};

}  // namespace kestrel
