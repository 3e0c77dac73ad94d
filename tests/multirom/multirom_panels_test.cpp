// The builder and analyser panels in the main window, driven offscreen, against what
// kestrel-cli writes and prints for the same inputs.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "shell/widgets.h"
#include "tests/multirom/analyser_controls.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/support/gui_test_support.h"
#include "tests/support/run_cli.h"
#include "tools/multirom/builder.h"
#include "tools/multirom/found_list.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kKb = 1024;

QString QPath(const fs::path& path) {
  return QString::fromStdString(path.string());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// An open dialog answered with several files, as a multi-selection returns them.
std::function<QString(QFileDialog&)> ChooseFiles(const std::vector<fs::path>& files) {
  return [files](QFileDialog& dialog) {
    QString names;
    for (const fs::path& file : files)
      names += QLatin1Char('"') + QPath(file.filename()) + QStringLiteral("\" ");
    dialog.setDirectory(QPath(files.front().parent_path()));
    dialog.selectFile(names.trimmed());
    return QPath(files.front());
  };
}

std::string ReadText(const fs::path& path) {
  const ByteVector bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

QColor PixelOf(const QLabel* picture, QPoint at) {
  return picture->pixmap().toImage().pixelColor(at);
}

// ---- Make MultiROM --------------------------------------------------------------------

class MultiPanelTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    fs::create_directory(dir / "games");
    a = WriteRom(dir / "games" / "a.nes", MakeHeader(2, 1), 0x10, 0x80);
    b = WriteRom(dir / "games" / "b.nes", MakeHeader(1, 1), 0x20, 0x90);  // 16 KB among 32 KB
    c = WriteRom(dir / "games" / "c.nes", MakeHeader(2, 1), 0x30, 0xA0);
    fs::create_directory(dir / "work");
    Open(dir / "work");
    QTest::mouseClick(win().MultiButton, Qt::LeftButton);
    ASSERT_TRUE(multi().MultiBox->isVisible());
  }

  // The builder's controls, found by their layout names.
  QLabel* AutoBankLabel() const { return Child<QLabel>(multi().box(), "AutoBankLabel"); }
  QLabel* AutoROMLabel() const { return Child<QLabel>(multi().box(), "AutoROMLabel"); }
  QCheckBox* CheckBox7() const { return Child<QCheckBox>(multi().box(), "CheckBox7"); }
  QCheckBox* CheckBox8() const { return Child<QCheckBox>(multi().box(), "CheckBox8"); }
  QCheckBox* CheckBox9() const { return Child<QCheckBox>(multi().box(), "CheckBox9"); }
  QComboBox* ComboBox2() const { return Child<QComboBox>(multi().box(), "ComboBox2"); }
  QComboBox* ComboBox3() const { return Child<QComboBox>(multi().box(), "ComboBox3"); }
  QLabel* Image5() const { return Child<QLabel>(multi().box(), "Image5"); }
  QLabel* Image6() const { return Child<QLabel>(multi().box(), "Image6"); }
  QListView* ListBox2() const { return Child<QListView>(multi().box(), "ListBox2"); }
  QPushButton* MultiBoxAddButton() const {
    return Child<QPushButton>(multi().box(), "MultiBoxAddButton");
  }
  QLabel* MultiBoxCHRLabel() const { return Child<QLabel>(multi().box(), "MultiBoxCHRLabel"); }
  QPushButton* MultiBoxDelButton() const {
    return Child<QPushButton>(multi().box(), "MultiBoxDelButton");
  }
  QPushButton* MultiBoxMakeButton() const {
    return Child<QPushButton>(multi().box(), "MultiBoxMakeButton");
  }
  QPushButton* MultiBoxMoveUpButton() const {
    return Child<QPushButton>(multi().box(), "MultiBoxMoveUpButton");
  }
  QPushButton* MultiBoxMoveDownButton() const {
    return Child<QPushButton>(multi().box(), "MultiBoxMoveDownButton");
  }
  QStringList Games() const {
    QStringList games;
    const QAbstractItemModel* rows = ListBox2()->model();
    for (int i = 0; i < rows->rowCount(); ++i) games << rows->index(i, 0).data().toString();
    return games;
  }
  QRect GameRect(int row) const {
    return ListBox2()->visualRect(ListBox2()->model()->index(row, 0));
  }
  void ClickGame(int row) {
    QTest::mouseClick(ListBox2()->viewport(), Qt::LeftButton, {}, GameRect(row).center());
  }
  // The buttons Add, Remove, Move Up, Move Down, Make.
  std::vector<bool> Buttons() const {
    return {MultiBoxAddButton()->isEnabled(), MultiBoxDelButton()->isEnabled(),
            MultiBoxMoveUpButton()->isEnabled(), MultiBoxMoveDownButton()->isEnabled(),
            MultiBoxMakeButton()->isEnabled()};
  }
  void Add(const std::vector<fs::path>& files) {
    form->dialogs.open_file = ChooseFiles(files);
    QTest::mouseClick(MultiBoxAddButton(), Qt::LeftButton);
  }
  // What kestrel-cli multi writes for `games` in this order.
  std::pair<ByteVector, ByteVector> CliImages(const std::vector<std::string>& options,
                                              const std::vector<fs::path>& games) {
    const fs::path out = dir / "cli";
    fs::remove_all(out);
    fs::create_directory(out);
    std::vector<std::string> args = {"multi", "--out", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    for (const fs::path& game : games) args.push_back(game.string());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const int n = static_cast<int>(games.size());
    const fs::path chr = out / MultiImageName(n, ChipPart::Chr);
    return {ReadBytes(out / MultiImageName(n, ChipPart::Prg)),
            fs::exists(chr) ? ReadBytes(chr) : ByteVector{}};
  }

  fs::path a, b, c;
};

TEST_F(MultiPanelTest, AddMoveRemoveMakeWritesWhatTheCliWrites) {
  // Empty: one white capacity box in each picture; only Add can be used.
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(ComboBox2()->currentText(), QStringLiteral("128kBit [27xx128]"));
  EXPECT_EQ(ComboBox3()->currentText(), QStringLiteral("64kBit [27xx64]"));
  for (const QLabel* picture : {Image5(), Image6()}) {
    EXPECT_EQ(picture->pixmap().size(), QSize(180, 54));
    EXPECT_EQ(picture->size(), picture->pixmap().size());  // the form's place fits it
    EXPECT_EQ(PixelOf(picture, {2, 2}), QColor(255, 255, 255));
    EXPECT_EQ(PixelOf(picture, {0, 0}), QColor(192, 192, 192));
    EXPECT_EQ(PixelOf(picture, {8, 2}), QColor(0, 0, 0));
  }
  EXPECT_TRUE(CheckBox7()->isChecked());
  EXPECT_FALSE(CheckBox8()->isChecked());
  EXPECT_FALSE(CheckBox9()->isVisible());
  EXPECT_FALSE(AutoBankLabel()->isVisible());

  std::optional<QFileDialog::FileMode> mode;
  QString filter, folder;
  form->dialogs.open_file = [&](QFileDialog& dialog) {
    mode = dialog.fileMode();
    filter = dialog.selectedNameFilter();
    folder = dialog.directory().absolutePath();
    return ChooseFiles({a, b, c})(dialog);
  };
  QTest::mouseClick(MultiBoxAddButton(), Qt::LeftButton);
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  EXPECT_EQ(filter, QStringLiteral("iNES files (*.nes)"));
  EXPECT_EQ(folder, QPath(dir / "work"));
  ASSERT_EQ(Games(), (QStringList{QPath(a), QPath(b), QPath(c)}));
  EXPECT_EQ(ListBox2()->currentIndex().row(), 0);
  EXPECT_EQ(ComboBox2()->currentText(), QStringLiteral("1MBit [27xx010]"));  // 3 x 32 KB
  EXPECT_EQ(ComboBox3()->currentText(), QStringLiteral("256kBit [27xx256]"));
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, true, true}));
  // a's two boxes are aqua (selected); b's slot holds it twice: red outline, then blue.
  const auto box = [](int i) {
    const BoxRect r = BoxAt(i);
    return QPoint(r.left, r.top);
  };
  EXPECT_EQ(PixelOf(Image5(), box(0) + QPoint(2, 2)), QColor(0, 255, 255));
  EXPECT_EQ(PixelOf(Image5(), box(2) + QPoint(2, 2)), QColor(0, 0, 0));
  EXPECT_EQ(PixelOf(Image5(), box(2)), QColor(255, 0, 0));
  EXPECT_EQ(PixelOf(Image5(), box(3)), QColor(0, 0, 255));
  EXPECT_EQ(PixelOf(Image5(), box(6) + QPoint(2, 2)), QColor(255, 255, 255));  // free

  // The hint follows the pointer.
  QListView* list = ListBox2();
  MouseMove(list->viewport(), GameRect(1).center(), Qt::NoButton);
  EXPECT_EQ(list->toolTip(), QPath(b));
  MouseMove(list->viewport(), {5, list->viewport()->height() - 3}, Qt::NoButton);
  EXPECT_EQ(list->toolTip(), QString());

  ClickGame(2);
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, true, false, true}));
  QTest::mouseClick(MultiBoxMoveUpButton(), Qt::LeftButton);
  EXPECT_EQ(Games(), (QStringList{QPath(a), QPath(c), QPath(b)}));
  EXPECT_EQ(list->currentIndex().row(), 1);
  EXPECT_EQ(PixelOf(Image5(), box(2) + QPoint(2, 2)), QColor(0, 255, 255));  // c now
  ClickGame(0);
  QTest::mouseClick(MultiBoxDelButton(), Qt::LeftButton);
  EXPECT_EQ(Games(), (QStringList{QPath(c), QPath(b)}));
  EXPECT_EQ(list->currentIndex().row(), 1);  // the last game
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, true, false, true}));

  QTest::mouseClick(MultiBoxMakeButton(), Qt::LeftButton);
  EXPECT_FALSE(multi().MultiBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_TRUE(Rows().contains(QStringLiteral("Multi_2in1.prg")));
  EXPECT_TRUE(Rows().contains(QStringLiteral("Multi_2in1.chr")));
  // The chips chosen for three games stay: each game now fills two slots' room.
  EXPECT_EQ(ComboBox2()->currentText(), QStringLiteral("1MBit [27xx010]"));
  const auto [prg, chr] = CliImages({"--prg-chip", "128", "--chr-chip", "32"}, {c, b});
  EXPECT_EQ(ReadBytes(dir / "work" / "Multi_2in1.prg.bin"), prg);
  EXPECT_EQ(ReadBytes(dir / "work" / "Multi_2in1.chr.bin"), chr);
  EXPECT_EQ(prg.size(), 128 * kKb);
}

TEST_F(MultiPanelTest, ALargerChipRepeatsTheGamesAndTheSwitchesAct) {
  Add({b, a});
  // Two steps above the fitted chip: each slot four times as large.
  QComboBox* chips = ComboBox2();
  chips->setFocus();
  QTest::keyClick(chips, Qt::Key_Down);
  QTest::keyClick(chips, Qt::Key_Down);
  EXPECT_EQ(chips->currentText(), QStringLiteral("2MBit [27xx020]"));
  EXPECT_EQ(multi().builder().prg_slot_factor(), 4);
  // A chip below the fitted one is raised to it.
  for (int i = 0; i < 4; ++i) QTest::keyClick(chips, Qt::Key_Up);
  EXPECT_EQ(chips->currentText(), QStringLiteral("512kBit [27xx512]"));
  QTest::keyClick(chips, Qt::Key_Down);

  // The labels toggle their boxes: no CHR image, and auto size takes the fitted chips.
  QTest::mouseClick(MultiBoxCHRLabel(), Qt::LeftButton);
  EXPECT_FALSE(CheckBox7()->isChecked());
  EXPECT_FALSE(ComboBox3()->isEnabled());
  EXPECT_EQ(chips->currentText(), QStringLiteral("1MBit [27xx010]"));
  QTest::mouseClick(MultiBoxMakeButton(), Qt::LeftButton);
  EXPECT_EQ(ReadBytes(dir / "work" / "Multi_2in1.prg.bin"),
            CliImages({"--prg-chip", "128", "--no-chr"}, {b, a}).first);
  EXPECT_FALSE(fs::exists(dir / "work" / "Multi_2in1.chr.bin"));

  QTest::mouseClick(win().MultiButton, Qt::LeftButton);
  EXPECT_FALSE(CheckBox7()->isChecked());  // kept from the last opening
  EXPECT_FALSE(ComboBox3()->isEnabled());
  QTest::mouseClick(MultiBoxCHRLabel(), Qt::LeftButton);
  EXPECT_TRUE(ComboBox3()->isEnabled());
  EXPECT_TRUE(multi().builder().games().empty());
  Add({b, a});
  chips->setCurrentIndex(5);
  emit chips->activated(5);
  QTest::mouseClick(AutoROMLabel(), Qt::LeftButton);
  EXPECT_TRUE(CheckBox8()->isChecked());
  EXPECT_EQ(chips->currentText(), QStringLiteral("512kBit [27xx512]"));
  QTest::mouseClick(MultiBoxMakeButton(), Qt::LeftButton);
  const auto [prg, chr] = CliImages({"--auto"}, {b, a});
  EXPECT_EQ(ReadBytes(dir / "work" / "Multi_2in1.prg.bin"), prg);
  EXPECT_EQ(ReadBytes(dir / "work" / "Multi_2in1.chr.bin"), chr);
}

TEST_F(MultiPanelTest, SixteenGamesOf256KbFillThePrgChipAndDisableAdd) {
  std::vector<fs::path> games;
  for (int i = 0; i < 16; ++i)
    games.push_back(
        WriteRom(dir / "games" / ("big" + std::to_string(i) + ".nes"), MakeHeader(16, 1)));
  Add(games);
  ASSERT_EQ(Games().size(), 16);
  EXPECT_EQ(ComboBox2()->currentText(), QStringLiteral("32MBit [flash]"));
  EXPECT_FALSE(MultiBoxAddButton()->isEnabled());
  // The FULL text is drawn in red from x = 100 on the row of the last game box.
  const QImage prg = Image5()->pixmap().toImage();
  const int top = BoxAt(255).top - 1;
  int red = 0;
  for (int y = top; y < std::min(top + 8, prg.height()); ++y)
    for (int x = kFullTextX; x < prg.width(); ++x)
      red += prg.pixelColor(x, y).red() > 128 && prg.pixelColor(x, y).green() < 64;
  EXPECT_GT(red, 0);
  ClickGame(3);
  EXPECT_FALSE(MultiBoxAddButton()->isEnabled());
  QTest::mouseClick(MultiBoxDelButton(), Qt::LeftButton);
  EXPECT_TRUE(MultiBoxAddButton()->isEnabled());
}

// The FULL text in its place, on the last box row and on the first (its cell then starts
// one row above the picture): whole, crisp red on black, and tall enough to read. Right
// of x = 100 on and below the text's row there are no boxes.
TEST(PartPicture, TheFullTextShowsWholeAndCrisp) {
  for (const int last_row : {8, 0}) {
    PartPicture picture;
    picture.capacity_boxes = last_row * kBoxesPerRow + 16;
    for (int i = 0; i < picture.capacity_boxes; ++i)
      picture.game_boxes.push_back({.index = i, .red = true});
    picture.full = true;
    picture.full_text_y = BoxAt(picture.capacity_boxes - 1).top - 1;
    const QImage image = PaintPartPicture(picture);
    int left = image.width(), right = -1, top = image.height(), bottom = -1, blended = 0;
    for (int y = std::max(0, picture.full_text_y); y < image.height(); ++y)
      for (int x = kFullTextX; x < image.width(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        if (colour == Qt::black) continue;
        if (colour != QColor(255, 0, 0)) {
          ++blended;  // a blend of the red with black: smoothing
          continue;
        }
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    EXPECT_EQ(blended, 0) << last_row;
    EXPECT_EQ(left, kFullTextX) << last_row;          // the first ">"'s tip
    EXPECT_LT(right, image.width() - 1) << last_row;  // the last "<" ends inside
    EXPECT_GT(right - left, (image.width() - kFullTextX) * 3 / 4) << last_row;
    EXPECT_GE(bottom - top + 1, 5) << last_row;
    EXPECT_GE(top, 0) << last_row;
  }
}

TEST_F(MultiPanelTest, AGameThatCannotBePlacedIsRefusedWithTheCoresMessage) {
  const fs::path zero = WriteRom(dir / "games" / "zero.nes", MakeHeader(0, 1));
  QStringList messages;
  form->dialogs.message = [&](const QString& text) { messages << text; };
  Add({a, zero, c});
  EXPECT_EQ(Games(), QStringList{QPath(a)});
  MultiBuilder expected;
  expected.Open();
  const AddResult refused = expected.Add({a, zero, c});
  ASSERT_FALSE(refused.reason.empty());
  EXPECT_EQ(messages, QStringList{QString::fromStdString(refused.Message())});
  EXPECT_TRUE(messages.front().contains(QPath(zero)));
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false, false, false}));
  // A cancelled dialog adds nothing.
  form->dialogs.open_file = [](QFileDialog&) { return QString(); };
  QTest::mouseClick(MultiBoxAddButton(), Qt::LeftButton);
  EXPECT_EQ(Games().size(), 1);
}

// ---- Analize MultiROM and the found-games list -----------------------------------------

// roms/: g1 (32 KB PRG, 8 KB CHR), g2 (16 KB PRG, 8 KB CHR), g3 (not in the dump), a text
// file. dump.bin: 32 KB unknown, g1, g2 twice, g1 with a fifth of its bytes changed, 16 KB
// unknown. chr.bin: g2's CHR, then g1's.
class AnalizePanelTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    roms = dir / "roms";
    fs::create_directory(roms);
    g1 = RandomBytes(32 * kKb, 1);
    g2 = RandomBytes(16 * kKb, 2);
    c1 = RandomBytes(8 * kKb, 3);
    c2 = RandomBytes(8 * kKb, 4);
    WriteGame(roms / "g1.nes", g1, c1);
    WriteGame(roms / "g2.nes", g2, c2);
    WriteGame(roms / "g3.nes", RandomBytes(16 * kKb, 5), RandomBytes(8 * kKb, 6));
    WriteText(roms / "notes.txt", "not a game");
    // Counted, not searched: a game shorter than its header says, a folder.
    const Header short_header = MakeHeader(2, 0);
    ByteVector short_game(16 + kKb, 0x33);
    std::copy(short_header.begin(), short_header.end(), short_game.begin());
    WriteBytes(roms / "short.nes", short_game);
    fs::create_directory(roms / "folder.nes");
    ByteVector near = g1;
    for (std::size_t i = 0; i < near.size(); i += 5)
      near[i] = static_cast<std::uint8_t>(near[i] ^ 0x5A);
    dump = dir / "dump.bin";
    WriteBytes(dump,
               Concat({RandomBytes(32 * kKb, 7), g1, g2, g2, near, RandomBytes(16 * kKb, 8)}));
    chr_dump = dir / "chr.bin";
    WriteBytes(chr_dump, Concat({c2, c1}));
    fs::create_directory(dir / "work");
    Open(dir / "work");
    QTest::mouseClick(win().AnalizeButton, Qt::LeftButton);
    ASSERT_TRUE(ui().AnalizeBox->isVisible());
  }

  AnalizeControls ui() const { return AnalizeControls(analize()); }
  void ChooseDump(const fs::path& path) {
    form->dialogs.open_file = [path](QFileDialog&) { return QPath(path); };
    QTest::mouseClick(ui().ROMpartButton, Qt::LeftButton);
  }
  void ChooseFolder(const fs::path& path) {
    form->dialogs.folder = [path](QFileDialog&) { return QPath(path); };
    QTest::mouseClick(ui().MultiROMButton, Qt::LeftButton);
  }
  // Starts the search and waits for its end.
  void Search() {
    QTest::mouseClick(ui().AnalizeMultiROMButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analize().searching(); }, 20000));
  }
  std::vector<std::string> GridRows() const {
    const QTableView* grid = ui().StringGrid1;
    std::vector<std::string> rows;
    for (int r = 0; r < RowCount(grid); ++r) {
      std::string line;
      for (int col = 0; col < 4; ++col)
        line += (col ? "\t" : "") + GridText(grid, r, col).toStdString();
      rows.push_back(line);
    }
    return rows;
  }
  std::vector<std::string> CliRows(std::vector<std::string> options, const fs::path& part,
                                   const fs::path& folder = {}) {
    options.insert(options.begin(), "analyse");
    options.push_back(part.string());
    options.push_back((folder.empty() ? roms : folder).string());
    const CliResult r = RunCli(options);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> err = Lines(r.err);
    cli_count_line = err.empty() ? std::string() : err.back();
    std::vector<std::string> rows;
    for (const std::string& line : Lines(r.out))
      if (line.rfind("0x", 0) == 0) rows.push_back(line);  // the rows, not a count line
    return rows;
  }
  void RightClick(QWidget* widget, QPoint pos) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    ui().aPopup->hide();
  }
  QPoint RowCentre(int row) const {
    const QTableView* grid = ui().StringGrid1;
    return {grid->columnViewportPosition(2) + 5, grid->rowViewportPosition(row) + 3};
  }

  fs::path roms, dump, chr_dump;
  ByteVector g1, g2, c1, c2;
  std::string cli_count_line;  // of the last CliRows
};

TEST_F(AnalizePanelTest, SearchesGiveTheRowsOfTheCli) {
  const AnalizeControls p = ui();
  EXPECT_EQ(p.Edit2->text(), QPath(dir / "work"));
  EXPECT_EQ(p.PartButton->text(), QStringLiteral("PRG"));
  EXPECT_EQ(p.PartButton->toolTip(), QStringLiteral("PRG/CHR"));
  EXPECT_TRUE(p.CheckBox1->isChecked());
  EXPECT_FALSE(p.Edit3->isEnabled());
  EXPECT_FALSE(p.ToleranceLabel->isEnabled());
  EXPECT_EQ(p.Edit3->text(), QStringLiteral("90"));
  EXPECT_FALSE(p.AnalizeMultiROMButton->isEnabled());  // no part chosen
  EXPECT_FALSE(p.SaveListButton->isEnabled());
  EXPECT_EQ(RowCount(p.StringGrid1), 1);
  EXPECT_EQ(GridTitle(p.StringGrid1, 2), QStringLiteral("ROM Name"));
  // The "%" column is a few pixels wider where the face needs it for its texts.
  for (int col = 0; col < 3; ++col)
    EXPECT_EQ(p.StringGrid1->columnWidth(col),
              (std::array{78, 73, 167})[static_cast<std::size_t>(col)]);
  EXPECT_GE(p.StringGrid1->columnWidth(3), 18);

  QString filter;
  form->dialogs.open_file = [&](QFileDialog& dialog) {
    filter = dialog.selectedNameFilter();
    return QPath(dump);
  };
  QTest::mouseClick(p.ROMpartButton, Qt::LeftButton);
  EXPECT_EQ(filter, QStringLiteral("Binary files (*.bin)"));
  EXPECT_EQ(p.Edit1->text(), QPath(dump));
  EXPECT_TRUE(p.AnalizeMultiROMButton->isEnabled());  // the current folder exists
  QString title;
  form->dialogs.folder = [&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    return QPath(roms);
  };
  QTest::mouseClick(p.MultiROMButton, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Select Path of ROMs"));
  EXPECT_EQ(p.Edit2->text(), QPath(roms));

  // Inputs are locked while the search runs; the time shows no estimate yet.
  QTest::mouseClick(p.AnalizeMultiROMButton, Qt::LeftButton);
  EXPECT_TRUE(p.searching());
  for (QWidget* w :
       std::initializer_list<QWidget*>{p.AnalizeMultiROMButton, p.ROMpartButton, p.MultiROMButton,
                                       p.PartButton, p.CheckBox1, p.SaveListButton})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(p.TimeLabel->isVisible());
  EXPECT_EQ(p.TimeLabel->text(), QStringLiteral("--:--:--"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.searching(); }, 20000));
  EXPECT_EQ(GridRows(), CliRows({}, dump));
  EXPECT_EQ(GridRows().size(), 5u);  // unknown, g1, g2, g2, unknown
  EXPECT_EQ(p.CountLabel->text().toStdString(), cli_count_line);
  EXPECT_NE(cli_count_line.find("searched 3 games; skipped 2"), std::string::npos)
      << cli_count_line;
  EXPECT_EQ(p.AnalizeBar->maximum(), 4);
  EXPECT_EQ(p.AnalizeBar->value(), 4);
  EXPECT_FALSE(p.TimeLabel->isVisible());
  EXPECT_TRUE(p.SaveListButton->isEnabled());
  EXPECT_TRUE(p.AnalizeMultiROMButton->isEnabled());
  EXPECT_EQ(CurrentRow(p.StringGrid1), 0);

  // Near matches: the labels toggle the box, and Edit3 takes two digits at most.
  QTest::mouseClick(p.FullSearchLabel, Qt::LeftButton);
  EXPECT_FALSE(p.CheckBox1->isChecked());
  EXPECT_TRUE(p.Edit3->isEnabled());
  p.Edit3->setFocus();
  p.Edit3->end(false);
  QTest::keyClicks(p.Edit3, QStringLiteral("7"));
  EXPECT_EQ(p.Edit3->text(), QStringLiteral("90"));
  QTest::keyClick(p.Edit3, Qt::Key_Backspace);
  QTest::keyClick(p.Edit3, Qt::Key_Backspace);
  EXPECT_FALSE(p.AnalizeMultiROMButton->isEnabled());  // no tolerance
  QTest::keyClicks(p.Edit3, QStringLiteral("x7-5 3"));
  EXPECT_EQ(p.Edit3->text(), QStringLiteral("75"));
  QTest::mouseClick(p.AnalizeMultiROMButton, Qt::LeftButton);
  EXPECT_TRUE(p.CountLabel->text().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.searching(); }, 20000));
  EXPECT_EQ(GridRows(), CliRows({"--tolerance", "75"}, dump));
  EXPECT_EQ(p.CountLabel->text().toStdString(), cli_count_line);
  EXPECT_NE(std::find(GridRows().begin(), GridRows().end(), "0x00018000\t0x0001FFFF\tg1.nes\t80"),
            GridRows().end());

  // The CHR part, exact matches only again.
  QTest::mouseClick(p.ToleranceLabel, Qt::LeftButton);
  EXPECT_TRUE(p.CheckBox1->isChecked());
  EXPECT_FALSE(p.Edit3->isEnabled());
  QTest::mouseClick(p.PartButton, Qt::LeftButton);
  EXPECT_EQ(p.PartButton->text(), QStringLiteral("CHR"));
  ChooseDump(chr_dump);
  Search();
  EXPECT_EQ(GridRows(), CliRows({"--chr"}, chr_dump));
  EXPECT_EQ(GridRows().size(), 2u);
  QTest::mouseClick(p.PartButton, Qt::LeftButton);
  EXPECT_EQ(p.PartButton->text(), QStringLiteral("PRG"));

  // Nothing found: no rows, nothing to save.
  WriteBytes(dir / "work" / "none.bin", RandomBytes(64 * kKb, 9));
  ChooseDump(dir / "work" / "none.bin");
  Search();
  EXPECT_EQ(GridRows(), (std::vector<std::string>{"\t\t\t"}));
  EXPECT_FALSE(p.SaveListButton->isEnabled());

  // A dump gone since it was chosen: the message, and the inputs are free again.
  fs::remove(dir / "work" / "none.bin");
  Search();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().contains(QStringLiteral("none.bin")));
  errors.clear();
  EXPECT_TRUE(p.PartButton->isEnabled());
  EXPECT_TRUE(p.ROMpartButton->isEnabled());
  EXPECT_FALSE(p.SaveListButton->isEnabled());
}

// The grid's narrow "%" column shows each of its texts whole: as much of it shows as
// with room to spare, the other columns where they were.
TEST_F(AnalizePanelTest, ThePercentColumnShowsItsTextsWhole) {
  QTableView* grid = ui().StringGrid1;
  FoundRowsModel* rows = ui().found_rows;
  ASSERT_NE(rows, nullptr);
  const std::array<int, 3> first_columns = {grid->columnWidth(0), grid->columnWidth(1),
                                            grid->columnWidth(2)};
  EXPECT_EQ(first_columns, (std::array{78, 73, 167}));
  EXPECT_EQ(grid->width(), 369);
  const int width = grid->columnWidth(3);
  EXPECT_GE(width, 18);
  // Nothing to scroll sideways, with the vertical bar of a long list too.
  EXPECT_LE(78 + 73 + 167 + width,
            grid->viewport()->width() - grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  // A row of each kind in the empty grid: "OK", "NO", "R", "100", "94".
  const std::array<FoundRow, 5> texts = {{{0, 0, {}, RowKind::Exact, std::nullopt},
                                          {0, 0, {}, RowKind::Uncovered, std::nullopt},
                                          {0, 0, {}, RowKind::Replaced, std::nullopt},
                                          {0, 0, {}, RowKind::Near, 100},
                                          {0, 0, {}, RowKind::Near, 94}}};
  for (const FoundRow& row : texts) {
    const std::string text = PercentText(row);
    const auto ink = [&] {
      const QRect cell = grid->visualRect(grid->model()->index(0, 3));
      return TextInk(
          grid->viewport(), cell, [&] { rows->SetRows({row}); }, [&] { rows->SetRows({}); });
    };
    const int shown = ink();
    grid->setColumnWidth(2, 100);
    grid->setColumnWidth(3, 80);
    EXPECT_EQ(shown, ink()) << text;
    EXPECT_GT(shown, 0) << text;
    grid->setColumnWidth(2, 167);
    grid->setColumnWidth(3, width);
  }
}

TEST_F(AnalizePanelTest, SaveExportAndReplaceWorkOnTheFoundRows) {
  const AnalizeControls p = ui();
  ChooseDump(dump);
  ChooseFolder(roms);
  // Before a search the menu offers nothing.
  RightClick(p.StringGrid1->viewport(), RowCentre(0));
  EXPECT_FALSE(p.Export1->isEnabled());
  EXPECT_FALSE(p.Replace1->isEnabled());
  Search();
  ASSERT_EQ(GridRows().size(), 5u);

  // The saved list is the CLI's, but for the moment of saving.
  QString title, suffix, name, filter;
  const auto asked = [&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    suffix = dialog.defaultSuffix();
    name = dialog.selectedFiles().value(0);
    filter = dialog.selectedNameFilter();
  };
  form->dialogs.save_file = [&](QFileDialog& dialog) {
    asked(dialog);
    return QPath(dir / "list.txt");
  };
  QTest::mouseClick(p.SaveListButton, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Save game list"));
  EXPECT_EQ(suffix, QStringLiteral("txt"));
  EXPECT_EQ(fs::path(name.toStdString()).filename(), "gamelist.txt");
  EXPECT_EQ(filter, QStringLiteral("Text files (*.txt)"));
  const CliResult cli =
      RunCli({"analyse", "--save", (dir / "cli.txt").string(), dump.string(), roms.string()});
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::vector<std::string> saved = Lines(ReadText(dir / "list.txt"));
  std::vector<std::string> expected = Lines(ReadText(dir / "cli.txt"));
  ASSERT_GT(saved.size(), 3u);
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_EQ(saved[2].rfind("Today is ", 0), 0u);
  saved.erase(saved.begin() + 2);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(saved, expected);

  // Not over the dump it lists, nor over a game of the folder searched, as kestrel-cli.
  for (const fs::path& input : {dump, roms / "g1.nes"}) {
    const ByteVector input_bytes = ReadBytes(input);
    form->dialogs.save_file = [&](QFileDialog&) { return QPath(input); };
    QTest::mouseClick(p.SaveListButton, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front().toStdString(), input.string() + ": The output is one of the inputs");
    errors.clear();
    EXPECT_EQ(ReadBytes(input), input_bytes);
    const CliResult refused =
        RunCli({"analyse", "--save", input.string(), dump.string(), roms.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(input.string() + ": The output is one of the inputs"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(input), input_bytes);
  }

  // The row under the pointer is taken; over the title row the selection stays.
  RightClick(p.StringGrid1->viewport(), RowCentre(2));
  EXPECT_EQ(CurrentRow(p.StringGrid1), 2);
  EXPECT_TRUE(p.Export1->isEnabled());
  RightClick(p.StringGrid1->horizontalHeader(), {20, 5});
  EXPECT_EQ(CurrentRow(p.StringGrid1), 2);
  EXPECT_TRUE(p.Export1->isEnabled());
  form->dialogs.save_file = [&](QFileDialog& dialog) {
    asked(dialog);
    return QPath(dir / "work" / "out.bin");
  };
  p.Export1->trigger();
  EXPECT_EQ(fs::path(name.toStdString()).filename(), "g2.prg.bin");
  EXPECT_EQ(suffix, QStringLiteral("bin"));
  EXPECT_EQ(filter, QStringLiteral("Binary files (*.bin)"));
  EXPECT_EQ(ReadBytes(dir / "work" / "out.bin"), g2);

  // Replacing the first unknown stretch (32 KB) with a 16 KB file: the rest is 0xFF.
  RightClick(p.StringGrid1->viewport(), RowCentre(0));
  const ByteVector small = RandomBytes(16 * kKb, 11);
  WriteBytes(dir / "small.bin", small);
  form->dialogs.open_file = [&](QFileDialog& dialog) {
    filter = dialog.selectedNameFilter();
    return QPath(dir / "small.bin");
  };
  const ByteVector before = ReadBytes(dump);
  p.Replace1->trigger();
  EXPECT_EQ(filter, QStringLiteral("Binary files (*.bin)"));
  ByteVector after = before;
  std::copy(small.begin(), small.end(), after.begin());
  std::fill(after.begin() + 16 * kKb, after.begin() + 32 * kKb, 0xFF);
  EXPECT_EQ(ReadBytes(dump), after);
  EXPECT_EQ(GridRows()[0], "0x00000000\t0x00007FFF\tsmall.bin\tR");

  // One byte too long: the message, nothing changed.
  WriteBytes(dir / "small.bin", RandomBytes(32 * kKb + 1, 12));
  QStringList messages;
  form->dialogs.message = [&](const QString& text) { messages << text; };
  p.Replace1->trigger();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Error!\r\nFile size too big.")});
  EXPECT_EQ(ReadBytes(dump), after);
  EXPECT_EQ(GridRows()[0], "0x00000000\t0x00007FFF\tsmall.bin\tR");

  // The export reads the dump as it now is; the replaced row proposes its new name.
  form->dialogs.save_file = [&](QFileDialog& dialog) {
    asked(dialog);
    return QPath(dir / "work" / "first.bin");
  };
  p.Export1->trigger();
  EXPECT_EQ(fs::path(name.toStdString()).filename(), "small.prg.bin");
  EXPECT_EQ(ReadBytes(dir / "work" / "first.bin"), Slice(after, 0, 32 * kKb));
  // A cancelled dialog writes nothing.
  form->dialogs.save_file = [](QFileDialog&) { return QString(); };
  p.Export1->trigger();
  QTest::mouseClick(p.SaveListButton, Qt::LeftButton);
  EXPECT_FALSE(fs::exists(dir / "work" / "gamelist.txt"));
}

// Whether the process has `path` mapped now.
bool Mapped(const fs::path& path) {
  std::ifstream in("/proc/self/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str().find(fs::canonical(path).string()) != std::string::npos;
}

// A hold of the panel's search at its polls of the cancel (SearchTask's seam), opened
// at the end of the scope whatever happened in between.
class HeldSearch {
 public:
  // Held at the first poll after `done` games were reported finished.
  HeldSearch(AnalizePanel& panel, int done) : panel_(panel) {
    panel_.SearchTask().SetPollSeam([gate = gate_, done](const TaskState& reported) {
      if (reported.done >= done) gate->Hold();
    });
  }
  ~HeldSearch() {
    gate_->Open();
    panel_.SearchTask().SetPollSeam({});
  }
  HeldSearch(const HeldSearch&) = delete;
  HeldSearch& operator=(const HeldSearch&) = delete;
  bool WaitHeld() const { return QTest::qWaitFor([this] { return gate_->held(); }, 20000); }

 private:
  AnalizePanel& panel_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// "Banks anywhere" grows the panel by the banks grid under the save button, the
// controls above keeping their places; the grid and the health label show what
// kestrel-cli prints for the same search.
TEST_F(AnalizePanelTest, BanksAnywhereAndTheHealthShowWhatTheCliPrints) {
  const AnalizeControls p = ui();
  const fs::path scattered = dir / "scattered.bin";
  WriteBytes(scattered, Concat({Slice(g2, 8 * kKb, 8 * kKb), Slice(g2, 0, 8 * kKb),
                                ByteVector(16 * kKb, 0xFF), g1}));
  ChooseDump(scattered);
  ChooseFolder(roms);
  EXPECT_FALSE(p.BanksCheckBox->isChecked());
  EXPECT_FALSE(p.BanksGrid->isVisible());
  const int height = p.AnalizeBox->height();
  // Every control of the panel but the banks grid, and where it is.
  std::vector<std::pair<QWidget*, QRect>> places;
  for (QWidget* w : p.BanksGrid->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != p.BanksGrid) places.emplace_back(w, w->geometry());

  QTest::mouseClick(p.BanksLabel, Qt::LeftButton);
  EXPECT_TRUE(p.BanksCheckBox->isChecked());
  EXPECT_TRUE(p.BanksGrid->isVisible());
  EXPECT_GT(p.AnalizeBox->height(), height);
  ASSERT_GT(places.size(), 20u);
  for (const auto& [w, place] : places)
    EXPECT_EQ(w->geometry(), place) << w->objectName().toStdString();
  const QRect grid(p.BanksGrid->mapTo(p.AnalizeBox, QPoint(0, 0)), p.BanksGrid->size());
  EXPECT_GT(grid.top(),
            p.SaveListButton->mapTo(p.AnalizeBox, QPoint(0, 0)).y() + p.SaveListButton->height());
  // Above the frame's last line.
  EXPECT_TRUE(p.AnalizeBox->content()->geometry().contains(grid));

  QTest::mouseClick(p.AnalizeMultiROMButton, Qt::LeftButton);
  EXPECT_FALSE(p.BanksCheckBox->isEnabled());
  EXPECT_FALSE(p.BanksLabel->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.searching(); }, 20000));
  EXPECT_TRUE(p.BanksCheckBox->isEnabled());
  const CliResult r = RunCli({"analyse", "--banks", scattered.string(), roms.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> cli_banks, cli_health, shown_banks;
  for (const std::string& line : Lines(r.out))
    if (line.rfind("BANKS\t", 0) == 0) cli_banks.push_back(line.substr(6));
  for (const std::string& line : Lines(r.err))
    if (line.rfind("health: ", 0) == 0) cli_health.push_back(line);
  EXPECT_EQ(cli_banks,
            (std::vector<std::string>{"g1.nes\t4/4\t0x00008000,0x0000A000,0x0000C000,0x0000E000",
                                      "g2.nes\t2/2\t0x00002000,0x00000000"}));
  EXPECT_EQ(cli_health, (std::vector<std::string>{"health: no faults seen",
                                                  "health: blank 0x00004000-0x00007FFF (0xFF)"}));
  for (int row = 0; row < RowCount(p.BanksGrid); ++row)
    shown_banks.push_back(GridText(p.BanksGrid, row, 0).toStdString() + "\t" +
                          GridText(p.BanksGrid, row, 1).toStdString() + "\t" +
                          GridText(p.BanksGrid, row, 2).toStdString());
  EXPECT_EQ(shown_banks, cli_banks);
  EXPECT_EQ(Lines(p.HealthLabel->text().toStdString()), cli_health);
  EXPECT_EQ(GridTitle(p.BanksGrid, 2), QStringLiteral("Bank offsets"));

  // Unchecked, the panel is as it was; a search then finds no banks, and says the health.
  QTest::mouseClick(p.BanksCheckBox, Qt::LeftButton);
  EXPECT_FALSE(p.BanksGrid->isVisible());
  EXPECT_EQ(p.AnalizeBox->height(), height);
  Search();
  EXPECT_TRUE(p.banks().empty());
  EXPECT_EQ(RowCount(p.BanksGrid), 1);
  EXPECT_EQ(Lines(p.HealthLabel->text().toStdString()), cli_health);
}

// At the smallest window the grown panel stays inside it, its banks grid shows three
// games without scrolling, and each health line is one whole line (the hint has them all).
TEST_F(AnalizePanelTest, AtTheSmallestWindowThreeBanksAndWholeHealthLinesShow) {
  form->resize(form->minimumSize());
  QCoreApplication::processEvents();
  ASSERT_EQ(form->size(), QSize(600, 400));
  QTest::mouseClick(ui().AnalizeBoxCloseButton, Qt::LeftButton);
  QTest::mouseClick(win().AnalizeButton, Qt::LeftButton);
  const AnalizeControls p = ui();
  const ByteVector g3 = RandomBytes(16 * kKb, 31);
  WriteGame(roms / "g3.nes", g3);
  const fs::path blanks = dir / "blanks.bin";
  WriteBytes(blanks, Concat({g1, ByteVector(16 * kKb, 0xFF), g2, ByteVector(16 * kKb, 0x00), g3,
                             ByteVector(16 * kKb, 0xA5)}));
  ChooseDump(blanks);
  ChooseFolder(roms);
  QTest::mouseClick(p.BanksLabel, Qt::LeftButton);
  ASSERT_TRUE(p.BanksGrid->isVisible());
  const QRect box(p.AnalizeBox->mapTo(form.get(), QPoint(0, 0)), p.AnalizeBox->size());
  EXPECT_TRUE(p.AnalizeBox->parentWidget()->rect().contains(p.AnalizeBox->geometry()))
      << box.top() << "+" << box.height();
  const QRect grid(p.BanksGrid->mapTo(p.AnalizeBox, QPoint(0, 0)), p.BanksGrid->size());
  // Above the frame's last line.
  EXPECT_TRUE(p.AnalizeBox->content()->geometry().contains(grid));
  Search();

  ASSERT_EQ(RowCount(p.BanksGrid), 3);
  const int last = RowCount(p.BanksGrid) - 1;
  EXPECT_LE(p.BanksGrid->rowViewportPosition(last) + p.BanksGrid->rowHeight(last),
            p.BanksGrid->viewport()->height());
  EXPECT_EQ(p.BanksGrid->verticalScrollBar()->maximum(), 0);

  const QStringList lines = p.HealthLabel->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4) << p.HealthLabel->text().toStdString();
  EXPECT_FALSE(p.HealthLabel->wordWrap());
  const auto* area = qobject_cast<QScrollArea*>(p.HealthLabel->parentWidget()->parentWidget());
  ASSERT_NE(area, nullptr);
  const QFontMetrics metrics(p.HealthLabel->font());
  for (const QString& line : lines) {
    EXPECT_TRUE(line.startsWith(QStringLiteral("health: "))) << line.toStdString();
    EXPECT_FALSE(line.contains(QChar(0x2026))) << line.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(line), p.HealthLabel->contentsRect().width())
        << line.toStdString();
  }
  EXPECT_LE(p.HealthLabel->width(), area->viewport()->width());
  EXPECT_GE(p.HealthLabel->font().pixelSize(), 9);
  EXPECT_EQ(p.HealthLabel->toolTip(), p.HealthLabel->text());
}

// A dump cut while it is searched: the core's message, and the panel keeps the rows,
// the count line and the save it had before that search. The search is held at its
// first poll, the dump mapped by then, and the dump is cut there.
TEST_F(AnalizePanelTest, ADumpCutDuringTheSearchKeepsTheRowsFromBefore) {
  const AnalizeControls p = ui();
  ChooseDump(dump);
  ChooseFolder(roms);
  p.BanksCheckBox->setChecked(true);
  Search();
  const std::vector<std::string> before = GridRows();
  const std::vector<FoundRow> rows = p.rows();
  const std::vector<BankResult> banks = p.banks();
  const QString count = p.CountLabel->text();
  const QString health = p.HealthLabel->text();
  ASSERT_EQ(before.size(), 5u);
  ASSERT_EQ(banks.size(), 2u);
  ASSERT_FALSE(health.isEmpty());

  const fs::path many = dir / "many";
  fs::create_directory(many);
  ByteVector big;
  for (std::uint32_t i = 0; i < 200; ++i) {
    const ByteVector game = RandomBytes(32 * kKb, 100 + i);
    WriteGame(many / ("g" + std::to_string(i) + ".nes"), game);
    big.insert(big.end(), game.begin(), game.end());
  }
  big.resize(8 * 1024 * kKb, 0x5A);
  const fs::path big_path = dir / "big.bin";
  WriteBytes(big_path, big);
  ChooseDump(big_path);
  ChooseFolder(many);
  QTest::mouseClick(p.FullSearchLabel, Qt::LeftButton);
  p.Edit3->setText(QStringLiteral("1"));
  {
    HeldSearch held(analize(), 0);
    QTest::mouseClick(p.AnalizeMultiROMButton, Qt::LeftButton);
    ASSERT_TRUE(held.WaitHeld());
    ASSERT_TRUE(Mapped(big_path));
    fs::resize_file(big_path, 0);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.searching(); }, 20000));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.front().toStdString(),
            big_path.string() + ": the dump changed during the search");
  errors.clear();
  EXPECT_EQ(p.rows(), rows);
  EXPECT_EQ(GridRows(), before);
  EXPECT_EQ(p.CountLabel->text(), count);
  EXPECT_EQ(p.banks(), banks);
  EXPECT_EQ(RowCount(p.BanksGrid), 2);
  EXPECT_EQ(p.HealthLabel->text(), health);
  EXPECT_FALSE(p.TimeLabel->isVisible());
  EXPECT_TRUE(p.SaveListButton->isEnabled());
  EXPECT_TRUE(p.AnalizeMultiROMButton->isEnabled());

  // The list of those rows is the one of their search, and still not over its games.
  form->dialogs.save_file = [&](QFileDialog&) { return QPath(roms / "g2.nes"); };
  const ByteVector g2_file = ReadBytes(roms / "g2.nes");
  QTest::mouseClick(p.SaveListButton, Qt::LeftButton);
  ASSERT_EQ(errors.size(), 1);
  errors.clear();
  EXPECT_EQ(ReadBytes(roms / "g2.nes"), g2_file);
  form->dialogs.save_file = [&](QFileDialog&) { return QPath(dir / "list.txt"); };
  QTest::mouseClick(p.SaveListButton, Qt::LeftButton);
  EXPECT_TRUE(errors.isEmpty());
  const std::vector<std::string> saved = Lines(ReadText(dir / "list.txt"));
  ASSERT_GT(saved.size(), 4u);
  EXPECT_EQ(saved[3], "Game List of PRG part " + dump.string());
}

// Closing the panel while a search runs stops it; the rows of the games done by then
// come ordered, with their uncovered stretches, into the hidden grid. The small games
// are searched first; the search is held at its first poll once they are reported done
// (the poll that follows their batch, before any later batch is finished), and the
// panel is closed there. The workers go on comparing meanwhile, as a search's workers
// do until they see the cancel.
TEST_F(AnalizePanelTest, ClosingThePanelCancelsTheSearchAndKeepsOrderedRows) {
  constexpr int kSmall = 16;   // 16 KB parts
  constexpr int kLarge = 400;  // 32 KB parts
  constexpr std::uint64_t kWindow = 32 * kKb;
  constexpr int kWindows = 512;
  const fs::path many = dir / "many";
  fs::create_directory(many);
  std::vector<ByteVector> small, large;
  for (int i = 0; i < kSmall; ++i) {
    small.push_back(RandomBytes(16 * kKb, 100 + static_cast<std::uint32_t>(i)));
    WriteGame(many / ("a" + std::to_string(100 + i) + ".nes"), small.back());
  }
  for (int i = 0; i < kLarge; ++i) {
    large.push_back(RandomBytes(kWindow, 1000 + static_cast<std::uint32_t>(i)));
    WriteGame(many / ("b" + std::to_string(1000 + i) + ".nes"), large.back());
  }
  // Every eighth window holds a small game twice, the others a large game. Random bytes
  // never reach 1 % equal with another game's.
  std::map<std::uint64_t, std::string> expected;  // begin -> name
  ByteVector big;
  for (std::uint64_t w = 0; w < kWindows; ++w) {
    if (w % 8 == 0) {
      const std::size_t g = (w / 8) % kSmall;
      for (int half = 0; half < 2; ++half) {
        expected[w * kWindow + static_cast<std::uint64_t>(half) * 16 * kKb] =
            "a" + std::to_string(100 + g) + ".nes";
        big.insert(big.end(), small[g].begin(), small[g].end());
      }
    } else {
      const std::size_t g = (w * 37) % kLarge;
      expected[w * kWindow] = "b" + std::to_string(1000 + g) + ".nes";
      big.insert(big.end(), large[g].begin(), large[g].end());
    }
  }
  WriteBytes(dir / "big.bin", big);

  for (const bool by_escape : {true, false}) {
    SCOPED_TRACE(by_escape ? "Esc" : "close button");
    const AnalizeControls p = ui();
    ChooseDump(dir / "big.bin");
    ChooseFolder(many);
    QTest::mouseClick(p.FullSearchLabel, Qt::LeftButton);
    p.Edit3->setText(QStringLiteral("1"));
    {
      HeldSearch held(analize(), kSmall);
      QTest::mouseClick(p.AnalizeMultiROMButton, Qt::LeftButton);
      ASSERT_TRUE(held.WaitHeld());
      ASSERT_TRUE(p.searching());
      // The large games' batches count for the bar too as they are compared.
      ASSERT_TRUE(QTest::qWaitFor([&] { return p.AnalizeBar->value() >= kSmall; }, 20000))
          << p.AnalizeBar->value();
      EXPECT_LT(p.AnalizeBar->value(), kSmall + kLarge);
      EXPECT_EQ(p.AnalizeBar->maximum(), kSmall + kLarge);
      if (by_escape)
        Escape();
      else
        QTest::mouseClick(p.AnalizeBoxCloseButton, Qt::LeftButton);
      EXPECT_FALSE(p.AnalizeBox->isVisible());
      EXPECT_TRUE(win().ListPanel->isEnabled());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.searching(); }, 20000));

    // The small games' rows are all there, few if any of the large ones'; each row is
    // its window's game, by offset, and the gaps are the uncovered rows.
    std::vector<FoundRow> found;
    int small_rows = 0;
    for (const FoundRow& row : p.rows()) {
      if (row.kind == RowKind::Uncovered) continue;
      found.push_back(row);
      ASSERT_EQ(expected.count(row.begin), 1u) << row.begin;
      EXPECT_EQ(row.name, expected[row.begin]);
      EXPECT_EQ(row.kind, RowKind::Exact);
      small_rows += row.name[0] == 'a';
    }
    EXPECT_EQ(small_rows, kWindows / 8 * 2);
    EXPECT_LT(found.size(), expected.size());
    EXPECT_TRUE(
        std::is_sorted(found.begin(), found.end(),
                       [](const FoundRow& x, const FoundRow& y) { return x.begin < y.begin; }));
    std::vector<FoundRow> completed = found;
    AddUncoveredRows(completed, big.size());
    EXPECT_EQ(p.rows(), completed);
    const std::vector<std::string> grid = GridRows();
    ASSERT_EQ(grid.size(), p.rows().size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
      std::string cells;
      for (const FoundColumn column : kFoundColumnOrder)
        cells += (column == FoundColumn::Begin ? "" : "\t") + CellText(p.rows()[i], column);
      EXPECT_EQ(grid[i], cells);
    }

    // Opened again: an empty grid, the inputs free.
    QTest::mouseClick(win().AnalizeButton, Qt::LeftButton);
    EXPECT_EQ(GridRows(), (std::vector<std::string>{"\t\t\t"}));
    EXPECT_FALSE(p.SaveListButton->isEnabled());
    EXPECT_TRUE(p.PartButton->isEnabled());
    EXPECT_TRUE(p.AnalizeMultiROMButton->isEnabled());
    QTest::mouseClick(p.FullSearchLabel, Qt::LeftButton);
  }
}

}  // namespace
}  // namespace kestrel::test
