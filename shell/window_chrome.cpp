// The window's own chrome: moving it by the title strip with snapping to the work area,
// closing and minimising, Esc and the wheel for the open panel, and the timer's tick
// (the wave here, the panels' own animations).

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>

#include "platform/platform.h"
#include "shell/main_window.h"
#include "shell/panel.h"
#include "shell/widgets.h"
#include "ui_main_window.h"

using namespace kestrel;

namespace {

layout::Edges EdgesOf(const QRect& area) {
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

}  // namespace

void TForm1::headerMouseDown(QPoint pos) {
  window_drag_ = true;
  window_press_ = pos;
}

void TForm1::headerMouseMove(QPoint global_pos) {
  if (!window_drag_) return;
  const auto move_to = [this](int x, int y) {
    layout::Point to{x, y};
    if (!isMaximized()) to = layout::SnapToWorkArea(to, width(), height(), EdgesOf(WorkArea(this)));
    move(to.x, to.y);
  };
  // Each axis is its own move, so each snaps on its own.
  const QPoint at = ui_->header->mapFromGlobal(global_pos);
  move_to(x() + at.x() - window_press_.x(), y());
  move_to(x(), y() + at.y() - window_press_.y());
}

void TForm1::headerMouseUp() { window_drag_ = false; }

void TForm1::CloseButtonClick() { close(); }

void TForm1::MinimizeButtonClick() { showMinimized(); }

void TForm1::FormKeyUp(int key) {
  if (key != Qt::Key_Escape || ui_->ListPanel->isEnabled()) return;
  for (Panel* panel : panel_list_)
    if (panel->box()->isVisible() && panel->EscapePressed()) return;
  AboutBoxCloseButtonClick(AboutBoxCloseButton);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    // A shown panel may take the wheel wherever the pointer is in the window.
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this)
      for (Panel* panel : panel_list_)
        if (panel->box()->isVisible() && panel->MouseWheel(*static_cast<QWheelEvent*>(event)))
          return true;
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::KeyPress) {
    // Esc pressed in an open drop-down (a window of its own) closes only the drop-down;
    // its release, which reaches the panel afterwards, is not the panel's.
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && widget)
      escape_closes_popup_ = widget->window() != this || QApplication::activePopupWidget();
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyRelease) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && escape_closes_popup_) {
    escape_closes_popup_ = false;
    return true;  // taken here, or it would reach the panel on its way up
  }
  const auto* widget = qobject_cast<QWidget*>(watched);
  if (key->key() != Qt::Key_Escape || key->isAutoRepeat() || !widget || widget->window() != this)
    return QWidget::eventFilter(watched, event);
  // Handled once, before the focused control sees it; only an open panel takes it.
  const bool panel_open = !ui_->ListPanel->isEnabled();
  Guarded([this] { FormKeyUp(Qt::Key_Escape); });
  return panel_open;
}

void TForm1::Timer1Timer() {
  for (Panel* panel : panel_list_) panel->TimerTick();
  if (ui_->ClearINESButton->isHidden()) {
    wave_phase = layout::NextWavePhase(wave_phase);
    ui_->hLabel->ShowWave(wave_phase);
  } else {
    ui_->hLabel->HideWave();  // the button stands where the wave runs; the phase waits
  }
}
