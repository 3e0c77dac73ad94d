/*
 * Paints the main window's small custom widgets and turns their mouse input into actions. Most of
 * them know nothing of the window: they pass presses, moves and releases to std::function members
 * that the owner fills in, and an unset one is skipped. The sizing grip is the exception, as it
 * changes the geometry of its top-level window itself, working from what it recorded at the press.
 * Changes of look are stored first and shown through update(), and the paint handlers only read
 * that state. The arithmetic of snapping, resizing and the wave comes from shell_layout.h.
 */
#include "shell/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "platform/platform.h"
#include "shell/panel_controls.h"
#include "shell/shell_layout.h"

namespace kestrel {

// ---- PanelBox -----------------------------------------------------------------------

PanelBox::PanelBox(const QString& caption, const QColor& caption_colour, const QColor& background,
                   bool small_caption, QWidget* parent)
    : DragArea<QGroupBox>(caption, parent),
      caption_colour_(caption_colour),
      background_(background),
      content_(new QWidget(this)) {
  QFont font = this->font();
  font.setBold(true);
  font.setPixelSize(small_caption ? 10 : 12);
  setFont(font);
  content_->setObjectName(QStringLiteral("content"));
  // The content keeps the application's font, not the caption's.
  content_->setFont(QFont());
  // Placed here as well as in resizeEvent, because Qt holds back the resize event of a hidden
  // widget until it is shown.
  content_->setGeometry(ContentRect());
  // Opening gives the box the focus; Tab walks its controls only, never the frame.
  setFocusPolicy(Qt::ClickFocus);
}

// A panel of 364 by 213 gives a content of 363 by 212. The max keeps a box of no size from
// yielding -1.
QRect PanelBox::ContentRect() const {
  // The frame's bottom and right lines stay uncovered, also by a picture that fills the
  // panel and also while the panel is collapsed to its caption.
  return {0, 0, std::max(0, width() - 1), std::max(0, height() - 1)};
}

// Draws everything itself instead of calling QGroupBox. The frame's top line runs through the
// middle of the caption: with a strip of 16 it lies at row 8. drawRect with a thin pen reaches one
// pixel past the given size, hence the -1: at a height of 213 the rectangle is 204 high and its
// bottom line falls on row 212, the last one.
void PanelBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  const QFontMetrics metrics(font());
  const int strip = metrics.height();
  const int frame_top = strip / 2;
  painter.setPen(QColor(110, 110, 110));
  painter.drawRect(QRect(0, frame_top, width() - 1, height() - frame_top - 1));
  const QString caption = title();
  if (caption.isEmpty()) return;
  const int text_width = metrics.horizontalAdvance(caption);
  const QRect caption_rect(6, 0, text_width + 6, strip);
  // Wipes the frame line behind the caption, so it has to come after drawRect and before the text.
  // The gap starts at 6 and the text at 9, which leaves 3 pixels free on either side.
  painter.fillRect(caption_rect, background_);
  painter.setPen(caption_colour_);
  painter.drawText(caption_rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
}

// The content is fitted before the callback, so whoever listens finds it at its new size.
void PanelBox::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  content_->setGeometry(ContentRect());
  if (on_resized) on_resized(event->oldSize());
}

// By default QWidget treats a double-click as one more press. Handling it here keeps the second
// press from reaching on_press and starting a drag.
void PanelBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (on_double_click) on_double_click(event->position().toPoint());
  event->accept();
}

// ---- WideListComboBox ----------------------------------------------------------------

WideListComboBox::WideListComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { setToolTip(text); });
}

void WideListComboBox::paintEvent(QPaintEvent*) {
  // As QComboBox paints itself, with the row's text cut by an ellipsis instead of the
  // edge of the field.
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // Only the copy in `option` is shortened; the combo box keeps its full text, which the hint
  // shows. This must precede the label, the part that draws the text.
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, TextRoom());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// Fitted at every opening, before the base class shows the list, because rows and font may have
// changed since the last time.
void WideListComboBox::showPopup() {
  FitPopupToItems(this);
  QComboBox::showPopup();
}

int WideListComboBox::TextRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style draws the text a pixel in from each side of the edit field.
  return style()
             ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
             .width() -
         2;
}

// ---- FlatButton ---------------------------------------------------------------------

FlatButton::FlatButton(QWidget* parent) : QToolButton(parent) {
  setIconSize({16, 16});
  setAutoRaise(true);
  // Like speed buttons, these never take the keyboard focus from the list.
  setFocusPolicy(Qt::NoFocus);
  resize(layout::kToolButtonWidth, layout::kToolButtonHeight);
}

// Goes through the other constructor so that buttons made in code get the same size, focus rule
// and look as those made by a form.
FlatButton::FlatButton(const QString& name, const QString& hint, const QIcon& icon,
                       QWidget* parent)
    : FlatButton(parent) {
  setObjectName(name);
  setToolTip(hint);
  setIcon(icon);
}

// ---- HeaderPicture ------------------------------------------------------------------

HeaderPicture::HeaderPicture(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SizeAllCursor);
}

void HeaderPicture::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void HeaderPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // The size in logical pixels, the unit of width() and height(): a picture of 400 pixels at a
  // device ratio of 2 counts as 200. One wider than the strip gets a negative left and is cut
  // equally on both sides.
  const QSize size = picture_.deviceIndependentSize().toSize();
  painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, picture_);
}

// The press is reported in the strip's own coordinates but the moves in screen coordinates, since
// the strip travels with the window it drags and local positions would shift under the pointer.
void HeaderPicture::mousePressEvent(QMouseEvent* event) {
  if (on_press) on_press(event->position().toPoint());
}

void HeaderPicture::mouseMoveEvent(QMouseEvent* event) {
  if (on_move) on_move(event->globalPosition().toPoint());
}

void HeaderPicture::mouseReleaseEvent(QMouseEvent*) {
  if (on_release) on_release();
}

// ---- WaveLabel ----------------------------------------------------------------------

WaveLabel::WaveLabel(QWidget* parent) : QLabel(parent) {}

// `phase` is stored unchecked; callers keep it within 0 to 62, as layout::NextWavePhase does by
// going from 62 back to 0.
void WaveLabel::ShowWave(int phase) {
  phase_ = phase;
  wave_shown_ = true;
  update();
}

void WaveLabel::HideWave() {
  if (!wave_shown_) return;
  wave_shown_ = false;
  update();
}

// The label paints first so that the wave lies over its text. Strand 1 comes second and covers
// strand 0 where they cross.
void WaveLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!wave_shown_) return;
  QPainter painter(this);
  const QColor colours[2] = {QColor(85, 170, 255), QColor(255, 160, 0)};
  for (int strand = 0; strand < 2; ++strand) {
    painter.setPen(colours[strand]);
    for (const layout::Point& p : layout::WavePixels(phase_, width(), height(), strand))
      painter.drawPoint(p.x, p.y);
  }
}

// ---- ClickLabel ---------------------------------------------------------------------

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget where the press began, wherever the pointer is by then. The
  // test of the rectangle lets the user call off a click by sliding away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      on_click)
    on_click();
  QLabel::mouseReleaseEvent(event);
}

// ---- EdgeGrip -----------------------------------------------------------------------

namespace {

// Left and top (1 | 2 = 3) or right and bottom (4 | 8 = 12) give the "\" diagonal, while right and
// top (4 | 2 = 6) give the "/" one. With no edges set it falls through to the vertical cursor.
Qt::CursorShape GripCursor(unsigned edges) {
  const bool horizontal = edges & (layout::kGripLeft | layout::kGripRight);
  const bool vertical = edges & (layout::kGripTop | layout::kGripBottom);
  if (horizontal && vertical) {
    const bool top_left = (edges & layout::kGripLeft) && (edges & layout::kGripTop);
    const bool bottom_right = (edges & layout::kGripRight) && (edges & layout::kGripBottom);
    return top_left || bottom_right ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

EdgeGrip::EdgeGrip(QWidget* window) : QWidget(window) {}

void EdgeGrip::set_edges(unsigned edges) {
  edges_ = edges;
  setCursor(GripCursor(edges));
}

void EdgeGrip::paintEvent(QPaintEvent*) {}

void EdgeGrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QWidget* top = window();
  if (top->isMaximized()) return;
  // We follow the pointer ourselves rather than hand the resize to the window manager,
  // so that a resize snaps to the work area as a move does.
  dragging_ = true;
  // Kept in screen coordinates, because the grip itself moves along with the edge it drags.
  press_global_ = event->globalPosition().toPoint();
  start_ = top->geometry();
}

void EdgeGrip::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // The whole distance since the press is applied to the starting rectangle, not a step to the
  // current one, so limits and snapping leave no error behind. With a minimum width of 600, a
  // right edge dragged by -80 from 650 stops at 600, and back at -30 the width is 620.
  const QPoint delta = event->globalPosition().toPoint() - press_global_;
  QWidget* top = window();
  const QRect area = WorkArea(top);
  const layout::Rect start{start_.x(), start_.y(), start_.width(), start_.height()};
  // Edges wants the first column and row past the area, while QRect::right() is the last one
  // inside: for a left of 0 and a width of 1920 that is 1919, so left plus width is used. Without
  // a valid work area the window is resized without snapping.
  const layout::Rect r =
      area.isValid() && !top->isMaximized()
          ? layout::SnappedGripResize(start, edges_, delta.x(), delta.y(),
                                      {area.left(), area.top(), area.left() + area.width(),
                                       area.top() + area.height()},
                                      top->minimumWidth(), top->minimumHeight())
          : layout::GripResize(start, edges_, delta.x(), delta.y(), top->minimumWidth(),
                               top->minimumHeight());
  top->setGeometry(r.left, r.top, r.width, r.height);
}

void EdgeGrip::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

}  // namespace kestrel
