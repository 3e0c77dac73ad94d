// The sort panel and "Export list..." on FakePanelHost: the steps and their places, the
// sort on its worker and its end, Esc, and the export of the host's listing.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTest>
#include <algorithm>

#include "tests/collection/sort_controls.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/fixtures.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// Paths relative to root, without the folders. They are sorted because directory iteration has no
// fixed order. The iterator throws when root does not exist, so a caller that is not sure must
// check first.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

// dir: a.nes (horizontal, battery), b.nes (vertical), c.bin
class SortAloneTest : public ::testing::Test {
 protected:
  // The ROMs are written before Open so that the host's listing has them; a test that adds more
  // opens the folder again.
  void SetUp() override {
    WriteRom(dir / "a.nes", MakeHeader(1, 1, 0x02));
    WriteRom(dir / "b.nes", MakeHeader(2, 0, 0x01));
    WriteRom(dir / "c.bin", MakeHeader(1, 1));
    host.Open(dir.path());
  }
  // An error left in the host fails the test, so a test that expects one must check it and then
  // clear the list.
  void TearDown() override {
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
  }

  SortControls ui() const { return SortControls(panel); }
  // The wait keeps the event loop running, up to 20 seconds. A timeout is recorded as a failure,
  // but the ASSERT returns just from this helper and the test goes on.
  void WaitForTheSort() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panel.sorting(); }, 20000));
  }

  // The order matters: panel refers to what host makes, so host comes before it, and dir, declared
  // first, is destroyed last, after the host that has it open.
  TempDir dir;
  FakePanelHost host;  // a sort that ends says so in host.messages
  SortRomPanel& panel = host.Make<SortRomPanel>();
};

TEST_F(SortAloneTest, StepsAreAddedAsCopiesAndRemovedOnClose) {
  host.Run(WindowCommand::Sort);
  ASSERT_TRUE(panel.SortBox->isVisible());
  EXPECT_EQ(panel.SortBox->title(), QStringLiteral("Sort ROM files"));
  const QString folder = QString::fromStdString(dir.path().string());
  EXPECT_EQ(ui().SortBoxPathEdit->text(), folder);
  EXPECT_EQ(ui().SortBoxSortedPathEdit->text(), folder);
  EXPECT_EQ(ui().SortBoxCombo1->count(), 8);
  EXPECT_EQ(ui().SortBoxCombo1->currentText(), QStringLiteral("Sort by Mapper Name"));
  EXPECT_FALSE(ui().SortBoxSortingLabel->isVisible());
  ExpectPlaced(panel);

  // An item other than the first is chosen, so that the added step shows it has taken over the
  // selection and not just the eight entries.
  ui().SortBoxCombo1->setCurrentIndex(2);
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(panel.steps().size(), 2u);
  EXPECT_EQ(panel.steps()[1]->objectName(), QStringLiteral("SortBoxCombo2"));
  EXPECT_EQ(panel.steps()[1]->count(), 8);
  EXPECT_EQ(panel.steps()[1]->currentText(), QStringLiteral("Sort by Mirroring"));
  ExpectPlaced(panel);

  // Two steps and six more make eight, the limit, where the add button goes away. Removing one
  // brings it back.
  for (int i = 0; i < 6; ++i) QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(panel.steps().size(), 8u);
  EXPECT_EQ(panel.steps()[7]->objectName(), QStringLiteral("SortBoxCombo8"));
  EXPECT_FALSE(ui().SortBoxAddButton->isVisible());
  ExpectPlaced(panel);

  QTest::mouseClick(ui().SortBoxDelButton, Qt::LeftButton);
  EXPECT_EQ(panel.steps().size(), 7u);
  EXPECT_TRUE(ui().SortBoxAddButton->isVisible());
  ExpectPlaced(panel);

  // The target folder shows from the label as from the box; the panel grows with it.
  QTest::mouseClick(ui().SortBoxSameFolderCheckLabel, Qt::LeftButton);
  EXPECT_FALSE(ui().SortBoxSameFolderCheckBox->isChecked());
  // 260 in all: 110 for the panel with one step, 20 for each of the six further steps and 30 for
  // the target folder's row.
  EXPECT_EQ(panel.SortBox->height(), 110 + 6 * 20 + 30);
  ExpectPlaced(panel);

  QTest::mouseClick(panel.SortBoxCloseButton, Qt::LeftButton);
  EXPECT_FALSE(panel.SortBox->isVisible());
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(panel.steps().size(), 1u);
  // The box is hidden here, but its controls must already stand as for one step.
  ExpectPlaced(panel);

  // The first step's item and the check box stay for the next opening; Esc closes too.
  host.Run(WindowCommand::Sort);
  EXPECT_EQ(ui().SortBoxCombo1->currentText(), QStringLiteral("Sort by Mirroring"));
  EXPECT_FALSE(ui().SortBoxSameFolderCheckBox->isChecked());
  // 110 for one step and 30 for the target row, which is still shown because the check box kept
  // its state.
  EXPECT_EQ(panel.SortBox->height(), 140);
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  host.Escape();
  EXPECT_FALSE(panel.SortBox->isVisible());
  EXPECT_EQ(panel.steps().size(), 1u);
  EXPECT_EQ(panel.SortBox->height(), 140);
}

TEST_F(SortAloneTest, SortsOnAWorkerWithTheInputsLocked) {
  // Answers the folder dialog in place of a user. It runs at the Browse click, by which time the
  // out folder has been created.
  host.dialogs.folder = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Path of Sorted ROMs"));
    return QString::fromStdString((dir / "out").string());
  };
  host.Run(WindowCommand::Sort);
  ui().SortBoxCombo1->setCurrentIndex(2);  // mirroring
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  panel.steps()[1]->setCurrentIndex(6);  // battery
  // The box starts checked, so this click unchecks it and brings up the target folder's field and
  // Browse button.
  QTest::mouseClick(ui().SortBoxSameFolderCheckBox, Qt::LeftButton);
  fs::create_directory(dir / "out");
  QTest::mouseClick(ui().SortBoxSortedPathBrowse, Qt::LeftButton);

  QTest::mouseClick(ui().SortBoxSortButton, Qt::LeftButton);
  // Nothing waits between the click and these checks, so they see the panel as the click left it,
  // with the sort still under way.
  EXPECT_TRUE(panel.sorting());
  EXPECT_TRUE(ui().SortBoxSortingLabel->isVisible());
  for (QWidget* input : std::initializer_list<QWidget*>{
           ui().SortBoxSortButton, ui().SortBoxAddButton, ui().SortBoxSortedPathEdit,
           ui().SortBoxSameFolderCheckBox, panel.steps()[0], panel.steps()[1]})
    EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
  WaitForTheSort();

  EXPECT_FALSE(ui().SortBoxSortingLabel->isVisible());
  EXPECT_TRUE(ui().SortBoxSortButton->isEnabled());
  EXPECT_TRUE(panel.steps()[1]->isEnabled());
  EXPECT_TRUE(panel.SortBox->isVisible());  // open for another sort
  // Each step makes one folder level, in step order: a.nes is horizontal with a battery, b.nes
  // vertical without. c.bin is not sorted.
  EXPECT_EQ(FilesUnder(dir / "out"),
            (std::vector<std::string>{"Horizontal/battery/a.nes", "Vertical/nobattery/b.nes"}));

  // An empty target folder is refused with the message, nothing copied.
  ui().SortBoxSortedPathEdit->clear();
  QTest::mouseClick(ui().SortBoxSortButton, Qt::LeftButton);
  // Returns at once if the refusal came before a worker was started, so the test holds either way.
  WaitForTheSort();
  ASSERT_EQ(host.errors, QStringList{QStringLiteral("Unable to create directory")});
  // Without this TearDown would report the expected error as a failure.
  host.errors.clear();
  EXPECT_TRUE(ui().SortBoxSortButton->isEnabled());
}

// The host says how many ROMs went into how many folders; the steps stay for another sort.
TEST_F(SortAloneTest, AFinishedSortSaysHowManyROMsWentIntoHowManyFolders) {
  WriteRom(dir / "d.nes", MakeHeader(1, 1, 0x02));  // horizontal, battery, as a.nes
  host.Open(dir.path());
  host.Run(WindowCommand::Sort);
  // A click toggles the box, so it is clicked just when unchecked; the tree must grow in the
  // source folder, where the test looks for it.
  if (!ui().SortBoxSameFolderCheckBox->isChecked())
    QTest::mouseClick(ui().SortBoxSameFolderCheckBox, Qt::LeftButton);
  ui().SortBoxCombo1->setCurrentIndex(2);  // mirroring
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  panel.steps()[1]->setCurrentIndex(6);  // battery
  QTest::mouseClick(ui().SortBoxSortButton, Qt::LeftButton);
  WaitForTheSort();

  // The three are a.nes, b.nes and d.nes. Folders count where copies land, Horizontal/battery and
  // Vertical/nobattery, and not their two parents, which would make four.
  EXPECT_EQ(host.messages, QStringList{QStringLiteral("3 ROMs copied into 2 folders")});
  EXPECT_EQ(FilesUnder(dir / "Horizontal").size() + FilesUnder(dir / "Vertical").size(), 3u);
  ASSERT_EQ(panel.steps().size(), 2u);
  EXPECT_EQ(panel.steps()[0]->currentIndex(), 2);
  EXPECT_EQ(panel.steps()[1]->currentIndex(), 6);
  EXPECT_TRUE(panel.SortBox->isVisible());
}

TEST_F(SortAloneTest, EscStopsTheSortKeepingWholeCopies) {
  // Enough ROMs that the sort is still running when Esc comes. The last argument is cut to a byte,
  // so it repeats after 256 files.
  for (int i = 0; i < 400; ++i)
    WriteRom(dir / ("g" + std::to_string(i) + ".nes"), MakeHeader(2, 1, 0x01),
             static_cast<std::uint8_t>(i));
  host.Open(dir.path());
  host.Run(WindowCommand::Sort);
  if (!ui().SortBoxSameFolderCheckBox->isChecked())
    QTest::mouseClick(ui().SortBoxSameFolderCheckBox, Qt::LeftButton);
  ui().SortBoxCombo1->setCurrentIndex(7);  // trainer
  QTest::mouseClick(ui().SortBoxSortButton, Qt::LeftButton);
  ASSERT_TRUE(panel.sorting());
  host.Escape();

  // Checked without a wait: Escape must return with the sort already ended and the panel closed,
  // in one key press.
  EXPECT_FALSE(panel.sorting());
  EXPECT_FALSE(panel.SortBox->isVisible());
  EXPECT_TRUE(ui().SortBoxSortButton->isEnabled());
  EXPECT_TRUE(host.messages.isEmpty());  // a stopped sort ends without a word
  // However far it came, every copy there is whole and no temporary is left.
  const fs::path tree = dir / "notrainer";
  // The stop may come before the first copy, when the folder does not exist yet and FilesUnder
  // would throw.
  const auto copies = fs::exists(tree) ? FilesUnder(tree) : std::vector<std::string>{};
  // a.nes and b.nes have no trainer either, so a sort that ran to its end would leave 402 copies
  // here. The limit therefore also shows that Esc cut it short.
  EXPECT_LE(copies.size(), 400u);
  for (const std::string& copy : copies)
    EXPECT_EQ(ReadBytes(tree / copy), ReadBytes(dir / copy)) << copy;
  // 403 are the sources: 400 made here, a.nes, b.nes and c.bin. A leftover temporary would raise
  // the count.
  EXPECT_EQ(FilesUnder(dir.path()).size(), 403 + copies.size());
}

TEST_F(SortAloneTest, ExportListWritesTheRowsInTheListOrder) {
  QString dialog_title;
  QStringList dialog_filters;
  QString proposed;
  const fs::path out = dir / "sub" / "gamelist.csv";
  fs::create_directory(dir / "sub");
  host.dialogs.save_file = [&](QFileDialog& dialog) {
    dialog_title = dialog.windowTitle();
    dialog_filters = dialog.nameFilters();
    // The part after the last slash, so the proposed name is compared without its folder.
    proposed = dialog.selectedFiles().value(0).section(QLatin1Char('/'), -1);
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("csv"));
    // The dialog must go on asking before it replaces an existing file.
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), dir.path());
    return QString::fromStdString(out.string());
  };
  // Set before Open, which makes the listing whose order the export follows.
  host.listing.by_name = false;  // by size
  host.Open(dir.path());
  const int runs = host.listing_runs;
  host.Run(WindowCommand::ExportList);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !panel.exporting(); }, 20000));

  EXPECT_EQ(dialog_title, QStringLiteral("Save game list"));
  EXPECT_EQ(dialog_filters, (QStringList{QStringLiteral("CSV files (*.csv)"),
                                         QStringLiteral("All files (*)")}));
  EXPECT_EQ(proposed, QStringLiteral("gamelist.csv"));  // "gamelist" with the default suffix
  const auto bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  // Five lines of heading with the column names, two rows, then a blank line and two closing
  // lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  const auto rows = text.find("NTSC;\r\n") + 7;
  // The text runs up to the blank line after the rows, so the last row is compared without its
  // line end.
  EXPECT_EQ(text.substr(rows, text.find("\r\n\r\n", rows) - rows),
            "a.NES;16;8;0;NROM - (No Mapper);Horizontal;+;-;-;-;+;\r\n"
            "b.NES;32;0;0;NROM - (No Mapper);Vertical;-;-;-;-;+;");
  // The listed folder stays, read again.
  EXPECT_EQ(host.CurrentFolder(), dir.path());
  // The export must lead to exactly one new listing.
  EXPECT_EQ(host.listing_runs, runs + 1);

  // Cancelled: nothing written.
  fs::remove(out);
  host.dialogs.save_file = [](QFileDialog&) { return QString(); };
  host.Run(WindowCommand::ExportList);
  // No wait is needed, because an empty answer from the dialog must not start an export at all.
  EXPECT_FALSE(panel.exporting());
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace kestrel::test
