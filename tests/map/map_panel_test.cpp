/*
 * Drives the binary map panel on a fake host and checks its pages, scroll bar, dialogs and saved
 * picture. Most tests go through OpenMap, which writes a ROM, selects it and runs the map command,
 * and then read the page lists in map_pages, where one index stands for the same bank in each
 * list. The first page is the form's own template and outlives closing; the others are copies made
 * for each map. Dialogs are answered by functions set on the host before the click that opens
 * them. Errors gather in the host, and a test that provokes one must clear it before it ends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstdlib>

#include "shell/widgets.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_support.h"
#include "tests/support/run_cli.h"
#include "tools/map/bank_map.h"
#include "tools/map/map_panel.h"
#include "tools/map/map_picture.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using Bytes = std::vector<std::uint8_t>;

// The map panel alone, on a host without the window.
class MapPanelTest : public ::testing::Test {
 protected:
  // An error nobody expected fails the test here, even if each check in its body passed.
  void TearDown() override {
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
  }
  // The map of `rom` (written as Game.nes) opened with MapPanel 265 pixels high.
  BankMapPanel& OpenMap(const Bytes& rom) {
    // Each call overwrites the same Game.nes, and the panel returned is the one fixture member. A
    // test may therefore open several ROMs in turn and keep its first reference.
    test::WriteBytes(dir / "Game.nes", rom);
    host.Open(dir.path());
    host.Select("Game");
    // The height must be set before the command runs, because the scroll range is worked out from
    // it: three pages of 96 pixels in 265 leave 288 - 265 = 23.
    MapPanel(map)->resize(MapPanel(map)->width(), 265);
    host.Run(WindowCommand::BinaryMap);
    return map;
  }
  static QStringList Captions(const BankMapPanel& panel) {
    QStringList captions;
    for (const BankPageBox* box : panel.map_pages.boxes) captions << box->caption();
    return captions;
  }
  // The boxes' present positions, with scrolling included; map_pages.home_tops holds the
  // unscrolled ones.
  static std::vector<int> Tops(const BankMapPanel& panel) {
    std::vector<int> tops;
    for (const BankPageBox* box : panel.map_pages.boxes) tops.push_back(box->y());
    return tops;
  }
  // The panel's controls, found by their layout names.
  static QLabel* MapBoxInfoLabel(const BankMapPanel& panel) {
    return test::Child<QLabel>(panel.box(), "MapBoxInfoLabel");
  }
  static QPushButton* MapBoxSaveButton(const BankMapPanel& panel) {
    return test::Child<QPushButton>(panel.box(), "MapBoxSaveButton");
  }
  static QWidget* MapPanel(const BankMapPanel& panel) {
    return test::Child<QWidget>(panel.box(), "MapPanel");
  }
  static QScrollBar* MapScrollBar(const BankMapPanel& panel) {
    return test::Child<QScrollBar>(panel.box(), "MapScrollBar");
  }
  // The template page, which is also entry 0 of the page lists. It alone reacts to dragging.
  static BankPageBox* GroupBox0001(const BankMapPanel& panel) {
    return test::Child<BankPageBox>(panel.box(), "GroupBox0001");
  }
  // Sends one wheel event straight to the panel. A delta of 120 is one notch, negative towards the
  // user, which scrolls down. With taken false, the panel is expected to leave the event to
  // others.
  void Wheel(BankMapPanel& panel, int delta, bool taken = true) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_EQ(panel.MouseWheel(event), taken);
  }

  // The order of these three matters. The host needs no folder to be built but is destroyed before
  // it, and the map is made by the host, so it must come after it.
  test::TempDir dir;
  test::FakePanelHost host;
  BankMapPanel& map = host.Make<BankMapPanel>();
};

// The 40 KB ROM: PRG 0 and 1 (1 mostly empty), CHR 0.
Bytes FortyKb() {
  Bytes rom = test::MakeRom(MakeHeader(2, 1));
  // All of PRG 1 is 0xFF here, without a used byte, so the free total is exactly 16384 bytes or
  // 16KB. The default contents of PRG 0 and CHR 0 count as used and add nothing.
  std::fill(rom.begin() + 16400, rom.begin() + 32784, 0xFF);
  return rom;
}

// The page picture with its texts drawn in the face used: the texts sit below the map,
// whose bottom row stays complete under the free text.
TEST(BankPicture, TextsLeaveTheMapAreaAsTheBytesDrawIt) {
  // Lists the pixels of the map area that are not black, row by row. The area is 256 columns from
  // x = 10 and 64 rows from the top; the margin and the text rows are left out.
  const auto lit = [](const QImage& picture) {
    std::vector<std::pair<int, int>> pixels;
    for (int y = 0; y < 64; ++y)
      for (int x = 10; x < 266; ++x)
        if (picture.pixelColor(x, y) != QColor(0, 0, 0)) pixels.emplace_back(x, y);
    return pixels;
  };
  Bytes prg(16384, 0xFF);
  prg[64] = 0x01;
  prg[16383 - 63] = 0x01;  // the last line's first byte: under the free text
  BankPage page;
  page.free = FreeCount(prg);
  QImage picture = PaintBankPicture(page, prg);
  EXPECT_EQ(picture.size(), QSize(266, 73));
  // Exactly two pixels for two used bytes: a glyph reaching into the map area would add more.
  EXPECT_EQ(lit(picture), (std::vector<std::pair<int, int>>{{11, 63}, {265, 63}}));
  EXPECT_EQ(picture.pixelColor(11, 63), QColor(0, 255, 0));
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(66, 66, 66));
  // Text below the map: white glyphs in the offset label's and free text's cells.
  bool white = false;
  // The picture is 73 pixels high and the map takes 64, which leaves nine rows for the texts.
  for (int y = 64; y < 73; ++y)
    for (int x = 10; x < 60; ++x)
      white = white || picture.pixelColor(x, y) == QColor(255, 255, 255);
  EXPECT_TRUE(white);

  page.kind = BankKind::Chr;
  const Bytes chr(8192, 0x12);
  page.free = FreeCount(chr);
  picture = PaintBankPicture(page, chr);
  // 8192 bytes fill all 16384 pixels, so a CHR byte is drawn two pixels wide and the half-size
  // bank still spans the whole map.
  EXPECT_EQ(lit(picture).size(), 256u * 64u);
  EXPECT_EQ(picture.pixelColor(265, 63), QColor(0, 128, 255));
}

TEST_F(MapPanelTest, BuildsOnePagePerBankWithTheScrollRule) {
  BankMapPanel& panel = OpenMap(FortyKb());
  EXPECT_TRUE(panel.MapBox->isVisible());
  EXPECT_EQ(Captions(panel), (QStringList{QStringLiteral("PRG $00"), QStringLiteral("PRG $01"),
                                          QStringLiteral("CHR $00")}));
  // The first page lies one pixel down and each next one 96 further: 1, 97, 193.
  EXPECT_EQ(Tops(panel), (std::vector<int>{1, 97, 193}));
  EXPECT_EQ(panel.map_pages.home_tops, (std::vector<std::int32_t>{1, 97, 193}));
  EXPECT_EQ(panel.map_pages.last, 2);
  EXPECT_EQ(MapBoxInfoLabel(panel)->text(), QStringLiteral("2xPRG 1xCHR    free PRG:16KB CHR:0KB"));
  EXPECT_TRUE(MapScrollBar(panel)->isEnabled());
  EXPECT_EQ(MapScrollBar(panel)->maximum(), 23);
  EXPECT_TRUE(MapScrollBar(panel)->hasFocus());
  EXPECT_EQ(panel.map_pages.boxes[2]->caption_colour(), QColor(0, 128, 255));
  EXPECT_EQ(panel.map_pages.boxes[1]->caption_colour(), QColor(0, 255, 0));
  EXPECT_EQ(panel.map_pages.images[1]->picture().size(), QSize(266, 73));

  // Scrolling moves every page; the wheel moves 16 pixels within the range.
  MapScrollBar(panel)->setValue(10);
  // Each box sits at its home top less the bar's value: 1 - 10 = -9.
  EXPECT_EQ(Tops(panel), (std::vector<int>{-9, 87, 183}));
  Wheel(panel, -120);
  // 10 + 16 would be 26, so the step stops at the maximum of 23. Going back, 23 - 16 = 7, and the
  // next notch stops at 0.
  EXPECT_EQ(MapScrollBar(panel)->value(), 23);
  Wheel(panel, 120);
  EXPECT_EQ(MapScrollBar(panel)->value(), 7);
  Wheel(panel, 120);
  EXPECT_EQ(MapScrollBar(panel)->value(), 0);
  EXPECT_EQ(Tops(panel), (std::vector<int>{1, 97, 193}));

  // The template page follows a drag on its own area, within the range; a press on
  // its picture, on a copy or with the right button starts none.
  test::MousePress(GroupBox0001(panel), {300, 80});
  test::MouseMove(GroupBox0001(panel), {300, 70});
  EXPECT_EQ(MapScrollBar(panel)->value(), 10);
  EXPECT_EQ(GroupBox0001(panel)->y(), 1 - 10);
  // Mouse positions are relative to the box, which has itself moved. It now lies at -9, so y = 30
  // in the box is 21 in the panel, against 81 for the press: 60 pixels up, cut to the maximum of
  // 23.
  test::MouseMove(GroupBox0001(panel), {300, 80 - 50});  // 60 above the press point
  EXPECT_EQ(MapScrollBar(panel)->value(), 23);
  // The box is now at -22, and 23 has to be added back before y means the same place in the panel.
  // Two pixels below the press would give -2, which is cut to 0.
  test::MouseMove(GroupBox0001(panel), {300, 80 + 23 + 2});  // 2 below it
  EXPECT_EQ(MapScrollBar(panel)->value(), 0);
  test::MouseRelease(GroupBox0001(panel), {300, 80});
  // After the release the drag is over, and a plain move must not scroll.
  test::MouseMove(GroupBox0001(panel), {300, 20}, Qt::NoButton);
  EXPECT_EQ(MapScrollBar(panel)->value(), 0);
  test::MousePress(panel.map_pages.images[0], {100, 40});
  test::MouseMove(GroupBox0001(panel), {100, 10});
  test::MousePress(panel.map_pages.boxes[1], {300, 80});
  test::MouseMove(panel.map_pages.boxes[1], {300, 10});
  test::MousePress(GroupBox0001(panel), {300, 80}, Qt::RightButton);
  test::MouseMove(GroupBox0001(panel), {300, 10}, Qt::RightButton);
  EXPECT_EQ(MapScrollBar(panel)->value(), 0);
  test::MouseRelease(GroupBox0001(panel), {300, 80});

  host.ClosePanels(panel.MapBoxCloseButton);
  EXPECT_FALSE(panel.MapBox->isVisible());
  // Closing drops the copies and keeps the template in the list, ready to be copied for the next
  // ROM.
  EXPECT_EQ(panel.map_pages.boxes.size(), 1u);
  EXPECT_EQ(panel.map_pages.last, 0);
  // Asks the widget tree and not the list, so copies that were dropped from the list but still
  // belonged to the panel would be found.
  EXPECT_EQ(MapPanel(panel)->findChildren<BankPageBox*>().size(), 1);
  // The template returns to its home top, since the next map's pages start from it.
  EXPECT_EQ(GroupBox0001(panel)->y(), 1);
}

TEST_F(MapPanelTest, AWindowGrownPastTheMapScrollsItBackToTheTop) {
  BankMapPanel& panel = OpenMap(FortyKb());
  MapScrollBar(panel)->setValue(23);
  ASSERT_EQ(Tops(panel), (std::vector<int>{-22, 74, 170}));
  // Tall enough for every page: the bar is disabled and the wheel passes, so nothing
  // else could bring the first page back.
  host.ResizeList({46, 800, 900 - 46 - 60});
  EXPECT_FALSE(MapScrollBar(panel)->isEnabled());
  EXPECT_EQ(MapScrollBar(panel)->value(), 0);
  EXPECT_EQ(Tops(panel), (std::vector<int>{1, 97, 193}));
}

// The whole information line shows left of "Save Map", however long its numbers get.
TEST_F(MapPanelTest, TheInfoLineEndsBeforeTheSaveButton) {
  const struct {
    std::uint8_t prg, chr;
    const char* text;
  } cases[] = {
      {32, 32, "32xPRG 32xCHR    free PRG:512KB CHR:256KB"},
      {255, 255, "255xPRG 255xCHR    free PRG:4080KB CHR:2040KB"},
      {2, 1, "2xPRG 1xCHR    free PRG:32KB CHR:8KB"},
  };
  for (const auto& c : cases) {
    // The ROM is all zeros apart from its header, so every bank is free and the totals reach their
    // full size: 255 x 16 = 4080KB of PRG and 255 x 8 = 2040KB of CHR. That makes the longest text
    // a pair of one-byte bank counts can give.
    Bytes rom(16 + 16384 * std::size_t{c.prg} + 8192 * std::size_t{c.chr}, 0x00);
    const test::Header header = MakeHeader(c.prg, c.chr);
    std::copy(header.begin(), header.end(), rom.begin());
    BankMapPanel& panel = OpenMap(rom);
    const QLabel* label = MapBoxInfoLabel(panel);
    ASSERT_EQ(label->text(), QLatin1String(c.text));
    // The label keeps its rectangle for each text, so a long line has to fit through its font and
    // not by widening the label.
    EXPECT_EQ(label->geometry(), QRect(8, 19, 321, 11));
    // Measured up to the button's left edge, since text past it would run under the button.
    const int room = MapBoxSaveButton(panel)->x() - label->x();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room) << c.text;
    EXPECT_LE(label->fontMetrics().height(), label->height() + 1) << c.text;
    // Keeps a fit from being bought with letters too small to read.
    EXPECT_GE(label->fontInfo().pixelSize(), 7) << c.text;
    host.ClosePanels(panel.MapBoxCloseButton);
  }
}

// A ROM whose pages fit after one that scrolled: the disabled bar shows no thumb of
// the earlier map.
TEST_F(MapPanelTest, ADisabledScrollBarHasNothingLeftToScroll) {
  BankMapPanel& panel = OpenMap(FortyKb());
  MapScrollBar(panel)->setValue(20);
  host.ClosePanels(panel.MapBoxCloseButton);
  // Two pages need 192 of the 265 pixels. The earlier map had left the value at 20 in a range of
  // 23, and both must go back to 0.
  OpenMap(test::MakeRom(MakeHeader(1, 1)));
  EXPECT_FALSE(MapScrollBar(panel)->isEnabled());
  EXPECT_EQ(MapScrollBar(panel)->value(), 0);
  EXPECT_EQ(MapScrollBar(panel)->maximum(), 0);
  host.ClosePanels(panel.MapBoxCloseButton);

  // The same when the window grows past a map that scrolled.
  OpenMap(FortyKb());
  MapScrollBar(panel)->setValue(23);
  // The same reset has to happen on the resize path, where no map is opened anew.
  host.ResizeList({46, 800, 900 - 46 - 60});
  EXPECT_FALSE(MapScrollBar(panel)->isEnabled());
  EXPECT_EQ(MapScrollBar(panel)->maximum(), 0);
}

TEST_F(MapPanelTest, SmallMapHasNoScrollingAndCopiesKeepTheirNames) {
  BankMapPanel& panel = OpenMap(test::MakeRom(MakeHeader(1, 1)));
  EXPECT_FALSE(MapScrollBar(panel)->isEnabled());
  // With nothing to scroll the panel reports the wheel as not taken.
  Wheel(panel, -120, false);
  EXPECT_EQ(Tops(panel), (std::vector<int>{1, 97}));
  host.ClosePanels(panel.MapBoxCloseButton);

  // Ten PRG banks: slot 9 carries the number 10.
  test::WriteRom(dir / "Ten.nes", MakeHeader(10, 0));
  host.Open(dir.path());
  host.Select("Ten");
  host.Run(WindowCommand::BinaryMap);
  ASSERT_EQ(panel.map_pages.boxes.size(), 10u);
  const BankPageBox* box = panel.map_pages.boxes[9];
  // The number is put after a fixed GroupBox000 and not padded to four digits, so the tenth name
  // is one character longer. Names count from 1, captions from 0 and in hexadecimal.
  EXPECT_EQ(box->objectName(), QStringLiteral("GroupBox00010"));
  EXPECT_EQ(box->parent(), MapPanel(panel));
  EXPECT_EQ(box->caption(), QStringLiteral("PRG $09"));
  EXPECT_EQ(box->size(), GroupBox0001(panel)->size());
  EXPECT_EQ(box->font(), GroupBox0001(panel)->font());
  EXPECT_EQ(panel.map_pages.images[9]->objectName(), QStringLiteral("Image00010"));
  EXPECT_EQ(panel.map_pages.images[9]->geometry(), QRect(2, 14, 266, 73));
  const FlatButton* save = panel.map_pages.export_buttons[9];
  const FlatButton* open = panel.map_pages.import_buttons[9];
  EXPECT_EQ(save->objectName(), QStringLiteral("SaveButton00010"));
  EXPECT_EQ(open->objectName(), QStringLiteral("OpenButton00010"));
  // The buttons belong to their own page, so their positions are relative to it and they move and
  // go with it.
  EXPECT_EQ(save->parent(), box);
  EXPECT_EQ(save->geometry(), QRect(272, 16, 25, 25));
  EXPECT_EQ(open->geometry(), QRect(272, 50, 25, 25));
  EXPECT_EQ(save->toolTip(), QStringLiteral("Export"));
  EXPECT_EQ(open->toolTip(), QStringLiteral("Import"));
  EXPECT_FALSE(open->icon().isNull());
  // A child widget created after its parent is shown stays hidden until it is shown itself, so
  // each copy needs that step.
  EXPECT_TRUE(box->isVisible());
}

// The form's template page, which every page copies, lies where the saved picture draws
// a page, so the picture shows the map as the panel does.
TEST_F(MapPanelTest, TheTemplatePageLiesWhereTheSavedPictureDrawsAPage) {
  // No ROM is open here: entry 0 of the page lists is the form's template from the start. A change
  // to the form or to these constants alone breaks the match between panel and picture.
  EXPECT_EQ(GroupBox0001(map)->geometry(),
            QRect(kPageBoxLeft, PageHomeTop(0), kPageBoxWidth, kPageBoxHeight));
  EXPECT_EQ(map.map_pages.images[0]->geometry(),
            QRect(kPicturePlace.x, kPicturePlace.y, kPageWidth, kPageHeight));
  EXPECT_EQ(map.map_pages.export_buttons[0]->geometry(),
            QRect(kExportButtonPlace.x, kExportButtonPlace.y, kPageButtonSize, kPageButtonSize));
  EXPECT_EQ(map.map_pages.import_buttons[0]->geometry(),
            QRect(kImportButtonPlace.x, kImportButtonPlace.y, kPageButtonSize, kPageButtonSize));
}

TEST_F(MapPanelTest, ExportAndImportThroughTheDialogs) {
  const Bytes rom = FortyKb();
  BankMapPanel& panel = OpenMap(rom);
  QString title, suggested;
  // Stands in for the user: it notes what the dialog offered and returns the path chosen. Both
  // strings are captured by reference, so each export overwrites the last one's.
  host.dialogs.save_file = [&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    suggested = dialog.selectedFiles().value(0);
    return QString::fromStdString((dir / "out" / "bank.bin").string());
  };
  fs::create_directory(dir / "out");
  panel.map_pages.export_buttons[2]->click();
  EXPECT_EQ(title, QStringLiteral("Export CHR PRG page"));
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("Game.CHR$00.bin"))) << suggested.toStdString();
  // Page 2 is CHR 0, which starts at 16 + 2 x 16384 = 32784 and runs to the end of the file.
  EXPECT_EQ(test::ReadBytes(dir / "out" / "bank.bin"), Bytes(rom.begin() + 32784, rom.end()));
  panel.map_pages.export_buttons[0]->click();
  EXPECT_EQ(title, QStringLiteral("Export ROM PRG page"));
  EXPECT_EQ(test::ReadBytes(dir / "out" / "bank.bin"),
            Bytes(rom.begin() + 16, rom.begin() + 16400));

  // Import into PRG 1: only its bytes change, the page follows, the totals stay.
  Bytes bank(16384, 0x00);
  // One used byte in a bank of zeros costs one 64-byte line, which gives the free count of 16384 -
  // 64 checked below.
  bank[0] = 0x42;
  test::WriteBytes(dir / "out" / "in.bin", bank);
  // One byte more than the bank holds: the size must match exactly, and a longer file is not cut.
  test::WriteBytes(dir / "out" / "big.bin", Bytes(16385, 0x42));
  QString import_file = QString::fromStdString((dir / "out" / "big.bin").string());
  // Reads import_file at the time of the call, so assigning it anew below changes the answer
  // without a new function.
  host.dialogs.open_file = [&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    return import_file;
  };
  QStringList messages;
  host.dialogs.message = [&](const QString& text) { messages << text; };
  const QString label = MapBoxInfoLabel(panel)->text();
  const QImage before = panel.map_pages.images[1]->picture();
  panel.map_pages.import_buttons[1]->click();
  EXPECT_EQ(title, QStringLiteral("Import ROM PRG page"));
  // The wrong size comes as a message and not through the host's errors, so nothing has to be
  // cleared for TearDown.
  EXPECT_EQ(messages, QStringList{QStringLiteral("Wrong file size.\r\nneeded 16384 bytes")});
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), rom);
  EXPECT_EQ(panel.map_pages.images[1]->picture(), before);

  import_file = QString::fromStdString((dir / "out" / "in.bin").string());
  panel.map_pages.import_buttons[1]->click();
  Bytes expected = rom;
  std::copy(bank.begin(), bank.end(), expected.begin() + 16400);
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), expected);
  EXPECT_EQ(panel.pages()[1].free, 16384u - 64u);
  // Byte 0 of the bank is the bottom pixel of the first column, now lit in the PRG colour.
  EXPECT_EQ(panel.map_pages.images[1]->picture().pixelColor(10, 63), QColor(0, 255, 0));
  // The line still shows the totals from when the map was opened. Counted anew, PRG would be 16320
  // bytes and read 15KB.
  EXPECT_EQ(MapBoxInfoLabel(panel)->text(), label);
  // Still the one message of the refused file: a successful import shows none.
  EXPECT_EQ(messages.size(), 1);
  EXPECT_TRUE(panel.MapBox->isVisible());
}

// 24 KB of PRG (NES 2.0, 2^13 x 3 bytes) and 8 KB of CHR: three pages, the second of
// 8 KB, drawn, scrolled, exported and imported at its size.
TEST_F(MapPanelTest, APartBankHasAPageOfItsOwnSize) {
  // NES 2.0 exponent form: 0x35 holds exponent 13 and multiplier 3, so PRG is 8192 x 3 = 24576
  // bytes, one full bank and a half.
  test::Header h = MakeHeader(0x35, 1, 0x00, 0x08);
  h[9] = 0x0F;
  Bytes rom(h.begin(), h.end());
  rom.insert(rom.end(), 16384, 0x11);
  rom.insert(rom.end(), 8192, 0x22);
  rom.insert(rom.end(), 8192, 0x33);
  BankMapPanel& panel = OpenMap(rom);
  EXPECT_EQ(Captions(panel), (QStringList{QStringLiteral("PRG $00"), QStringLiteral("PRG $01"),
                                          QStringLiteral("CHR $00")}));
  EXPECT_EQ(MapBoxInfoLabel(panel)->text(), QStringLiteral("2xPRG 1xCHR    free PRG:0KB CHR:0KB"));
  EXPECT_TRUE(MapScrollBar(panel)->isEnabled());  // three pages of 96 in 265 pixels
  // The 8 KB page takes a full 96 pixels like the others, so the range is that of three whole
  // pages.
  EXPECT_EQ(MapScrollBar(panel)->maximum(), 3 * 96 - 265);
  const QImage part = panel.map_pages.images[1]->picture();
  EXPECT_EQ(part.size(), QSize(266, 73));
  EXPECT_EQ(part.pixelColor(10 + 127, 0), QColor(0, 255, 0));   // the 128th line
  // Columns past the bank's 128 lines show the margin's grey and not black, so bytes that do not
  // exist cannot be taken for free ones.
  EXPECT_EQ(part.pixelColor(10 + 128, 0), QColor(66, 66, 66));  // nothing after it

  host.dialogs.save_file = [&](QFileDialog&) {
    return QString::fromStdString((dir / "part.bin").string());
  };
  panel.map_pages.export_buttons[1]->click();
  EXPECT_TRUE(host.errors.isEmpty()) << host.errors.value(0).toStdString();
  EXPECT_EQ(test::ReadBytes(dir / "part.bin"), Bytes(8192, 0x22));
  test::WriteBytes(dir / "part.bin", Bytes(8192, 0xFF));
  host.dialogs.open_file = [&](QFileDialog&) {
    return QString::fromStdString((dir / "part.bin").string());
  };
  panel.map_pages.import_buttons[1]->click();
  EXPECT_EQ(panel.pages()[1].free, 8192u);
  // The byte that was green is 0xFF now, and free bytes are black.
  EXPECT_EQ(panel.map_pages.images[1]->picture().pixelColor(10, 0), QColor(0, 0, 0));
  std::fill(rom.begin() + 16 + 16384, rom.begin() + 16 + 24576, 0xFF);
  EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), rom);

  // A resize reckons with the same three pages: 250 pixels hold two, not three.
  panel.WindowResized({0, 800, 250 + 46});
  // The range checked below only holds for this height, so the test stops here if the resize gave
  // another.
  ASSERT_EQ(MapPanel(panel)->contentsRect().height(), 250);
  EXPECT_TRUE(MapScrollBar(panel)->isEnabled());
  EXPECT_EQ(MapScrollBar(panel)->maximum(), 3 * 96 - 250);
}

TEST_F(MapPanelTest, SaveMapHasTheBannerAndEveryPage) {

  BankMapPanel& panel = OpenMap(FortyKb());
  // Saved from a scrolled panel: the picture must still start at the first page, and saving must
  // leave the scroll position alone.
  MapScrollBar(panel)->setValue(5);
  const std::vector<int> tops = Tops(panel);
  host.dialogs.save_file = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save ROM Binary Map"));
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("bmp"));
    return QString::fromStdString((dir / "map.bmp").string());
  };
  MapBoxSaveButton(panel)->click();
  const QImage saved(QString::fromStdString((dir / "map.bmp").string()));
  ASSERT_FALSE(saved.isNull());
  const int h = MapBannerLineHeight();
  EXPECT_EQ(saved.width(), 316);
  // Four banner lines stand above the pages. Their height comes from the font, so it is asked for
  // and not written as a number.
  EXPECT_EQ(saved.height(), 3 * 96 + 4 * h);
  // The last page's picture is there, its first CHR line coloured (bytes 0x80).
  EXPECT_EQ(saved.pixelColor(1 + 2 + 10, 4 * h + 193 + 14 + 63), QColor(0, 128, 255));
  EXPECT_EQ(saved.pixelColor(0, saved.height() - 1), QColor(30, 30, 30));
  EXPECT_EQ(MapScrollBar(panel)->value(), 5);
  EXPECT_EQ(Tops(panel), tops);
}

// kestrel-cli's `map --image` saves the very file the window's Save Map saves.
TEST_F(MapPanelTest, CliImageIsTheWindowsPicture) {
  Bytes chr_ram = test::MakeRom(MakeHeader(8, 0, 0x04));  // a trainer, no CHR banks
  // Banks 3 to 7 are zeroed behind the header and the trainer, so the map has used banks first and
  // then free ones.
  std::fill(chr_ram.begin() + 16 + 512 + 3 * 16384, chr_ram.end(), 0x00);
  Bytes many = test::MakeRom(MakeHeader(4, 6), 0x40, 0x07);
  // 5000 bytes are 78 whole lines and 8 bytes more, so the free area ends inside a line.
  std::fill(many.begin() + 16 + 16384, many.begin() + 16 + 16384 + 5000, 0xFF);
  for (const auto& [name, rom] : {std::pair{"40 KB", FortyKb()}, std::pair{"CHR RAM", chr_ram},
                                  std::pair{"many banks", many}}) {
    // Opened without closing the map before it, so the panel must also replace its pages in place.
    OpenMap(rom);
    for (const char* file : {"window.png", "window.bmp"}) {
      host.dialogs.save_file = [&](QFileDialog&) {
        return QString::fromStdString((dir / file).string());
      };
      MapBoxSaveButton(map)->click();
      // The extension picks the format, so the command line's file takes that of the window's.
      const fs::path cli = dir / (std::string("cli") + fs::path(file).extension().string());
      const auto r = test::RunCli({"map", (dir / "Game.nes").string(), "--image", cli.string()});
      ASSERT_EQ(r.status, 0) << name << r.err;
      EXPECT_EQ(r.err, "");
      // Compared inside EXPECT_TRUE so that a mismatch does not print both files' bytes.
      EXPECT_TRUE(test::ReadBytes(cli) == test::ReadBytes(dir / file)) << name << ' ' << file;
    }
  }
  // Installed without fonts-pc, the captions are still in the font the window carries.
  if (!QFile::exists(QStringLiteral(":/FONT1/IBM")) || !fs::exists("/etc/fonts/fonts.conf")) return;
  test::WriteText(dir / "fonts.conf",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                  "<fontconfig><include>/etc/fonts/fonts.conf</include><selectfont><rejectfont>"
                  "<glob>/usr/share/fonts/pc/*</glob></rejectfont></selectfont></fontconfig>\n");
  // Read by the child only: this process's fonts are set up already.
  const char* const config = std::getenv("FONTCONFIG_FILE");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string kept = config ? config : "";
  setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
  const auto r = test::RunCli(
      {"map", (dir / "Game.nes").string(), "--image", (dir / "no-fonts-pc.png").string()});
  // Put back before the ASSERT below, which leaves the function when it fails and would let the
  // changed setting reach later tests. A variable that was not set is removed, not set to an empty
  // string.
  if (config)
    setenv("FONTCONFIG_FILE", kept.c_str(), 1);
  else
    unsetenv("FONTCONFIG_FILE");
  ASSERT_EQ(r.status, 0) << r.err;
  // Game.nes and window.png both still come from the last ROM of the loop, so they belong
  // together.
  EXPECT_TRUE(test::ReadBytes(dir / "no-fonts-pc.png") == test::ReadBytes(dir / "window.png"));
}

// A name typed over the ROM itself (or a link to it) is refused; the ROM stays.
TEST_F(MapPanelTest, SaveMapNeverReplacesTheRom) {
  const Bytes rom = FortyKb();
  BankMapPanel& panel = OpenMap(rom);
  // The link has a picture's extension but leads to the ROM, so comparing names would not catch
  // it; the check has to find out that both are the same file.
  fs::create_symlink(dir / "Game.nes", dir / "link.png");
  for (const char* name : {"Game.nes", "link.png"}) {
    host.dialogs.save_file = [&](QFileDialog&) {
      return QString::fromStdString((dir / name).string());
    };
    // Each round must produce exactly one error of its own.
    host.errors.clear();
    MapBoxSaveButton(panel)->click();
    ASSERT_EQ(host.errors.size(), 1) << name;
    EXPECT_TRUE(host.errors[0].contains(QStringLiteral("The output is one of the inputs")))
        << host.errors[0].toStdString();
    EXPECT_EQ(test::ReadBytes(dir / "Game.nes"), rom) << name;
    // Still a link: it has not been replaced by an ordinary file either.
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  }
  // The refusals were expected, so the list is emptied for TearDown.
  host.errors.clear();
}

TEST_F(MapPanelTest, ShortFileKeepsThePagesBeforeIt) {
  Bytes rom = FortyKb();
  // PRG 0 ends at 16400 and is whole; PRG 1 would need the file to reach 32784.
  rom.resize(20000);
  BankMapPanel& panel = OpenMap(rom);
  ASSERT_EQ(host.errors.size(), 1);
  EXPECT_TRUE(host.errors[0].contains(QStringLiteral("Read beyond end of file")))
      << host.errors[0].toStdString();
  host.errors.clear();
  EXPECT_EQ(Captions(panel), QStringList{QStringLiteral("PRG $00")});
  // Counts from the header without free totals, as the command line prints them for a short file.
  EXPECT_EQ(MapBoxInfoLabel(panel)->text(), QStringLiteral("2xPRG 1xCHR"));
  EXPECT_TRUE(panel.MapBox->isVisible());
}

}  // namespace
}  // namespace kestrel
