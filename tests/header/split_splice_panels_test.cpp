// The split panel and the splice, reached from the toolbar, Enter and the context menu,
// driven in the main window offscreen.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "browser/list_view_widgets.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"
#include "core/chip_image.h"
#include "tools/header/split.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

using ByteList = std::vector<std::uint8_t>;

ByteList Repeat(const ByteList& data, int n) {
  ByteList out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), data.begin(), data.end());
  return out;
}

ByteList Slice(const ByteList& data, std::size_t offset, std::size_t size) {
  return ByteList(data.begin() + static_cast<std::ptrdiff_t>(offset),
                  data.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// dir: Game.nes (32 KB PRG, 8 KB CHR), Ram.nes (48 KB PRG, CHR RAM), Zero.nes (no PRG)
class SplitPanelTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    game = MakeRom(MakeHeader(2, 1));
    WriteBytes(dir / "Game.nes", game);
    WriteRom(dir / "Ram.nes", MakeHeader(3, 0));
    WriteRom(dir / "Zero.nes", MakeHeader(0, 1));
    Open(dir.path());
  }

  // Moves a chip list by `steps` rows with the arrow keys, as the user does.
  static void Step(QComboBox* chips, int steps) {
    chips->setFocus();
    for (int i = 0; i < std::abs(steps); ++i)
      QTest::keyClick(chips, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
  }

  // The split panel's controls, found by their layout names.
  QComboBox* PRT() const { return Child<QComboBox>(split().box(), "PRT"); }
  QComboBox* CRT() const { return Child<QComboBox>(split().box(), "CRT"); }
  QLabel* Label22() const { return Child<QLabel>(split().box(), "Label22"); }
  QLabel* Label23() const { return Child<QLabel>(split().box(), "Label23"); }
  QCheckBox* CheckBox6() const { return Child<QCheckBox>(split().box(), "CheckBox6"); }
  QLabel* separatehLabel() const { return Child<QLabel>(split().box(), "separatehLabel"); }
  QPushButton* SplitBoxButton() const {
    return Child<QPushButton>(split().box(), "SplitBoxButton");
  }

  ByteList game;
};

TEST_F(SplitPanelTest, EnterOnARomSplitsItForALargerChipWithTheHeaderImage) {
  Select(QStringLiteral("Game"));
  Key(Qt::Key_Return);
  ASSERT_TRUE(split().SplitBox->isVisible());
  EXPECT_FALSE(win().ListPanel->isEnabled());
  EXPECT_EQ(PRT()->currentText(), QStringLiteral("256kBit [27xx256]"));
  EXPECT_EQ(CRT()->currentText(), QStringLiteral("64kBit [27xx64]"));
  EXPECT_TRUE(CRT()->isEnabled());
  EXPECT_EQ(Label22()->text(), QStringLiteral("x1"));
  EXPECT_EQ(Label23()->text(), QStringLiteral("x1"));
  EXPECT_EQ(SplitBoxButton()->text(), QStringLiteral("&Split"));
  EXPECT_FALSE(CheckBox6()->isChecked());

  Step(PRT(), 2);
  EXPECT_EQ(PRT()->currentText(), QStringLiteral("1MBit [27xx010]"));
  EXPECT_EQ(Label22()->text(), QStringLiteral("x4"));
  Step(PRT(), -3);  // to the 16 KB chip, which cannot take 32 KB: back to the fitted one
  EXPECT_EQ(PRT()->currentText(), QStringLiteral("256kBit [27xx256]"));
  EXPECT_EQ(Label22()->text(), QStringLiteral("x1"));
  Step(PRT(), 2);
  Step(CRT(), 1);
  EXPECT_EQ(Label23()->text(), QStringLiteral("x2"));
  Step(CRT(), -1);
  EXPECT_EQ(Label23()->text(), QStringLiteral("x1"));
  QTest::mouseClick(separatehLabel(), Qt::LeftButton);
  EXPECT_TRUE(CheckBox6()->isChecked());

  QTest::mouseClick(SplitBoxButton(), Qt::LeftButton);
  EXPECT_EQ(ReadBytes(dir / "Game.hdr.bin"), Slice(game, 0, 16));
  EXPECT_EQ(ReadBytes(dir / "Game.x4.prg.bin"), Repeat(Slice(game, 16, 32768), 4));
  EXPECT_EQ(ReadBytes(dir / "Game.chr.bin"), Slice(game, 16 + 32768, 8192));
  EXPECT_EQ(ReadBytes(dir / "Game.nes"), game);
  // The listing ran in full: the panel is gone and the images are listed.
  EXPECT_FALSE(split().SplitBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  for (const char* row : {"Game.hdr", "Game.x4.prg", "Game.chr"})
    EXPECT_TRUE(Rows().contains(QLatin1String(row))) << row;
  // The window says what it wrote, with the sums a programmer shows of each image.
  std::string said = "Images written (size, CRC32, SUM32):";
  for (const char* image : {"Game.hdr.bin", "Game.x4.prg.bin", "Game.chr.bin"})
    said += "\n" + SumsLine(image, SumFile(dir / image));
  EXPECT_EQ(window_messages, QStringList{QString::fromStdString(said)});
  EXPECT_NE(said.find("Game.chr.bin  8192  "), std::string::npos);

  // Opened again: the fitted chips and x1, the header option as it was left.
  Select(QStringLiteral("Game"));
  QTest::mouseClick(win().SplitButton, Qt::LeftButton);
  ASSERT_TRUE(split().SplitBox->isVisible());
  EXPECT_EQ(PRT()->currentText(), QStringLiteral("256kBit [27xx256]"));
  EXPECT_EQ(Label22()->text(), QStringLiteral("x1"));
  EXPECT_TRUE(CheckBox6()->isChecked());
  QTest::mouseClick(separatehLabel(), Qt::LeftButton);
  EXPECT_FALSE(CheckBox6()->isChecked());
}

TEST_F(SplitPanelTest, AGameWithChrRamGivesAPrgImageOnly) {
  Select(QStringLiteral("Ram"));
  QTest::mouseClick(win().SplitButton, Qt::LeftButton);
  ASSERT_TRUE(split().SplitBox->isVisible());
  EXPECT_EQ(PRT()->currentText(), QStringLiteral("512kBit [27xx512]"));
  EXPECT_EQ(Label23()->text(), QStringLiteral("ram"));
  EXPECT_FALSE(CRT()->isEnabled());
  Step(PRT(), 1);
  EXPECT_EQ(Label22()->text(), QStringLiteral("x2"));
  EXPECT_EQ(CRT()->currentIndex(), -1);
  EXPECT_EQ(CRT()->placeholderText(), QStringLiteral("Static RAM 64kBit"));
  Step(PRT(), 1);
  EXPECT_EQ(Label22()->text(), QStringLiteral("x5"));  // 256 KB / 48 KB, no padding
  QTest::mouseClick(SplitBoxButton(), Qt::LeftButton);
  const ByteList rom = ReadBytes(dir / "Ram.nes");
  EXPECT_EQ(ReadBytes(dir / "Ram.x5.prg.bin"), Repeat(Slice(rom, 16, 49152), 5));
  EXPECT_FALSE(fs::exists(dir / "Ram.hdr.bin"));
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".chr"), std::string::npos);

  // A CHR game opened afterwards shows its CHR chip again.
  Select(QStringLiteral("Game"));
  QTest::mouseClick(win().SplitButton, Qt::LeftButton);
  EXPECT_EQ(CRT()->currentText(), QStringLiteral("64kBit [27xx64]"));
  EXPECT_TRUE(CRT()->isEnabled());
}

TEST_F(SplitPanelTest, AHeaderWithoutPrgDataIsRefusedAndThePanelStaysClosed) {
  Select(QStringLiteral("Zero"));
  Key(Qt::Key_Return);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.front(), QLatin1String(kNoPrgToSplit));
  errors.clear();
  EXPECT_FALSE(split().SplitBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
}

// A .nes whose header cannot be read has no PRG to split either, however it is asked.
TEST_F(SplitPanelTest, AnUnreadableHeaderHasNothingToSplit) {
  WriteBytes(dir / "Empty.nes", {});
  WriteBytes(dir / "Short.nes", ByteList{'N', 'E', 'S', 0x1A, 2});
  Open(dir.path());
  for (const char* name : {"Empty", "Short"}) {
    SCOPED_TRACE(name);
    for (int way = 0; way < 3; ++way) {
      Select(QString::fromLatin1(name));
      if (way == 0) Key(Qt::Key_Return);
      if (way == 1) QTest::mouseDClick(win().ListBox1->viewport(), Qt::LeftButton, {},
                                       win().ListBox1->RowRect(win().ListBox1->currentRow()).center());
      if (way == 2) win().Split1->trigger();
      ASSERT_EQ(errors.size(), 1) << way;
      EXPECT_EQ(errors.front(), QLatin1String(kNoPrgToSplit)) << way;
      errors.clear();
      EXPECT_FALSE(split().SplitBox->isVisible());
    }
  }
}

// dir also holds the pieces of a split Game, whose Game.nes has 100 bytes past its data
// (`game` holds them now), so the split wrote Game.misc.bin too.
class SplicePanelTest : public SplitPanelTest {
 protected:
  void SetUp() override {
    SplitPanelTest::SetUp();
    game.insert(game.end(), 100, 0xEE);
    WriteBytes(dir / "Game.nes", game);
    Select(QStringLiteral("Game"));
    form->SplitButtonClick();
    CheckBox6()->setChecked(true);
    split().SplitBoxButtonClick();
    ASSERT_TRUE(fs::exists(dir / "Game.hdr.bin"));
    EXPECT_EQ(ReadBytes(dir / "Game.misc.bin"), ByteList(100, 0xEE));
    // A second set without CHR, its names in another case.
    const auto lone_header = MakeHeader(1, 0);
    WriteBytes(dir / "Lone.HDR.bin", ByteList(lone_header.begin(), lone_header.end()));
    WriteBytes(dir / "LONE.prg.BIN", ByteList(16384 + 1000, 7));
    Open(dir.path());
  }
};

TEST_F(SplicePanelTest, SpliceButtonJoinsThePiecesIntoTheRom) {
  Select(QStringLiteral("Game.hdr"));
  ASSERT_TRUE(win().SpliceButton->isEnabled());
  QTest::mouseClick(win().SpliceButton, Qt::LeftButton);
  EXPECT_EQ(ReadBytes(dir / "Game.nes"), game);  // header, PRG, CHR and the bytes after
  EXPECT_TRUE(win().ListPanel->isEnabled());

  // Without its misc image the pieces still splice, into the ROM less those bytes.
  fs::remove(dir / "Game.misc.bin");
  Open(dir.path());
  Select(QStringLiteral("Game.hdr"));
  ASSERT_TRUE(win().SpliceButton->isEnabled());
  QTest::mouseClick(win().SpliceButton, Qt::LeftButton);
  EXPECT_EQ(ReadBytes(dir / "Game.nes"), Slice(game, 0, game.size() - 100));

  Select(QStringLiteral("Lone.HDR"));
  ASSERT_TRUE(win().SpliceButton->isEnabled());
  QTest::mouseClick(win().SpliceButton, Qt::LeftButton);
  const auto lone_header = MakeHeader(1, 0);
  ByteList lone(lone_header.begin(), lone_header.end());
  lone.insert(lone.end(), 16384 + 1000, 7);  // a piece larger than its data is kept whole
  EXPECT_EQ(ReadBytes(dir / "Lone.nes"), lone);
  EXPECT_TRUE(Rows().contains(QStringLiteral("Lone")));  // listed afterwards
}

// A PRG split over two chips (split --chips) splices from its pieces, as kestrel-cli does.
TEST_F(SplicePanelTest, ASetOfPiecesSplicesInOrder) {
  const auto header = MakeHeader(2, 1);
  WriteBytes(dir / "Set.hdr.bin", ByteList(header.begin(), header.end()));
  WriteBytes(dir / "Set.1of2.prg.bin", ByteList(16384, 1));
  WriteBytes(dir / "set.2OF2.prg.bin", ByteList(16384, 2));
  WriteBytes(dir / "Set.chr.bin", ByteList(8192, 3));
  Open(dir.path());
  Select(QStringLiteral("Set.hdr"));
  ASSERT_TRUE(win().SpliceButton->isEnabled());
  QTest::mouseClick(win().SpliceButton, Qt::LeftButton);
  ByteList set(header.begin(), header.end());
  set.insert(set.end(), 16384, 1);
  set.insert(set.end(), 16384, 2);
  set.insert(set.end(), 8192, 3);
  EXPECT_EQ(ReadBytes(dir / "Set.nes"), set);
  EXPECT_TRUE(Rows().contains(QStringLiteral("Set")));
  // A piece missing: nothing to splice.
  fs::remove(dir / "set.2OF2.prg.bin");
  Open(dir.path());
  Select(QStringLiteral("Set.hdr"));
  EXPECT_FALSE(win().SpliceButton->isEnabled());
}

TEST_F(SplicePanelTest, EnterOnAHeaderImageSplices) {
  fs::remove(dir / "Game.nes");
  Open(dir.path());
  Select(QStringLiteral("Game.hdr"));
  Key(Qt::Key_Return);
  EXPECT_EQ(ReadBytes(dir / "Game.nes"), game);
  EXPECT_TRUE(Rows().contains(QStringLiteral("Game")));
  // Without its PRG piece, Enter does nothing.
  fs::remove(dir / "Game.nes");
  fs::remove(dir / "Game.prg.bin");
  Open(dir.path());
  Select(QStringLiteral("Game.hdr"));
  EXPECT_FALSE(win().SpliceButton->isEnabled());
  Key(Qt::Key_Return);
  EXPECT_FALSE(fs::exists(dir / "Game.nes"));
}

TEST_F(SplicePanelTest, ContextMenuEntriesSplitAndSplice) {
  const auto right_click = [this](const QString& name) {
    const int row = static_cast<int>(Rows().indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    const QRect rect = win().ListBox1->RowRect(row);
    MousePress(win().ListBox1->viewport(), rect.center(), Qt::RightButton);
    MouseRelease(win().ListBox1->viewport(), rect.center(), Qt::RightButton);
    form->PopupMenu1Popup();
  };
  right_click(QStringLiteral("Ram"));
  ASSERT_TRUE(win().Split1->isEnabled());
  EXPECT_FALSE(win().Splice1->isEnabled());
  win().Split1->trigger();
  EXPECT_TRUE(split().SplitBox->isVisible());
  QTest::mouseClick(split().SplitBoxCloseButton, Qt::LeftButton);
  EXPECT_FALSE(split().SplitBox->isVisible());

  fs::remove(dir / "Game.nes");
  win().Refresh1->trigger();
  right_click(QStringLiteral("Game.hdr"));
  ASSERT_TRUE(win().Splice1->isEnabled());
  EXPECT_FALSE(win().Split1->isEnabled());
  win().Splice1->trigger();
  EXPECT_EQ(ReadBytes(dir / "Game.nes"), game);
}

}  // namespace
}  // namespace kestrel::test
