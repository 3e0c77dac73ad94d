/*
 * Holds the single QApplication of a GUI test program and the helpers that paint and click widgets
 * without a real pointer. Static initialization registers the environment, GoogleTest runs its
 * SetUp before the first test, and the helpers can then be used until its TearDown. Mouse events
 * are delivered synchronously, so a handler has finished when the helper returns.
 */
#include "tests/support/qt_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <memory>

#include "shell/look.h"

namespace kestrel::test {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because the application refers to these for as long as it lives.
    static int argc = 1;
    static char name[] = "kestrel_gui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ApplyLook(*app_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Registered when this file is linked, which RequireQtApplication makes sure of.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void Send(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
  const QPointF local(pos);
  const QPointF global(widget->mapToGlobal(pos));
  // The local position also serves as the scene position; only the global one is mapped.
  QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

// Call it from a running test: before the environment's SetUp there is no instance yet. A failed
// ASSERT returns from this function only, so the caller goes on.
void RequireQtApplication() {
  ASSERT_NE(QApplication::instance(), nullptr);
}

int TextInk(QWidget* widget, const QRect& rect, const std::function<void()>& show,
            const std::function<void()>& hide) {
  show();
  const QImage shown = widget->grab().toImage();
  hide();
  const QImage hidden = widget->grab().toImage();
  // A rectangle wholly outside the widget gives an empty intersection, and the ink is 0.
  const QRect inside = rect.intersected(shown.rect());
  int ink = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      ink += shown.pixel(x, y) != hidden.pixel(x, y) ? 1 : 0;
  return ink;
}

void MousePress(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  Send(widget, QEvent::MouseButtonPress, pos, button, button);
}

void MouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
  // A move has no button of its own; those held down travel in `buttons`.
  Send(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

void MouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  Send(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void MouseDoubleClick(QWidget* widget, QPoint pos) {
  MousePress(widget, pos);
  MouseRelease(widget, pos);
  Send(widget, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
  MouseRelease(widget, pos);
}

}  // namespace kestrel::test
