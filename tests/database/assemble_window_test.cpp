// "Make ROM from chip images…" of the list's context menu, in the window offscreen: the
// row is the PRG image, the file dialog gives the CHR image or none, a known game is
// written with the header its database implies, an unknown one with the header its
// dialog gives; the ROM is selected and what it is told.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/database/db_fixtures.h"
#include "tests/support/gui_test_support.h"
#include "tools/database/assemble_header_panel.h"
#include "tools/database/assemble_panel.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

class AssembleWindowTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    rom = RomBytes(MakeHeader(2, 1, 0x01), 0, 0x24, 0xA4);
    const Bytes prg(rom.begin() + 16, rom.begin() + 16 + 32768);
    WriteBytes(dir / "u1.bin", Repeated(prg, 2));  // read on a 27C512
    WriteBytes(dir / "u2.bin", Bytes(rom.begin() + 16 + 32768, rom.end()));
    Bytes odd(32768, 0x5B);
    std::fill_n(odd.begin(), 16384, 0x5A);
    WriteBytes(dir / "odd.bin", odd);
    WriteBytes(dir / "Game.nes", rom);
    fs::create_directory(dir / "db");
    WriteText(dir / "db" / "nes.hsi", HsiXml(HsiHash(AfterHeaderOf(rom), "Chip Game (U)", "", "0 1 2 1")));
    form->dialogs.open_file = [this](QFileDialog& dialog) {
      EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("CHR image"))) << dialog.windowTitle().toStdString();
      return chr;
    };
    Open(dir.path());
  }
  void TearDown() override {
    setenv("KESTREL_DATABASES", "", 1);  // none, as the other window tests have it
    FormTest::TearDown();
  }

  AssemblePanel& panel() const { return PanelOf<AssemblePanel>(); }
  QAction* Entry() const { return form->findChild<QAction*>(QStringLiteral("MakeRom1")); }
  // The entry as the context menu offers it on `row`, and what it did.
  void MakeFrom(const QString& row) {
    Select(row);
    form->PopupMenu1Popup();
    ASSERT_NE(Entry(), nullptr);
    ASSERT_TRUE(Entry()->isEnabled());
    Entry()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel().making(); }, 20000));
  }

  Bytes rom;
  QString chr;  // the file dialog's answer
};

TEST_F(AssembleWindowTest, AKnownGameIsWrittenWithItsHeaderSelectedAndTold) {
  setenv("KESTREL_DATABASES", (dir / "db" / "nes.hsi").c_str(), 1);
  Select(QStringLiteral("Game"));
  form->PopupMenu1Popup();
  EXPECT_FALSE(Entry()->isEnabled());  // a .nes row is no chip image
  chr = QString::fromStdString((dir / "u2.bin").string());
  panel().header_hook = [](AssembleHeaderDialog&) {
    ADD_FAILURE() << "a known game needs no header asked";
    return false;
  };
  MakeFrom(QStringLiteral("u1"));
  EXPECT_EQ(ReadBytes(dir / "Chip Game (U).nes"), rom);
  EXPECT_EQ(SelectedRow(), QStringLiteral("Chip Game (U)"));
  ASSERT_EQ(window_messages.size(), 1);
  const QString& said = window_messages.front();
  EXPECT_TRUE(said.contains(QStringLiteral("u1.bin: 2 copies of 32768 bytes: trimmed to one"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Chip Game (U).nes: header from nes.hsi: Chip Game (U)"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Chip Game (U).nes: Chip Game (U) (nes.hsi): ok"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("Chip Game (U).nes  40976  "))) << said.toStdString();
}

// No database at all: the game is unknown and its header is asked, not refused.
TEST_F(AssembleWindowTest, AnUnknownGameGetsTheHeaderItsDialogGives) {
  chr = QString();  // Cancel: no CHR image
  int asked = 0;
  panel().header_hook = [&](AssembleHeaderDialog& dialog) {
    ++asked;
    EXPECT_TRUE(dialog.Caption().contains(QStringLiteral("No database knows odd.bin"))) << dialog.Caption().toStdString();
    dialog.mapper_box()->setValue(4);
    dialog.mirroring_box()->setCurrentIndex(1);  // Vertical
    dialog.battery_box()->setChecked(true);
    return true;
  };
  MakeFrom(QStringLiteral("odd"));
  // The second run, with the header given, ran after the dialog.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel().making(); }, 20000));
  EXPECT_EQ(asked, 1);
  const Bytes made = ReadBytes(dir / "odd.nes");
  ASSERT_EQ(made.size(), 16u + 32768u);
  EXPECT_EQ(made[4], 2);
  EXPECT_EQ(made[5], 0);
  EXPECT_EQ(made[6], 0x43);  // mapper 4's low nibble, battery, vertical
  EXPECT_EQ(SelectedRow(), QStringLiteral("odd"));
  ASSERT_EQ(window_messages.size(), 1);
  EXPECT_TRUE(window_messages.front().contains(
      QStringLiteral("odd.nes: header given: mapper 4, vertical mirroring, battery")))
      << window_messages.front().toStdString();
}

TEST_F(AssembleWindowTest, TheHeaderDialogCancelledWritesNothing) {
  chr = QString();
  const auto before = Snapshot(dir.path());
  panel().header_hook = [](AssembleHeaderDialog&) { return false; };
  MakeFrom(QStringLiteral("odd"));
  EXPECT_EQ(Snapshot(dir.path()), before);
  EXPECT_TRUE(window_messages.isEmpty());
}

// A refusal of the core (a blank chip) is the window's error, and nothing is written.
TEST_F(AssembleWindowTest, ABlankChipIsRefused) {
  WriteBytes(dir / "blank.bin", Bytes(65536, 0xFF));
  Open(dir.path());
  chr = QString();
  const auto before = Snapshot(dir.path());
  MakeFrom(QStringLiteral("blank"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("blank: the chip reads erased"))) << errors[0].toStdString();
  errors.clear();  // the one expected
  EXPECT_EQ(Snapshot(dir.path()), before);
}

}  // namespace
}  // namespace kestrel::test
