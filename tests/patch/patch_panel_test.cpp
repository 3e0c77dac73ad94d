// "Apply patch…" of the list's context menu, and a patch dropped on a ROM's row, in the
// window offscreen: the patched ROM beside the original, its row selected, what it is
// told; a refusal writes nothing.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "tests/database/db_fixtures.h"
#include "tests/support/gui_test_support.h"
#include "tools/patch/patch_create.h"
#include "tools/patch/patch_panel.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// Drives the patch panel through the real window on a temporary folder with two ROMs and a BPS
// patch made for one of them. SetUp puts handlers in place of the file dialog and the message box,
// so no test waits for a user; what the window would say lands in message. A test then starts an
// apply through the menu entry or a drop, waits for the panel to finish, and compares the files on
// disk, the selected row and the text with what it expects.
class PatchPanelTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    original = MakeRom(MakeHeader(2, 1), 0x10, 0x80);
    modified = original;
    // The first change is at byte 100, past the 16-byte header, so both files share one header and
    // a patch of the data after it can carry the whole difference. XOR with a nonzero value
    // changes each byte it touches.
    for (std::size_t i = 100; i < modified.size(); i += 2000) modified[i] ^= 0x42;
    WriteBytes(dir / "Game.nes", original);
    WriteBytes(dir / "Other.nes", MakeRom(MakeHeader(2, 1), 0x30, 0x90));
    fs::create_directory(dir / "patches");
    WriteBytes(dir / "patches" / "mod.nes", modified);
    // A patch made for the data after the header.
    patch::CreateOptions options;
    options.headerless = true;
    patch::CreatePatchFile(dir / "Game.nes", dir / "patches" / "mod.nes",
                           dir / "patches" / "hack.bps", options);
    // From here the modified bytes exist only in the member and, as a difference, in the patch, so
    // a result equal to them has to come from applying it.
    fs::remove(dir / "patches" / "mod.nes");
    form->dialogs.open_file = [this](QFileDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Apply patch"));
      return QString::fromStdString((dir / "patches" / "hack.bps").string());
    };
    form->dialogs.message = [this](const QString& text) { message = text; };
    Open(dir.path());
  }

  QAction* Entry() const { return form->findChild<QAction*>(QStringLiteral("ApplyPatch1")); }
  // Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
  // calling test goes on.
  void ApplyTo(const QString& row) {
    Select(row);
    ASSERT_NE(Entry(), nullptr);
    Entry()->trigger();
    // The wait runs the event loop, so work that outlives trigger() can finish, for up to 20
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PanelOf<PatchPanel>().applying(); }, 20000));
  }

  // `file` dropped on the list row named `row`.
  void DropOnRow(const fs::path& file, const QString& row) {
    auto* list = win().ListBox1;
    int index = 0;
    while (index < list->count() && list->RowText(index) != row) ++index;
    // Without a match index has reached count(), and the test stops here before asking for the
    // rectangle of a row that isn't there.
    ASSERT_LT(index, list->count()) << row.toStdString();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // RowRect is in viewport coordinates while the events go to the form, so the point is mapped
    // before use.
    const QPoint at = list->viewport()->mapTo(form.get(), list->RowRect(index).center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after delivery, so data on the stack outlives both events. An apply it
    // starts may still be running, and the caller has to wait.
    QApplication::sendEvent(form.get(), &drop);
  }

  Bytes original, modified;
  QString message;
};

TEST_F(PatchPanelTest, TheMenuEntryWritesThePatchedRomBesideItSelectsItAndSaysWhatItIs) {
  const fs::path dbs = dir / "patches" / "db.dat";
  // The entry describes the patched data without its header, so the name is found only if the
  // result is looked up that way.
  WriteText(dbs, DatXml(DatGame("Game (T-En) (USA)", AfterHeaderOf(modified))));
  setenv("KESTREL_DATABASES", dbs.c_str(), 1);
  ApplyTo(QStringLiteral("Game"));
  setenv("KESTREL_DATABASES", "", 1);  // none, as the other window tests have it
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  // Compared inside EXPECT_TRUE so that a failure doesn't print both ROMs byte by byte.
  EXPECT_TRUE(ReadBytes(dir / "Game (patched).nes") == modified);
  EXPECT_TRUE(ReadBytes(dir / "Game.nes") == original);
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game (patched)"));
  EXPECT_TRUE(message.contains(
      QStringLiteral("BPS applied to the data after the header (the header kept)")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("patched: Game (T-En) (USA) (db.dat)")))
      << message.toStdString();
}

TEST_F(PatchPanelTest, AnIpsDroppedOnARomRowIsAppliedBesideItAndTheResultSelected) {
  WriteBytes(dir / "patches" / "mod.nes", modified);
  patch::CreatePatchFile(dir / "Game.nes", dir / "patches" / "mod.nes", dir / "patches" / "hack.ips", {});
  fs::remove(dir / "patches" / "mod.nes");
  Open(dir.path());
  DropOnRow(dir / "patches" / "hack.ips", QStringLiteral("Game"));
  // applying() is also false before the work begins, so the wait needs the message as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !PanelOf<PatchPanel>().applying() && !message.isEmpty(); }, 20000));
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(ReadBytes(dir / "Game (patched).nes") == modified);
  EXPECT_TRUE(ReadBytes(dir / "Game.nes") == original);
  // The patch lies in the patches folder; staying here shows the drop was not taken as opening
  // that file's folder.
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game (patched)"));
  EXPECT_TRUE(message.startsWith(QStringLiteral("Game (patched).nes: IPS applied"))) << message.toStdString();

  // On a row that is no ROM the patch is a file like any other: its folder opens.
  message.clear();
  DropOnRow(dir / "patches" / "hack.ips", QStringLiteral("patches"));
  EXPECT_EQ(form->CurrentFolder(), dir / "patches");
  EXPECT_TRUE(message.isEmpty());
}

TEST_F(PatchPanelTest, APatchForAnotherRomIsRefusedAndNothingIsWritten) {
  const auto before = Snapshot(dir.path());
  // Other.nes has the same header arguments as Game.nes but other contents, so it is the source
  // CRC32 in the BPS patch that tells them apart.
  ApplyTo(QStringLiteral("Other"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("the patch was made for another ROM")))
      << errors[0].toStdString();
  EXPECT_EQ(Snapshot(dir.path()), before);
  EXPECT_TRUE(message.isEmpty());
  errors.clear();  // the one expected
}

}  // namespace
}  // namespace kestrel::test
