/*
 * Gives GUI tests a live window to drive. An environment registered during static initialization
 * makes the QApplication before the first test; SetUp then builds a new form for each test, and
 * TearDown destroys it before the application goes. A test lists a folder with Open, acts through
 * Select, Key, Escape or the mouse helpers, and reads the list back. Messages the form reports
 * gather in `errors`, and any still there at the end fail the test, so a test that expects an
 * error must clear it.
 */
#include "tests/support/gui_test_support.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>

#include "app/tool_panels.h"
#include "browser/list_view_widgets.h"
#include "shell/look.h"

namespace kestrel::test {
namespace {

// One application for the whole test program, made before the first test runs.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of SetUp.
    static int argc = 1;
    static char name[] = "shell_gui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ApplyLook(*app_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Initializing this variable is what registers the environment; GoogleTest owns the object and
// deletes it.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void Send(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
  const QPointF local(pos);
  const QPointF global(widget->mapToGlobal(pos));
  QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace

void FormTest::SetUp() {
  start_folder_ = std::filesystem::current_path();
  form = std::make_unique<TForm1>(MakeToolPanels);
  form->error_sink = [this](const QString& message) { errors << message; };
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void FormTest::TearDown() {
  // The form goes first, while the folder it lists and the `errors` its sink writes to still
  // exist.
  form.reset();
  // The window moved the process into folders that go with the test.
  std::filesystem::current_path(start_folder_);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

void FormTest::Open(const std::filesystem::path& folder) {
  form->SetCurrentFolder(folder);
  form->ShowCurrentFolder();
  form->ListBox1->setCurrentRow(-1);
  form->RunListing(false);
}

QStringList FormTest::Rows() const {
  QStringList rows;
  for (int i = 0; i < form->ListBox1->count(); ++i) rows << form->ListBox1->item(i)->text();
  return rows;
}

QString FormTest::SelectedRow() const {
  const auto* item = form->ListBox1->currentItem();
  return item ? item->text() : QString();
}

// Clicks the viewport because visualItemRect gives viewport coordinates. With duplicate names the
// first row is taken. The last assertion catches a click that did not land on the row, for
// instance one scrolled out of sight.
void FormTest::Select(const QString& name) {
  const int row = static_cast<int>(Rows().indexOf(name));
  ASSERT_GE(row, 0) << name.toStdString();
  const QRect rect = form->ListBox1->visualItemRect(form->ListBox1->item(row));
  QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_EQ(SelectedRow(), name);
}

void FormTest::Key(int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(form->ListBox1, static_cast<Qt::Key>(key), modifiers);
}

void FormTest::Escape() {
  QWidget* target = QApplication::focusWidget();
  // Focus may be nowhere or in another window; the key then goes to the form itself.
  if (!target || target->window() != form.get()) target = form.get();
  QTest::keyClick(target, Qt::Key_Escape);
}

void MousePress(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  Send(widget, QEvent::MouseButtonPress, pos, button, button);
}

void MouseMove(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
  Send(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

void MouseRelease(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  Send(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// Follows Qt's own order, in which the double-click event stands in for the second press.
void MouseDoubleClick(QWidget* widget, QPoint pos) {
  MousePress(widget, pos);
  MouseRelease(widget, pos);
  Send(widget, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
  MouseRelease(widget, pos);
}

int TextInk(QWidget* widget, const QRect& rect, const std::function<void()>& show,
            const std::function<void()>& hide) {
  show();
  const QImage shown = widget->grab().toImage();
  hide();
  const QImage hidden = widget->grab().toImage();
  // Clipping keeps pixel() in range: columns 90 to 109 of a widget 100 wide count as 90 to 99.
  // `show` and `hide` must leave the widget's size alone, since both images are read at the same
  // positions.
  const QRect inside = rect.intersected(shown.rect());
  int ink = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      ink += shown.pixel(x, y) != hidden.pixel(x, y) ? 1 : 0;
  return ink;
}

}  // namespace kestrel::test
