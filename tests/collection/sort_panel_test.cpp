// The sort panel and "Export list...", driven in the main window offscreen.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "browser/list_view_widgets.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"
#include "tools/collection/sort_layout.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

QRect R(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

// dir: a.nes (horizontal, battery), b.nes (vertical), c.bin
class SortPanelTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    WriteRom(dir / "a.nes", MakeHeader(1, 1, 0x02));
    WriteRom(dir / "b.nes", MakeHeader(2, 0, 0x01));
    WriteRom(dir / "c.bin", MakeHeader(1, 1));
    Open(dir.path());
    // A sort that ends says so in a message box: kept here instead.
    form->dialogs.message = [this](const QString& text) { messages << text; };
  }

  QStringList messages;

  SortRomPanel& p() const { return sort(); }

  // Every control where the layout puts it for the current steps and check box.
  void ExpectPlaced() const {
    const SortBoxPlaces want = SortBoxLayout(static_cast<int>(p().steps().size()),
                                             p().SortBoxSameFolderCheckBox->isChecked());
    EXPECT_EQ(p().SortBox->height(), want.height);
    for (std::size_t i = 0; i < p().steps().size(); ++i) {
      EXPECT_EQ(p().steps()[i]->geometry(), R(want.steps[i])) << i;
      EXPECT_FALSE(p().steps()[i]->isHidden());
    }
    EXPECT_EQ(p().SortBoxAddButton->geometry(), R(want.add_button));
    EXPECT_EQ(p().SortBoxDelButton->geometry(), R(want.del_button));
    EXPECT_EQ(!p().SortBoxAddButton->isHidden(), want.add_visible);
    EXPECT_EQ(!p().SortBoxDelButton->isHidden(), want.del_visible);
    EXPECT_EQ(!p().SortBoxSortedPathEdit->isHidden(), want.target_visible);
    EXPECT_EQ(p().SortBoxSortedPathEdit->geometry(), R(want.target_edit));
    EXPECT_EQ(p().SortBoxSortedPathLabel->geometry(), R(want.target_label));
    EXPECT_EQ(p().SortBoxSortButton->geometry(), R(want.sort_button));
    EXPECT_EQ(p().SortBoxSameFolderCheckBox->geometry(), R(want.check_box));
    EXPECT_EQ(p().SortBoxSameFolderCheckLabel->geometry(), R(want.check_label));
  }

  void WaitForTheExport() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !p().exporting(); }, 20000));
  }

  void WaitForTheSort() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !p().sorting(); }, 20000));
  }
};

TEST_F(SortPanelTest, StepsAreAddedAsCopiesAndRemovedOnClose) {
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  ASSERT_TRUE(p().SortBox->isVisible());
  EXPECT_EQ(p().SortBox->title(), QStringLiteral("Sort ROM files"));
  EXPECT_FALSE(form->ListPanel->isEnabled());
  const QString folder = QString::fromStdString(dir.path().string());
  EXPECT_EQ(p().SortBoxPathEdit->text(), folder);
  EXPECT_EQ(p().SortBoxSortedPathEdit->text(), folder);
  EXPECT_EQ(p().SortBoxCombo1->count(), 8);
  EXPECT_EQ(p().SortBoxCombo1->currentText(), QStringLiteral("Sort by Mapper Name"));
  EXPECT_FALSE(p().SortBoxSortingLabel->isVisible());
  ExpectPlaced();

  p().SortBoxCombo1->setCurrentIndex(2);
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(p().steps().size(), 2u);
  EXPECT_EQ(p().steps()[1]->objectName(), QStringLiteral("SortBoxCombo2"));
  EXPECT_EQ(p().steps()[1]->count(), 8);
  EXPECT_EQ(p().steps()[1]->currentText(), QStringLiteral("Sort by Mirroring"));
  ExpectPlaced();

  for (int i = 0; i < 6; ++i) QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(p().steps().size(), 8u);
  EXPECT_EQ(p().steps()[7]->objectName(), QStringLiteral("SortBoxCombo8"));
  EXPECT_FALSE(p().SortBoxAddButton->isVisible());
  ExpectPlaced();

  QTest::mouseClick(p().SortBoxDelButton, Qt::LeftButton);
  EXPECT_EQ(p().steps().size(), 7u);
  EXPECT_TRUE(p().SortBoxAddButton->isVisible());
  ExpectPlaced();

  // The target folder shows from the label as from the box; the panel grows with it.
  QTest::mouseClick(p().SortBoxSameFolderCheckLabel, Qt::LeftButton);
  EXPECT_FALSE(p().SortBoxSameFolderCheckBox->isChecked());
  EXPECT_EQ(p().SortBox->height(), 110 + 6 * 20 + 30);
  ExpectPlaced();

  QTest::mouseClick(p().SortBoxCloseButton, Qt::LeftButton);
  EXPECT_FALSE(p().SortBox->isVisible());
  EXPECT_TRUE(form->ListPanel->isEnabled());
  EXPECT_EQ(p().steps().size(), 1u);
  ExpectPlaced();

  // The first step's item and the check box stay for the next opening; Esc closes too.
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  EXPECT_EQ(p().SortBoxCombo1->currentText(), QStringLiteral("Sort by Mirroring"));
  EXPECT_FALSE(p().SortBoxSameFolderCheckBox->isChecked());
  EXPECT_EQ(p().SortBox->height(), 140);
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  Escape();
  EXPECT_FALSE(p().SortBox->isVisible());
  EXPECT_EQ(p().steps().size(), 1u);
  EXPECT_EQ(p().SortBox->height(), 140);
}

TEST_F(SortPanelTest, StepsRemovedWhileCollapsedLeaveTheOneStepHeight) {
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(p().SortBox->height(), 150);
  MouseDoubleClick(p().SortBox, {40, 5});
  ASSERT_EQ(p().SortBox->height(), 18);
  Escape();
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  EXPECT_EQ(p().SortBox->height(), 18);  // opens collapsed
  MouseDoubleClick(p().SortBox, {40, 5});
  EXPECT_EQ(p().steps().size(), 1u);
  ExpectPlaced();
}

// Steps and the target folder make the panel taller; it moves up as far as it must to
// stay inside the list, so its bottom row can be reached at the smallest window too.
TEST_F(SortPanelTest, AGrowingPanelStaysInsideTheList) {
  const auto expect_inside = [this](const char* when) {
    const layout::ListArea list = form->ListArea();
    const QRect panel = p().SortBox->geometry();
    EXPECT_GT(panel.top(), layout::kPanelTopLimit) << when;
    EXPECT_LT(panel.top() + panel.height(), list.Bottom()) << when;
    for (QWidget* w :
         std::initializer_list<QWidget*>{p().SortBoxSortButton, p().SortBoxSameFolderCheckBox})
      EXPECT_EQ(form->childAt(w->mapTo(form.get(), w->rect().center())), w) << when;
  };
  for (const QSize size : {QSize(612, 479), QSize(600, 400)}) {
    form->resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->size(), size);
    QTest::mouseClick(form->SortButton, Qt::LeftButton);
    for (int i = 0; i < 7; ++i) QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
    QTest::mouseClick(p().SortBoxSameFolderCheckLabel, Qt::LeftButton);
    ASSERT_EQ(p().SortBox->height(), 110 + 7 * 20 + 30);
    expect_inside("eight steps and the target folder");
    QTest::mouseClick(p().SortBoxCloseButton, Qt::LeftButton);
    QTest::mouseClick(p().SortBoxSameFolderCheckLabel, Qt::LeftButton);
  }

  // Moved down as far as a drag goes, it rises by what it gains and no more.
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  const int lowest = form->ListArea().Bottom() - p().SortBox->height() - 1;
  p().SortBox->move(p().SortBox->x(), lowest);
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  EXPECT_EQ(p().SortBox->y(), lowest - 20);
  expect_inside("a step added at the bottom");
  // Expanded there after a collapse, the same.
  MouseDoubleClick(p().SortBox, {40, 5});
  ASSERT_EQ(p().SortBox->height(), 18);
  p().SortBox->move(p().SortBox->x(), form->ListArea().Bottom() - 19);
  MouseDoubleClick(p().SortBox, {40, 5});
  expect_inside("expanded at the bottom");
}

TEST_F(SortPanelTest, SortsOnAWorkerWithTheInputsLocked) {
  form->dialogs.folder = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Path of Sorted ROMs"));
    return QString::fromStdString((dir / "out").string());
  };
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  p().SortBoxCombo1->setCurrentIndex(2);  // mirroring
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  p().steps()[1]->setCurrentIndex(6);  // battery
  QTest::mouseClick(p().SortBoxSameFolderCheckBox, Qt::LeftButton);
  fs::create_directory(dir / "out");
  QTest::mouseClick(p().SortBoxSortedPathBrowse, Qt::LeftButton);

  QTest::mouseClick(p().SortBoxSortButton, Qt::LeftButton);
  EXPECT_TRUE(p().sorting());
  EXPECT_TRUE(p().SortBoxSortingLabel->isVisible());
  for (QWidget* input : std::initializer_list<QWidget*>{
           p().SortBoxSortButton, p().SortBoxAddButton, p().SortBoxSortedPathEdit,
           p().SortBoxSameFolderCheckBox, p().steps()[0], p().steps()[1]})
    EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
  WaitForTheSort();

  EXPECT_FALSE(p().SortBoxSortingLabel->isVisible());
  EXPECT_TRUE(p().SortBoxSortButton->isEnabled());
  EXPECT_TRUE(p().steps()[1]->isEnabled());
  EXPECT_TRUE(p().SortBox->isVisible());  // open for another sort
  EXPECT_EQ(FilesUnder(dir / "out"),
            (std::vector<std::string>{"Horizontal/battery/a.nes", "Vertical/nobattery/b.nes"}));

  // An empty target folder is refused with the message, nothing copied.
  p().SortBoxSortedPathEdit->clear();
  QTest::mouseClick(p().SortBoxSortButton, Qt::LeftButton);
  WaitForTheSort();
  ASSERT_EQ(errors, QStringList{QStringLiteral("Unable to create directory")});
  errors.clear();
  EXPECT_TRUE(p().SortBoxSortButton->isEnabled());
}

// The window says how many ROMs went into how many folders; the steps stay for another sort.
TEST_F(SortPanelTest, AFinishedSortSaysHowManyROMsWentIntoHowManyFolders) {
  WriteRom(dir / "d.nes", MakeHeader(1, 1, 0x02));  // horizontal, battery, as a.nes
  Open(dir.path());
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  if (!p().SortBoxSameFolderCheckBox->isChecked())
    QTest::mouseClick(p().SortBoxSameFolderCheckBox, Qt::LeftButton);
  p().SortBoxCombo1->setCurrentIndex(2);  // mirroring
  QTest::mouseClick(p().SortBoxAddButton, Qt::LeftButton);
  p().steps()[1]->setCurrentIndex(6);  // battery
  QTest::mouseClick(p().SortBoxSortButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !p().sorting(); }, 20000));

  EXPECT_EQ(messages, QStringList{QStringLiteral("3 ROMs copied into 2 folders")});
  EXPECT_EQ(FilesUnder(dir / "Horizontal").size() + FilesUnder(dir / "Vertical").size(), 3u);
  ASSERT_EQ(p().steps().size(), 2u);
  EXPECT_EQ(p().steps()[0]->currentIndex(), 2);
  EXPECT_EQ(p().steps()[1]->currentIndex(), 6);
  EXPECT_TRUE(p().SortBox->isVisible());
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SortPanelTest, EscStopsTheSortKeepingWholeCopies) {
  for (int i = 0; i < 400; ++i)
    WriteRom(dir / ("g" + std::to_string(i) + ".nes"), MakeHeader(2, 1, 0x01),
             static_cast<std::uint8_t>(i));
  Open(dir.path());
  QTest::mouseClick(form->SortButton, Qt::LeftButton);
  if (!p().SortBoxSameFolderCheckBox->isChecked())
    QTest::mouseClick(p().SortBoxSameFolderCheckBox, Qt::LeftButton);
  p().SortBoxCombo1->setCurrentIndex(7);  // trainer
  QTest::mouseClick(p().SortBoxSortButton, Qt::LeftButton);
  ASSERT_TRUE(p().sorting());
  Escape();

  EXPECT_FALSE(p().sorting());
  EXPECT_FALSE(p().SortBox->isVisible());
  EXPECT_TRUE(p().SortBoxSortButton->isEnabled());
  // However far it came, every copy there is whole and no temporary is left.
  const fs::path tree = dir / "notrainer";
  const auto copies = fs::exists(tree) ? FilesUnder(tree) : std::vector<std::string>{};
  EXPECT_LE(copies.size(), 400u);
  for (const std::string& copy : copies)
    EXPECT_EQ(ReadBytes(tree / copy), ReadBytes(dir / copy)) << copy;
  EXPECT_EQ(FilesUnder(dir.path()).size(), 403 + copies.size());
}

TEST_F(SortPanelTest, ExportListWritesTheRowsInTheListOrder) {
  QString dialog_title;
  QStringList dialog_filters;
  QString proposed;
  const fs::path out = dir / "sub" / "gamelist.csv";
  fs::create_directory(dir / "sub");
  form->dialogs.save_file = [&](QFileDialog& dialog) {
    dialog_title = dialog.windowTitle();
    dialog_filters = dialog.nameFilters();
    proposed = dialog.selectedFiles().value(0).section(QLatin1Char('/'), -1);
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("csv"));
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), dir.path());
    return QString::fromStdString(out.string());
  };
  QTest::mouseClick(form->BtnBySize, Qt::LeftButton);  // b.nes is the larger
  Open(dir.path());
  ASSERT_TRUE(form->Exportlist1->isEnabled());
  form->Exportlist1->trigger();
  WaitForTheExport();

  EXPECT_EQ(dialog_title, QStringLiteral("Save game list"));
  EXPECT_EQ(dialog_filters, (QStringList{QStringLiteral("CSV files (*.csv)"),
                                         QStringLiteral("All files (*)")}));
  EXPECT_EQ(proposed, QStringLiteral("gamelist.csv"));  // "gamelist" with the default suffix
  const auto bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  const auto rows = text.find("NTSC;\r\n") + 7;
  EXPECT_EQ(text.substr(rows, text.find("\r\n\r\n", rows) - rows),
            "a.NES;16;8;0;NROM - (No Mapper);Horizontal;+;-;-;-;+;\r\n"
            "b.NES;32;0;0;NROM - (No Mapper);Vertical;-;-;-;-;+;");
  EXPECT_EQ(form->CurrentFolder(), dir.path());

  // Cancelled: nothing written.
  fs::remove(out);
  form->dialogs.save_file = [](QFileDialog&) { return QString(); };
  form->Exportlist1->trigger();
  EXPECT_FALSE(p().exporting());
  EXPECT_FALSE(fs::exists(out));
}

// The file is written off the GUI thread, the loading bar counting the games; the list
// and the buttons wait for it, and the listing that follows gives them back, also when
// the file could not be written.
TEST_F(SortPanelTest, ExportListRunsInTheBackgroundWithProgress) {
  std::vector<std::pair<int, int>> bar;  // maximum, value
  QObject::connect(form->LoadingBar, &QProgressBar::valueChanged, form.get(),
                   [&](int value) { bar.emplace_back(form->LoadingBar->maximum(), value); });
  const fs::path out = dir / "gamelist.csv";
  form->dialogs.save_file = [&](QFileDialog&) { return QString::fromStdString(out.string()); };
  form->Exportlist1->trigger();
  EXPECT_TRUE(p().exporting());
  EXPECT_FALSE(form->ListPanel->isEnabled());
  EXPECT_FALSE(form->SortButton->isEnabled());
  WaitForTheExport();
  EXPECT_TRUE(fs::exists(out));
  EXPECT_TRUE(form->ListPanel->isEnabled());
  EXPECT_TRUE(form->SortButton->isEnabled());
  EXPECT_FALSE(form->LoadingBar->isVisible());
  // Two games: the bar reached 2 of 2 before the listing's own run.
  EXPECT_NE(std::find(bar.begin(), bar.end(), std::make_pair(2, 2)), bar.end());

  form->dialogs.save_file = [&](QFileDialog&) {
    return QString::fromStdString((dir / "gone" / "gamelist.csv").string());
  };
  form->Exportlist1->trigger();
  WaitForTheExport();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().contains(QStringLiteral("gone"))) << errors.front().toStdString();
  errors.clear();
  EXPECT_TRUE(form->ListPanel->isEnabled());
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// Esc while the list is written stops it: the old file stays as it was, or the new one
// is whole when it was done first; the list comes back either way.
TEST_F(SortPanelTest, EscapeStopsTheExport) {
  for (int i = 0; i < 300; ++i) WriteRom(dir / ("g" + std::to_string(i) + ".nes"), MakeHeader(1, 0));
  Open(dir.path());
  const fs::path out = dir / "list.csv";
  WriteText(out, "old");
  form->dialogs.save_file = [&](QFileDialog&) { return QString::fromStdString(out.string()); };
  form->Exportlist1->trigger();
  Escape();
  WaitForTheExport();
  const auto bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  if (text != "old") {
    EXPECT_EQ(text.substr(text.size() - 11), "Goodluck!\r\n");
  }
  EXPECT_TRUE(form->ListPanel->isEnabled());
  EXPECT_FALSE(form->LoadingBar->isVisible());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() != ".nes") left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"c.bin", "list.csv"})) << "no temporary is left";
}

}  // namespace
}  // namespace kestrel::test
