// The analyser panel alone, on FakePanelHost: its search runs as a background task and
// fills the grid with the core's rows, its save refuses the search's own files, and any
// close of the panel cancels the search.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTest>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/multirom/analyser_controls.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/fixtures.h"
#include "tools/multirom/analyser.h"
#include "tools/multirom/found_list.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kKb = 1024;

QString QPath(const fs::path& path) {
  return QString::fromStdString(path.string());
}

std::vector<std::string> Lines(const ByteVector& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// roms/: g1 (32 KB), g2 (16 KB), g3 (not in the dump), a text file. dump.bin: 32 KB
// unknown, g1, g2, g1 with a fifth of its bytes changed.
class AnalizePanelAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(roms);
    const ByteVector g1 = RandomBytes(32 * kKb, 1);
    const ByteVector g2 = RandomBytes(16 * kKb, 2);
    WriteGame(roms / "g1.nes", g1, RandomBytes(8 * kKb, 3));
    WriteGame(roms / "g2.nes", g2);
    WriteGame(roms / "g3.nes", RandomBytes(16 * kKb, 4));
    WriteText(roms / "notes.txt", "not a game");
    ByteVector near = g1;
    for (std::size_t i = 0; i < near.size(); i += 5) near[i] ^= 0x5A;
    WriteBytes(dump, Concat({RandomBytes(32 * kKb, 5), g1, g2, RandomBytes(16 * kKb, 6), near}));
    fs::create_directory(dir / "work");
    host.Open(dir / "work");
    host.Run(WindowCommand::AnalizeMultiRom);
    ASSERT_TRUE(ui.AnalizeBox->isVisible());
  }
  void TearDown() override {
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
  }

  void Choose(const fs::path& part, const fs::path& folder) {
    host.dialogs.open_file = [part](QFileDialog&) { return QPath(part); };
    QTest::mouseClick(ui.ROMpartButton, Qt::LeftButton);
    host.dialogs.folder = [folder](QFileDialog&) { return QPath(folder); };
    QTest::mouseClick(ui.MultiROMButton, Qt::LeftButton);
  }
  // The grid's cells, row by row.
  std::vector<std::vector<std::string>> Grid() const {
    std::vector<std::vector<std::string>> cells;
    for (int r = 0; r < RowCount(ui.StringGrid1); ++r) {
      cells.emplace_back();
      for (int c = 0; c < ui.StringGrid1->model()->columnCount(); ++c)
        cells.back().push_back(GridText(ui.StringGrid1, r, c).toStdString());
    }
    return cells;
  }
  static std::vector<std::vector<std::string>> Cells(const std::vector<FoundRow>& rows) {
    std::vector<std::vector<std::string>> cells;
    for (const FoundRow& row : rows) {
      cells.emplace_back();
      for (const FoundColumn column : kFoundColumnOrder)
        cells.back().push_back(CellText(row, column));
    }
    return cells;
  }

  TempDir dir;
  fs::path roms = dir / "roms";
  fs::path dump = dir / "dump.bin";
  FakePanelHost host;
  AnalizePanel& panel = host.Make<AnalizePanel>();
  AnalizeControls ui{panel};
};

TEST_F(AnalizePanelAlone, ASearchFillsTheGridWithTheCoresRows) {
  Choose(dump, roms);
  const struct {
    const char* label;
    bool full_search;
    const char* tolerance;
    Tolerance searched;
    std::size_t rows;
  } cases[] = {
      {"Full ROM search", true, "75", kExactOnly, 4},  // unknown, g1, g2, unknown
      {"tolerance 75", false, "75", 75, 5},            // and the near g1 at 80 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ui.CheckBox1->setChecked(c.full_search);
    ui.Edit3->setText(QLatin1String(c.tolerance));
    QTest::mouseClick(ui.AnalizeMultiROMButton, Qt::LeftButton);
    // While it runs its inputs are locked, and a second search cannot start.
    ASSERT_TRUE(ui.searching());
    for (QWidget* w : std::initializer_list<QWidget*>{ui.AnalizeMultiROMButton, ui.ROMpartButton,
                                                      ui.MultiROMButton, ui.PartButton,
                                                      ui.CheckBox1, ui.Edit3, ui.SaveListButton})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(ui.TimeLabel->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.searching(); }, 20000));

    AnalyseResult core;
    Analyse({dump, roms, ChipPart::Prg, c.searched}, core);
    ASSERT_EQ(core.rows.size(), c.rows);
    EXPECT_EQ(ui.rows(), core.rows);
    EXPECT_EQ(Grid(), Cells(core.rows));
    EXPECT_EQ(ui.CountLabel->text().toStdString(), CountLineText(core.counts));
    EXPECT_EQ(ui.AnalizeBar->maximum(), 3);
    EXPECT_EQ(ui.AnalizeBar->value(), 3);
    EXPECT_FALSE(ui.TimeLabel->isVisible());
    EXPECT_TRUE(ui.SaveListButton->isEnabled());
    EXPECT_TRUE(ui.AnalizeMultiROMButton->isEnabled());
    EXPECT_EQ(ui.Edit3->isEnabled(), !c.full_search);
  }
}

// A dump gone since it was chosen: the core's message, and the panel as after a search,
// with nothing to save and no time left showing.
TEST_F(AnalizePanelAlone, ASearchThatFailsSaysWhyAndFreesTheInputs) {
  Choose(dump, roms);
  fs::remove(dump);
  QTest::mouseClick(ui.AnalizeMultiROMButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.searching(); }, 20000));
  EXPECT_EQ(host.errors, QStringList{QPath(dump) + QStringLiteral(": ") +
                                     QLatin1String(kFileNotFound)});
  host.errors.clear();
  EXPECT_FALSE(ui.TimeLabel->isVisible());
  EXPECT_TRUE(ui.rows().empty());
  EXPECT_FALSE(ui.SaveListButton->isEnabled());
  EXPECT_TRUE(ui.ROMpartButton->isEnabled());
  EXPECT_TRUE(ui.PartButton->isEnabled());
}

TEST_F(AnalizePanelAlone, TheSaveRefusesTheDumpAndAGameOfTheFolder) {
  Choose(dump, roms);
  QTest::mouseClick(ui.AnalizeMultiROMButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.searching(); }, 20000));
  ASSERT_EQ(ui.rows().size(), 4u);

  for (const fs::path& input : {dump, roms / "g1.nes"}) {
    const ByteVector before = ReadBytes(input);
    host.dialogs.save_file = [&](QFileDialog&) { return QPath(input); };
    QTest::mouseClick(ui.SaveListButton, Qt::LeftButton);
    EXPECT_EQ(host.errors,
              QStringList{QPath(input) + QStringLiteral(": ") + QLatin1String(kOutputIsInput)});
    host.errors.clear();
    EXPECT_EQ(ReadBytes(input), before);
  }
  // Elsewhere the list is the core's for the rows and the search they come from.
  host.dialogs.save_file = [&](QFileDialog&) { return QPath(dir / "list.txt"); };
  QTest::mouseClick(ui.SaveListButton, Qt::LeftButton);
  std::vector<std::string> saved = Lines(ReadBytes(dir / "list.txt"));
  const std::string text = GameListText(ui.rows(), ChipPart::Prg, dump.string(), "now");
  std::vector<std::string> expected = Lines(ByteVector(text.begin(), text.end()));
  ASSERT_EQ(saved.size(), expected.size());
  EXPECT_EQ(saved[2].rfind("Today is ", 0), 0u);
  saved.erase(saved.begin() + 2);
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(saved, expected);
}

// 400 games of 32 KB against a 16 MB dump at tolerance 1: nearly every byte of every
// window is compared, which takes far longer than the close, which comes at once. The
// search ends without finishing; whatever it found by then comes ordered and completed
// into the hidden grid.
TEST_F(AnalizePanelAlone, AnyCloseCancelsTheSearch) {
  constexpr int kGames = 400;
  constexpr std::uint64_t kWindow = 32 * kKb;
  constexpr std::uint64_t kWindows = 512;
  const fs::path many = dir / "many";
  fs::create_directory(many);
  std::vector<ByteVector> games;
  for (int i = 0; i < kGames; ++i) {
    games.push_back(RandomBytes(kWindow, 1000 + static_cast<std::uint32_t>(i)));
    WriteGame(many / ("g" + std::to_string(1000 + i) + ".nes"), games.back());
  }
  std::map<std::uint64_t, std::string> expected;  // begin -> name
  ByteVector big;
  for (std::uint64_t w = 0; w < kWindows; ++w) {
    const std::size_t g = (w * 37) % kGames;
    expected[w * kWindow] = "g" + std::to_string(1000 + g) + ".nes";
    big.insert(big.end(), games[g].begin(), games[g].end());
  }
  WriteBytes(dir / "big.bin", big);
  QTest::mouseClick(ui.FullSearchLabel, Qt::LeftButton);
  ui.Edit3->setText(QStringLiteral("1"));

  // The panel's close button, and a close from elsewhere (the drive box, "Refresh").
  for (const bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "close button" : "another close");
    if (!ui.AnalizeBox->isVisible()) host.Run(WindowCommand::AnalizeMultiRom);
    Choose(dir / "big.bin", many);
    QTest::mouseClick(ui.AnalizeMultiROMButton, Qt::LeftButton);
    ASSERT_TRUE(ui.searching());
    if (by_button)
      QTest::mouseClick(ui.AnalizeBoxCloseButton, Qt::LeftButton);
    else
      host.ClosePanels(nullptr);
    EXPECT_FALSE(ui.AnalizeBox->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.searching(); }, 20000));

    EXPECT_LT(ui.AnalizeBar->value(), kGames);
    std::vector<FoundRow> found;
    for (const FoundRow& row : ui.rows()) {
      if (row.kind == RowKind::Uncovered) continue;
      EXPECT_EQ(row.kind, RowKind::Exact);
      ASSERT_EQ(expected.count(row.begin), 1u) << row.begin;
      EXPECT_EQ(row.name, expected[row.begin]);
      found.push_back(row);
    }
    EXPECT_LT(found.size(), expected.size());
    std::vector<FoundRow> completed = found;
    OrderRows(completed);
    AddUncoveredRows(completed, big.size());
    EXPECT_EQ(ui.rows(), completed);
    if (ui.rows().empty())
      EXPECT_EQ(Grid(), (std::vector<std::vector<std::string>>{{"", "", "", ""}}));
    else
      EXPECT_EQ(Grid(), Cells(ui.rows()));
    // The inputs are free again.
    EXPECT_TRUE(ui.PartButton->isEnabled());
    EXPECT_TRUE(ui.AnalizeMultiROMButton->isEnabled());
  }
}

}  // namespace
}  // namespace kestrel::test
