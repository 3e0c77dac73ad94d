#pragma once
// What every GUI test program shares: the one QApplication, made before the first test
// and gone after the last (a program gets it by linking this file and calling
// RequireQtApplication where it needs Qt; FormTest and FakePanelHost do), and mouse
// events sent straight to a widget.

#include <gtest/gtest.h>

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>
#include <functional>

class QWidget;

namespace kestrel::test {

// Fails the running test unless the application is there.
void RequireQtApplication();

// The child of `parent` (at any depth) of type W whose objectName is `name`, the way
// tests find a panel's controls by their layout names; fails the test when there is none.
template <class W>
W* Child(const QObject* parent, const char* name) {
  W* child = parent->findChild<W*>(QString::fromLatin1(name));
  if (!child) ADD_FAILURE() << "no control named " << name;
  return child;
}

// The pixels of `rect` (in `widget`'s coordinates) that differ between `widget` painted
// after `show` and after `hide`: the ink of a text `show` puts there. A text whose ink at
// its own width equals its ink with room to spare shows whole.
int TextInk(QWidget* widget, const QRect& rect, const std::function<void()>& show,
            const std::function<void()>& hide);

// Mouse events sent straight to a widget, positions in its coordinates.
void MousePress(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void MouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton);
void MouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void MouseDoubleClick(QWidget* widget, QPoint pos);

}  // namespace kestrel::test
