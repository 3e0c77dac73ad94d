#pragma once
// What every GUI test program shares: the one QApplication, made before the first test
// and gone after the last (a program gets it by linking this file and calling
// RequireQtApplication where it needs Qt; FormTest and FakePanelHost do), and mouse
// events sent straight to a widget.

#include <QPoint>
#include <Qt>

class QWidget;

namespace kestrel::test {

// Fails the running test unless the application is there.
void RequireQtApplication();

// Positions in the widget's coordinates.
void MousePress(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void MouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton);
void MouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void MouseDoubleClick(QWidget* widget, QPoint pos);

}  // namespace kestrel::test
