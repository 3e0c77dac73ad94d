// What the window adds to the verify panel: its button, menu entry and key, and the
// drop and start argument that open a folder or a file in it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QSettings>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tests/support/gui_test_support.h"
#include "tools/database/preview_dialog_panel.h"
#include "tools/database/verify_panel.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;

class VerifyWindowTest : public test::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    form->dialogs.message = [this](const QString& text) { messages << text; };
  }
  QStringList messages;
  VerifyPanel& verify() const { return PanelOf<VerifyPanel>(); }

  void Drop(const fs::path& path, QWidget* on) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    const QPoint at = on->mapTo(form.get(), on->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
  }
};

TEST_F(VerifyWindowTest, TheButtonMenuAndKeyOpenItOnlyWhileTheListIsEnabled) {
  test::WriteBytes(dir / "a.nes", test::RomBytes(test::MakeHeader(1, 1, 0)));
  Open(dir.path());
  EXPECT_EQ(win().VerifyButton->geometry(), QRect(248, 2, 23, 22));
  // The window's tool panels, the verify panel among them; the patch panel and "Make
  // ROM from chip images…" have no box.
  EXPECT_EQ(form->panels().size(), 9u);
  EXPECT_EQ(win().Verifyfolder1->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
  QTest::keyClick(win().ListBox1, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(verify().box()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !verify().verifying(); }, 20000));
  EXPECT_FALSE(win().VerifyButton->isEnabled());  // DisableMainControls
  EXPECT_FALSE(win().ListPanel->isEnabled());
  Escape();
  EXPECT_FALSE(verify().box()->isVisible());
  // With another panel open the key does nothing.
  win().SortButton->click();
  win().Verifyfolder1->trigger();
  EXPECT_FALSE(verify().box()->isVisible());
  Escape();
  win().VerifyButton->click();
  EXPECT_TRUE(verify().box()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !verify().verifying(); }, 20000));
  Escape();
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  // No database here: the panel says so instead of checking.
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.front().startsWith(QStringLiteral("No database in use")));
}

// Keys only: Ctrl+D opens and checks, the arrows move in the grid, Alt+X fixes the row
// and Enter takes the dialog's OK, Esc closes.
TEST_F(VerifyWindowTest, WorksWithoutAMouse) {
  const test::Header good = test::MakeHeader(8, 1, 0x13);
  const Bytes a = test::RomBytes(good, 0, 0x11, 0x51);
  Bytes b = test::RomBytes(good, 0, 0x12, 0x52);
  b[6] = 0x12;  // horizontal, where the database says vertical
  test::WriteBytes(dir / "a.nes", a);
  test::WriteBytes(dir / "b.nes", b);
  test::WriteBytes(dir / "c.nes", test::RomBytes(good, 0, 0x13, 0x53));
  const std::string board = "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                            "<pad h=\"1\" v=\"0\" />\n";
  const fs::path db = dir / "db" / "NstDatabase.xml";
  fs::create_directory(dir / "db");
  Bytes fixed = b;
  fixed[6] = 0x13;
  test::WriteText(db, test::NstXml(test::NstGame(test::PrgChrOf(a), "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"", board) +
                                   test::NstGame(test::PrgChrOf(b), "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"", board)));
  setenv("KESTREL_DATABASES", db.c_str(), 1);
  Open(dir.path());
  QTest::keyClick(win().ListBox1, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(verify().box()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !verify().verifying(); }, 20000));
  auto* grid = verify().box()->findChild<QTableView*>(QStringLiteral("VerifyGrid"));
  ASSERT_EQ(QApplication::focusWidget(), grid);
  // Rows by name: a, b, c. Down to the first row, then the second.
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(grid->selectionModel()->selectedRows().front().data().toString(), QStringLiteral("b.nes"));
  int shown = 0;
  verify().preview_hook = [&shown](PreviewDialog& dialog) {
    ++shown;
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Return); });
    return dialog.exec() == QDialog::Accepted;
  };
  auto* fix = verify().box()->findChild<QPushButton*>(QStringLiteral("VerifyFixButton"));
  ASSERT_TRUE(fix->isEnabled());
  // A mnemonic clicks as a press and a release a moment later.
  QTest::keyClick(grid, Qt::Key_X, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown == 1 && grid->model()->index(1, 1).data().toString() == QStringLiteral("ok"); }, 20000));
  EXPECT_EQ(test::ReadBytes(dir / "b.nes"), fixed);
  EXPECT_EQ(test::ReadBytes(dir / "a.nes"), a);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
  // The window active again (a window manager's work; offscreen has none), the focus is
  // back in the grid, where Esc closes the panel.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 20000));
  QTest::keyClick(grid, Qt::Key_Escape);
  EXPECT_FALSE(verify().box()->isVisible());
  setenv("KESTREL_DATABASES", "", 1);
}

TEST_F(VerifyWindowTest, AFolderDroppedOpensAFileOpensItsFolderWithItSelected) {
  fs::create_directory(dir / "sub");
  test::WriteBytes(dir / "sub" / "a.nes", test::RomBytes(test::MakeHeader(1, 1, 0)));
  test::WriteBytes(dir / "sub" / "b.nes", test::RomBytes(test::MakeHeader(2, 1, 0)));
  Open(dir.path());
  Drop(dir / "sub", win().ListBox1);
  EXPECT_EQ(form->CurrentFolder(), dir / "sub");
  Open(dir.path());
  Drop(dir / "sub" / "b.nes", win().ListBox1);
  EXPECT_EQ(form->CurrentFolder(), dir / "sub");
  EXPECT_EQ(SelectedRow(), QStringLiteral("b"));
  // The start argument does the same.
  Open(dir.path());
  form->OpenPath(dir / "sub" / "a.nes");
  EXPECT_EQ(form->CurrentFolder(), dir / "sub");
  EXPECT_EQ(SelectedRow(), QStringLiteral("a"));
  EXPECT_THROW(form->OpenPath(dir / "none"), IoError);

  // A database dropped on the open verify panel is its; the list stays where it is.
  unsetenv("KESTREL_DATABASES");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
  QSettings().clear();
  test::WriteText(dir / "games.dat", test::DatXml(test::DatGame("One", test::AfterHeaderOf(test::RomBytes(test::MakeHeader(1, 1, 0))))));
  win().VerifyButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !verify().verifying(); }, 20000));
  Drop(dir / "games.dat", verify().box());
  EXPECT_EQ(verify().databases().back(), dir / "games.dat");
  Drop(dir.path(), verify().box());  // a folder while a panel is open: nothing
  EXPECT_EQ(form->CurrentFolder(), dir / "sub");
  Escape();
  setenv("KESTREL_DATABASES", "", 1);
}

}  // namespace
}  // namespace kestrel
