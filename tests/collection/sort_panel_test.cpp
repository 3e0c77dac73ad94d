// The sort panel and "Export list..." in the main window offscreen: what the window adds
// to them (its buttons and menu, the disabled list, Esc, the collapse, the list's bounds).
// The panel's own behaviour is tested alone (sort_panel_alone_test.cpp).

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
#include "tests/collection/sort_controls.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// dir: a.nes (horizontal, battery), b.nes (vertical), c.bin
class SortPanelTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The files are written before the folder is opened, so the form lists them. a.nes holds 16 KB
    // of PRG and 8 KB of CHR, b.nes 32 KB of PRG alone.
    WriteRom(dir / "a.nes", MakeHeader(1, 1, 0x02));
    WriteRom(dir / "b.nes", MakeHeader(2, 0, 0x01));
    WriteRom(dir / "c.bin", MakeHeader(1, 1));
    Open(dir.path());
  }

  SortRomPanel& p() const { return sort(); }
  SortControls ui() const { return SortControls(sort()); }

  void WaitForTheExport() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !p().exporting(); }, 20000));
  }
};

TEST_F(SortPanelTest, TheSortButtonOpensItOverTheDisabledListAndEscClosesIt) {
  QTest::mouseClick(win().SortButton, Qt::LeftButton);
  ASSERT_TRUE(p().SortBox->isVisible());
  EXPECT_FALSE(win().ListPanel->isEnabled());
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(p().steps().size(), 2u);

  QTest::mouseClick(p().SortBoxCloseButton, Qt::LeftButton);
  EXPECT_FALSE(p().SortBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_EQ(p().steps().size(), 1u);

  QTest::mouseClick(win().SortButton, Qt::LeftButton);
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  Escape();
  EXPECT_FALSE(p().SortBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_EQ(p().steps().size(), 1u);
  ExpectPlaced(p());
}

TEST_F(SortPanelTest, StepsRemovedWhileCollapsedLeaveTheOneStepHeight) {
  QTest::mouseClick(win().SortButton, Qt::LeftButton);
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  ASSERT_EQ(p().SortBox->height(), 150);
  MouseDoubleClick(p().SortBox, {40, 5});
  ASSERT_EQ(p().SortBox->height(), 18);
  Escape();
  QTest::mouseClick(win().SortButton, Qt::LeftButton);
  EXPECT_EQ(p().SortBox->height(), 18);  // opens collapsed
  MouseDoubleClick(p().SortBox, {40, 5});
  EXPECT_EQ(p().steps().size(), 1u);
  ExpectPlaced(p());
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
         std::initializer_list<QWidget*>{ui().SortBoxSortButton, ui().SortBoxSameFolderCheckBox})
      EXPECT_EQ(form->childAt(w->mapTo(form.get(), w->rect().center())), w) << when;
  };
  for (const QSize size : {QSize(612, 479), QSize(600, 400)}) {
    form->resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->size(), size);
    QTest::mouseClick(win().SortButton, Qt::LeftButton);
    for (int i = 0; i < 7; ++i) QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
    QTest::mouseClick(ui().SortBoxSameFolderCheckLabel, Qt::LeftButton);
    ASSERT_EQ(p().SortBox->height(), 110 + 7 * 20 + 30);
    expect_inside("eight steps and the target folder");
    QTest::mouseClick(p().SortBoxCloseButton, Qt::LeftButton);
    QTest::mouseClick(ui().SortBoxSameFolderCheckLabel, Qt::LeftButton);
  }

  // Moved down as far as a drag goes, it rises by what it gains and no more.
  QTest::mouseClick(win().SortButton, Qt::LeftButton);
  const int lowest = form->ListArea().Bottom() - p().SortBox->height() - 1;
  p().SortBox->move(p().SortBox->x(), lowest);
  QTest::mouseClick(ui().SortBoxAddButton, Qt::LeftButton);
  EXPECT_EQ(p().SortBox->y(), lowest - 20);
  expect_inside("a step added at the bottom");
  // Expanded there after a collapse, the same.
  MouseDoubleClick(p().SortBox, {40, 5});
  ASSERT_EQ(p().SortBox->height(), 18);
  p().SortBox->move(p().SortBox->x(), form->ListArea().Bottom() - 19);
  MouseDoubleClick(p().SortBox, {40, 5});
  expect_inside("expanded at the bottom");
}

// The context menu's entry exports the rows in the order the window's size button gave
// the list.
TEST_F(SortPanelTest, TheContextMenuExportsTheListAsShown) {
  const fs::path out = dir / "sub" / "gamelist.csv";
  fs::create_directory(dir / "sub");
  form->dialogs.save_file = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save game list"));
    return QString::fromStdString(out.string());
  };
  QTest::mouseClick(win().BtnBySize, Qt::LeftButton);  // b.nes is the larger
  Open(dir.path());
  ASSERT_TRUE(win().Exportlist1->isEnabled());
  win().Exportlist1->trigger();
  WaitForTheExport();

  const auto bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  const auto rows = text.find("NTSC;\r\n") + 7;
  EXPECT_EQ(text.substr(rows, text.find("\r\n\r\n", rows) - rows),
            "a.NES;16;8;0;NROM - (No Mapper);Horizontal;+;-;-;-;+;\r\n"
            "b.NES;32;0;0;NROM - (No Mapper);Vertical;-;-;-;-;+;");
  EXPECT_EQ(form->CurrentFolder(), dir.path());
}

// The file is written off the GUI thread, the loading bar counting the games; the list
// and the buttons wait for it, and the listing that follows gives them back, also when
// the file could not be written.
TEST_F(SortPanelTest, ExportListRunsInTheBackgroundWithProgress) {
  std::vector<std::pair<int, int>> bar;  // maximum, value
  QObject::connect(win().LoadingBar, &QProgressBar::valueChanged, form.get(),
                   [&](int value) { bar.emplace_back(win().LoadingBar->maximum(), value); });
  const fs::path out = dir / "gamelist.csv";
  form->dialogs.save_file = [&](QFileDialog&) { return QString::fromStdString(out.string()); };
  win().Exportlist1->trigger();
  EXPECT_TRUE(p().exporting());
  EXPECT_FALSE(win().ListPanel->isEnabled());
  EXPECT_FALSE(win().SortButton->isEnabled());
  WaitForTheExport();
  EXPECT_TRUE(fs::exists(out));
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_TRUE(win().SortButton->isEnabled());
  EXPECT_FALSE(win().LoadingBar->isVisible());
  // Two games: the bar reached 2 of 2 before the listing's own run.
  EXPECT_NE(std::find(bar.begin(), bar.end(), std::make_pair(2, 2)), bar.end());

  form->dialogs.save_file = [&](QFileDialog&) {
    return QString::fromStdString((dir / "gone" / "gamelist.csv").string());
  };
  win().Exportlist1->trigger();
  WaitForTheExport();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().contains(QStringLiteral("gone"))) << errors.front().toStdString();
  errors.clear();
  EXPECT_TRUE(win().ListPanel->isEnabled());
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
  win().Exportlist1->trigger();
  Escape();
  WaitForTheExport();
  const auto bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  if (text != "old") {
    EXPECT_EQ(text.substr(text.size() - 11), "Goodluck!\r\n");
  }
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_FALSE(win().LoadingBar->isVisible());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() != ".nes") left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"c.bin", "list.csv"})) << "no temporary is left";
}

}  // namespace
}  // namespace kestrel::test
