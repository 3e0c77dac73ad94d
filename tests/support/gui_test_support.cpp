#include "tests/support/gui_test_support.h"

#include <QApplication>
#include <QTest>

#include "app/tool_panels.h"
#include "browser/list_view_widgets.h"
#include "tests/support/qt_support.h"

namespace kestrel::test {

void FormTest::SetUp() {
  RequireQtApplication();
  start_folder_ = std::filesystem::current_path();
  form = std::make_unique<TForm1>(MakeToolPanels);
  form->error_sink = [this](const QString& message) { errors << message; };
  // A message box would wait for a click: its text is kept instead.
  form->dialogs.message = [this](const QString& text) { window_messages << text; };
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void FormTest::TearDown() {
  controls_.reset();
  form.reset();
  // The window moved the process into folders that go with the test.
  std::filesystem::current_path(start_folder_);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

const MainControls& FormTest::win() const {
  // A window made after the last look may stand where the old one stood: the guard
  // tells them apart.
  if (!controls_ || controls_of_ != form.get()) {
    controls_ = std::make_unique<MainControls>(*form);
    controls_of_ = form.get();
  }
  return *controls_;
}

void FormTest::Open(const std::filesystem::path& folder) {
  form->SetCurrentFolder(folder);
  form->ShowCurrentFolder();
  win().ListBox1->setCurrentRow(-1);
  form->RunListing(false);
}

QStringList FormTest::Rows() const {
  QStringList rows;
  for (int i = 0; i < win().ListBox1->count(); ++i) rows << win().ListBox1->RowText(i);
  return rows;
}

QString FormTest::SelectedRow() const {
  return win().ListBox1->RowText(win().ListBox1->currentRow());
}

void FormTest::Select(const QString& name) {
  const int row = static_cast<int>(Rows().indexOf(name));
  ASSERT_GE(row, 0) << name.toStdString();
  const QRect rect = win().ListBox1->RowRect(row);
  QTest::mouseClick(win().ListBox1->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_EQ(SelectedRow(), name);
}

void FormTest::Key(int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(win().ListBox1, static_cast<Qt::Key>(key), modifiers);
}

void FormTest::Escape() {
  QWidget* target = QApplication::focusWidget();
  // Focus may be nowhere or in another window; the key then goes to the form itself.
  if (!target || target->window() != form.get()) target = form.get();
  QTest::keyClick(target, Qt::Key_Escape);
}

}  // namespace kestrel::test
