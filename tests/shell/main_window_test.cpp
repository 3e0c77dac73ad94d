// The main window: start-up, the layout rules, the chrome, the panel protocol, Esc and
// the animations.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "browser/list_view_widgets.h"
#include "core/iNes_Mapp.h"
#include "platform/platform.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// The test changes nothing before it looks, so each value here is a start-up value. A new default
// for the size, a list entry or the timer has to be changed here too.
TEST_F(FormTest, StartsInItsOwnFolderWithEverythingInPlace) {
  EXPECT_EQ(form->CurrentFolder(), fs::path(QCoreApplication::applicationDirPath().toStdString()));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("kst"));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form->minimumSize(), QSize(600, 400));
  EXPECT_EQ(form->size(), QSize(612, 479));
  EXPECT_EQ(Child<QLabel>(win().AboutBox, "VerLabel")->text(), QStringLiteral("ver.20230907"));
  const auto* mappers = Child<QComboBox>(editor().box(), "ComboBox1");
  // With 256 entries the last index is 255, which is the one read next. A list that lost or gained
  // an entry stops the test here instead of giving a misleading text mismatch.
  ASSERT_EQ(mappers->count(), 256);
  EXPECT_EQ(mappers->itemText(255), QStringLiteral("X-in-1 - (Same as '225)"));
  EXPECT_EQ(Child<QComboBox>(multi().box(), "ComboBox2")->currentText(),
            QStringLiteral("128kBit [27xx128]"));
  EXPECT_EQ(Child<QComboBox>(multi().box(), "ComboBox3")->currentText(),
            QStringLiteral("64kBit [27xx64]"));
  EXPECT_EQ(Child<QCheckBox>(editor().box(), "CheckBox2")->palette().color(QPalette::WindowText),
            QColor(192, 192, 192));
  EXPECT_EQ(win().Timer1->interval(), 50);
  // The timer runs from the start, every 50 ms, so about 20 times a second. A test that counts
  // ticks exactly has to stop it first, as the wave test below does.
  EXPECT_TRUE(win().Timer1->isActive());
  // isVisible() is also false for a child of a hidden window, so this says something only while
  // the form itself is shown. The focus check on ListBox1 below depends on the same condition.
  for (PanelBox* panel : form->Panels()) EXPECT_FALSE(panel->isVisible()) << panel->objectName().toStdString();
  // The program's folder has a parent row on top: nothing to split, splice, delete or map.
  for (QWidget* w : {static_cast<QWidget*>(win().SplitButton), static_cast<QWidget*>(win().SpliceButton),
                     static_cast<QWidget*>(win().DelButton), static_cast<QWidget*>(win().MapButton)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(win().ListBox1->hasFocus());
  EXPECT_FALSE(win().LoadingBar->isVisible());
  EXPECT_GT(win().DiskBox->count(), 0);
  EXPECT_EQ(win().DiskBox->currentText().toStdString(),
            DriveItemTextOf(form->CurrentFolder()));
}

TEST_F(FormTest, TheEmbeddedFontGoesToTheInformationControls) {
  // A build without the font has no family to compare with, so the test is skipped rather than
  // failed.
  if (!form->font_loaded) GTEST_SKIP() << "built without fonts-pc";
  ASSERT_FALSE(form->info_font_family.isEmpty());
  // The casts give the braced list a single element type; with a mix of widget pointer types the
  // range-for could not deduce one.
  for (QWidget* w : {static_cast<QWidget*>(win().iLabel), static_cast<QWidget*>(win().Label4),
                     static_cast<QWidget*>(win().DiskBox),
                     Child<QWidget>(map().box(), "GroupBox0001")}) {
    EXPECT_EQ(w->font().family(), form->info_font_family) << w->objectName().toStdString();
    EXPECT_FALSE(w->font().bold());
  }
  const auto* credit = Child<QLabel>(win().AboutBox, "FontCreditLabel");
  // The About panel is closed here, so isVisible() would be false whatever the label's own state.
  // isVisibleTo() asks whether the label would show once its panel does.
  EXPECT_TRUE(credit->isVisibleTo(win().AboutBox));
  EXPECT_TRUE(credit->text().contains(QStringLiteral("CC BY-SA 4.0")));
}

TEST_F(FormTest, ToolbarButtonsHaveTheirHintsAndPlaces) {
  struct Button {
    QWidget* widget;
    const char* hint;
    int left;  // from the left, or negative: from the menu bar's right end
  };
  const Button buttons[] = {
      {win().BackButton, "Previous folder [Backspace]", 2},
      {win().RootButton, "Root folder [Ctrl+\\]", 25},
      {win().SplitButton, "Split rom file to bin files", 58},
      {win().SpliceButton, "Splice bin files to one rom file", 82},
      {win().DelButton, "Delete selected file [Del]", 106},
      {win().SortButton, "Sort ROM files", 136},
      {win().MapButton, "ROM binary map", 160},
      {win().AnalizeButton, "Analize MultiROM", 184},
      {win().MultiButton, "Make multigame ROM files", 216},
      {win().CartDbButton, "NesCartDB homepage", -179},
      {win().NotepadButton, "Notepad", -155},
      {win().CalcButton, "Calculator", -131},
      {win().TerminalButton, "Terminal", -107},
      {win().AboutButton, "About", -75},
      {win().MinimizeButton, "Minimize window", -51},
      {win().CloseButton, "Terminate program", -25},
  };
  // Two widths are needed to tell the two kinds of place apart: at one width alone, a button fixed
  // to the left could pass for one that follows the right end.
  for (const QSize size : {QSize(612, 479), QSize(900, 500)}) {
    form->resize(size);
    QCoreApplication::processEvents();
    // Read again after each resize, because the negative places are measured from the current
    // right end.
    const int width = win().MenuPanel->width();
    for (const Button& b : buttons) {
      EXPECT_EQ(b.widget->toolTip(), QString::fromUtf8(b.hint));
      // With a menu bar 600 wide, the close button's -25 gives x = 575, while the back button's 2
      // stays 2 at every width.
      EXPECT_EQ(b.widget->x(), b.left >= 0 ? b.left : width + b.left) << b.hint;
      EXPECT_EQ(b.widget->size(), QSize(23, 22)) << b.hint;
    }
  }
  EXPECT_EQ(win().RootButton->text(), QStringLiteral("\\"));
  EXPECT_EQ(win().BtnByName->toolTip(), QStringLiteral("Sort by Name"));
  EXPECT_EQ(win().BtnBySize->toolTip(), QStringLiteral("Sort by Size"));
  EXPECT_EQ(win().AdvancedButton->toolTip(), QStringLiteral("Advanced iNES functions"));
  EXPECT_EQ(win().ClearINESButton->toolTip(), QStringLiteral("Clear iNES header"));
}

TEST_F(FormTest, LayoutRulesAfterAResize) {
  form->resize(800, 600);
  QCoreApplication::processEvents();
  ASSERT_EQ(form->size(), QSize(800, 600));
  // Regions are measured against the client widget rather than the 800 x 600 form, so the checks
  // hold even where the two differ in size.
  const QWidget* client = form->client();
  // The regions.
  EXPECT_EQ(win().header->geometry(), QRect(0, 0, client->width(), 20));
  // The header takes y 0 to 19 and the menu bar y 20 to 44, so the space below starts at y = 45.
  // The panel drag test uses that 45 as its upper limit.
  EXPECT_EQ(win().MenuPanel->geometry(), QRect(0, 20, client->width(), 25));
  EXPECT_EQ(win().rPanel->width(), 175);
  EXPECT_EQ(win().rPanel->x() + 175, client->width());
  EXPECT_EQ(win().Panel2->height(), 25);
  EXPECT_EQ(win().Panel2->y() + 25, client->height());
  EXPECT_EQ(win().ListBox1->y(), 12);
  // The rules.
  EXPECT_EQ(win().DiskBox->x() + win().DiskBox->width(), client->width());
  EXPECT_EQ(win().DiskBox->width(), 175);
  EXPECT_EQ(win().AdvancedButton->y(), win().rPanel->height() - 26);
  EXPECT_EQ(win().iLabel->height(), win().rPanel->height() - 56);
  EXPECT_EQ(win().Label32->y(), win().iLabel->y() + win().iLabel->height() - 10);
  EXPECT_EQ(win().BtnByName->width(), win().ListBox1->width() - 65);
  EXPECT_EQ(win().BtnBySize->x(), win().BtnByName->x() + win().BtnByName->width() + 1);
  EXPECT_EQ(win().LoadingBar->palette().color(QPalette::Highlight), QColor(255, 160, 0));
  // The map is the one panel here whose height follows the list. For a list 400 high the box is
  // 390, the MapPanel inside it 354 and the scroll bar 358.
  EXPECT_EQ(map().MapBox->height(), win().ListBox1->height() - 10);
  EXPECT_EQ(Child<QWidget>(map().box(), "MapPanel")->height(), map().MapBox->height() - 36);
  EXPECT_EQ(Child<QWidget>(map().box(), "MapScrollBar")->height(), map().MapBox->height() - 32);
  // ListBox1's y counts from its parent, while the panels are placed in the coordinates ListPanel
  // itself is placed in, so both offsets are added to find where the list starts.
  const int list_top = win().ListPanel->y() + win().ListBox1->y();
  for (PanelBox* panel : {map().MapBox, sort().SortBox, editor().AdvancedBox, split().SplitBox,
                          win().AboutBox, multi().MultiBox, analize().box()}) {
    // Integer division drops the odd pixel: a panel 385 wide over a list 426 wide lies at 41 / 2 =
    // 20, which leaves 20 pixels on the left and 21 on the right.
    EXPECT_EQ(panel->x(), (win().ListBox1->width() - panel->width()) / 2) << panel->objectName().toStdString();
    EXPECT_EQ(panel->y(), list_top + (win().ListBox1->height() - panel->height()) / 2)
        << panel->objectName().toStdString();
  }
  // The confirmation box is 169 x 41. It is centred only across the list; vertically it just has
  // to keep 5 pixels between its lower edge and the end of the list.
  EXPECT_EQ(win().AttentionBox->x(), (win().ListBox1->width() - 169) / 2);
  EXPECT_LE(win().AttentionBox->y() + 41 + 5, list_top + win().ListBox1->height());
}

TEST_F(FormTest, TheMapScrollBarFollowsTheRomAndTheHeight) {
  form->listing.cur_nes.prg_kb = 256;
  form->listing.cur_nes.chr_kb = 128;
  // Setting the sizes alone moves nothing, and the window keeps its size, so no resize event would
  // come. The handler is called directly to have the scroll range worked out again.
  form->FormResize();
  const auto* bar = Child<QScrollBar>(map().box(), "MapScrollBar");
  EXPECT_TRUE(bar->isEnabled());
  // The range is the full picture height less the part that shows. The 96 rows are (256 + 128) /
  // 4, at 32 pixels a row, which makes 3072 pixels in all.
  EXPECT_EQ(bar->maximum(), 96 * 32 - Child<QWidget>(map().box(), "MapPanel")->height());
  form->listing.cur_nes.prg_kb = 16;
  form->listing.cur_nes.chr_kb = 8;
  form->FormResize();
  // By the same rule (16 + 8) / 4 gives 6 rows, or 192 pixels. That fits into the map panel, so
  // there is nothing to scroll.
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(FormTest, TheWindowNeverGetsSmallerThanItsMinimum) {
  form->resize(500, 300);
  EXPECT_EQ(form->size(), QSize(600, 400));
  // Dragging the bottom-right grip far inward stops there too.
  EdgeGrip* corner = nullptr;
  // The grips are told apart by their edge mask, and the corner carries both bits. The comparison
  // is for equality because the plain right and bottom grips each hold one of them.
  for (EdgeGrip* grip : form->findChildren<EdgeGrip*>())
    if (grip->edges() == (layout::kGripRight | layout::kGripBottom)) corner = grip;
  ASSERT_NE(corner, nullptr);
  // Starts well above the minimum so that the drag has something to shrink. The pointer goes from
  // 10 to -400, a change of -410, which would give 290 x 90 without the limit.
  form->resize(700, 500);
  QCoreApplication::processEvents();
  MousePress(corner, {10, 10});
  MouseMove(corner, {-400, -400});
  MouseRelease(corner, {-400, -400});
  QCoreApplication::processEvents();
  EXPECT_EQ(form->size(), QSize(600, 400));
}

TEST_F(FormTest, TheTitleStripMovesTheWindowAndSnapsItToTheWorkArea) {
  const QRect area = WorkArea(form.get());
  ASSERT_TRUE(area.isValid());
  // Starts 100 pixels in from both edges, well beyond the snapping distance, so that no earlier
  // snap colours the first result.
  form->move(area.left() + 100, area.top() + 100);
  QCoreApplication::processEvents();
  const QPoint press(200, 10);
  form->headerMouseDown(press);
  // Drag so that the left edge would land 20 pixels right of the area's edge.
  const auto drag_to = [&](QPoint window_left_top) {
    // The handler gets a pointer position, not a window position. Adding the press point's offset
    // inside the form to the wanted corner gives the pointer that would put the corner there.
    form->headerMouseMove(window_left_top + win().header->mapTo(form.get(), press));
  };
  drag_to({area.left() + 20, area.top() + 100});
  // A gap of 20 pixels is the largest that still snaps: the window goes to the edge itself, and
  // the other axis keeps its dragged value.
  EXPECT_EQ(form->pos(), QPoint(area.left(), area.top() + 100));
  // Goes out to 31 first, which shows that a snapped window comes free again. The next drag then
  // tries 21, the smallest gap that does not snap.
  drag_to({area.left() + 21 + 10, area.top() + 100});
  EXPECT_EQ(form->x(), area.left() + 31);
  drag_to({area.left() + 21, area.top() + 100});
  EXPECT_EQ(form->x(), area.left() + 21);
  form->headerMouseUp();
  // A gap of 5 would snap to the edge if the drag were still on, so an unchanged x of 21 shows
  // that the release ended it.
  drag_to({area.left() + 5, area.top() + 100});
  EXPECT_EQ(form->x(), area.left() + 21);  // released: no more moves
}

// A resize snaps as a move does: the size stays as dragged and the window comes to the
// work area's edge.
TEST_F(FormTest, AResizeByAnEdgeSnapsToTheWorkArea) {
  const QRect area = WorkArea(form.get());
  ASSERT_TRUE(area.isValid());
  EdgeGrip* bottom = nullptr;
  // Equality picks the plain bottom grip; a corner grip has the bottom bit as well, but would also
  // change the width.
  for (EdgeGrip* grip : form->findChildren<EdgeGrip*>())
    if (grip->edges() == layout::kGripBottom) bottom = grip;
  ASSERT_NE(bottom, nullptr);
  const struct {
    int gap;  // between the dragged bottom edge and the work area's bottom
    bool snaps;
  } cases[] = {{15, true}, {20, true}, {21, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    // Each case starts from the same place and size, because the one before it left the window
    // stretched and perhaps moved.
    form->setGeometry(area.left() + 100, area.top() + 50, 612, 479);
    QCoreApplication::processEvents();
    // QRect::bottom() is the last row inside, so the edge is one further. For an area 1080 high
    // from y = 0 the window's lower edge starts at 50 + 479 = 529, and a gap of 20 needs dy = 1080
    // - 20 - 529 = 531.
    const int dy = area.bottom() + 1 - c.gap - (form->y() + form->height());
    MousePress(bottom, {100, 2});
    MouseMove(bottom, {100, 2 + dy});
    MouseRelease(bottom, {100, 2 + dy});
    QCoreApplication::processEvents();
    // The height is as dragged in all three cases, snapped or not: 479 + 531 = 1010 in the example
    // above.
    EXPECT_EQ(form->height(), 479 + dy);
    EXPECT_EQ(form->x(), area.left() + 100);
    // Only y takes up the gap. In the example with a gap of 20 the window moves from y = 50 to 70
    // and ends at 1080; with 21 it stays at 50 and ends at 1059.
    EXPECT_EQ(form->y() + form->height(), c.snaps ? area.bottom() + 1 : area.bottom() + 1 - c.gap);
  }
}

TEST_F(FormTest, PanelsExistWithCaptionColourSizeAndCloseButton) {
  struct Panel {
    PanelBox* box;
    const char* caption;
    QColor colour;
    QSize size;
    bool close;
  };
  const Panel panels[] = {
      {editor().AdvancedBox, "Advanced iNES Information", Qt::red, {361, 193}, true},
      {split().SplitBox, "Prepare iNES file", QColor(0, 255, 0), {273, 93}, true},
      {multi().MultiBox, "Make MultiROM", QColor(255, 255, 0), {385, 275}, true},
      {analize().box(), "Analize MultiROM", QColor(128, 128, 128), {385, 302}, true},
      {map().MapBox, "ROM Binary Map", QColor(255, 0, 255), {350, 305}, true},
      {sort().SortBox, "Sort ROM files", QColor(255, 255, 255), {385, 110}, true},
      {win().AboutBox, "About", QColor(0, 128, 255), {364, 213}, true},
      {win().AttentionBox, "Attention!", Qt::red, {169, 41}, false},
  };
  // The map's height and the panels' places depend on the window, so the start size is set before
  // anything is measured.
  form->resize(612, 479);
  QCoreApplication::processEvents();
  for (const Panel& p : panels) {
    const std::string name = p.box->objectName().toStdString();
    EXPECT_EQ(p.box->title(), QString::fromUtf8(p.caption)) << name;
    EXPECT_EQ(p.box->caption_colour(), p.colour) << name;
    EXPECT_EQ(p.box->width(), p.size.width()) << name;
    // The map is left out because its height follows the list, as LayoutRulesAfterAResize checks;
    // the 305 in the table is not compared.
    if (p.box != map().MapBox) {
      EXPECT_EQ(p.box->height(), p.size.height()) << name;
    }
    EXPECT_TRUE(p.box->font().bold()) << name;
    EXPECT_EQ(p.box->background(), p.box == win().AboutBox ? QColor(Qt::black) : QColor(30, 30, 30))
        << name;
    // The button is looked up by name, so the box's object name followed by "CloseButton" is a
    // rule that each closable panel has to keep.
    auto* close = p.box->findChild<FlatButton*>(p.box->objectName() + QStringLiteral("CloseButton"));
    EXPECT_EQ(close != nullptr, p.close) << name;
    // The confirmation box has no close button, so there is no place or hint to check for it.
    if (!close) continue;
    // Placed from the panel's right side: in the 361 wide panel the button starts at 343 and
    // covers 17 pixels, which leaves one for the frame.
    EXPECT_EQ(close->geometry(), QRect(p.size.width() - 18, 8, 17, 17)) << name;
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
  }
  EXPECT_LT(split().SplitBox->font().pixelSize(), sort().SortBox->font().pixelSize());
  const auto* homepage = Child<QLabel>(win().AboutBox, "Label1");
  EXPECT_EQ(homepage->toolTip(), QStringLiteral("My homepage"));
  EXPECT_EQ(homepage->size(), QSize(345, 17));
}

// Every label of every panel shows its whole text in the face it is drawn with (the
// map's information line has its own test: the "Save Map" button covers its right part).
TEST_F(FormTest, EveryPanelLabelShowsItsWholeText) {
  const auto* map_info = Child<QLabel>(map().box(), "MapBoxInfoLabel");
  for (PanelBox* panel : form->Panels()) {
    for (const QLabel* label : panel->findChildren<QLabel*>()) {
      // A label that wraps breaks its own lines, so the width of its unbroken text says nothing
      // about whether it fits.
      if (label->text().isEmpty() || label->wordWrap() || label == map_info) continue;
      const QFontMetrics metrics = label->fontMetrics();
      // The text is measured line by line, since a label with line breaks needs only the width of
      // its longest line.
      for (const QString& line : label->text().split(QLatin1Char('\n')))
        EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width())
            << panel->objectName().toStdString() << " " << label->objectName().toStdString() << ": "
            << line.toStdString();
      // The font may be up to 2 pixels taller than the label: a label 17 high still passes with a
      // font height of 19.
      EXPECT_LE(metrics.height(), label->contentsRect().height() + 2)
          << label->objectName().toStdString();
    }
  }
}

TEST_F(FormTest, OpeningAPanelDisablesTheMainControlsUntilItCloses) {
  QTest::mouseClick(win().AboutButton, Qt::LeftButton);
  ASSERT_TRUE(win().AboutBox->isVisible());
  EXPECT_TRUE(win().AboutBox->hasFocus());
  // The list takes in controls from other panels too, the map's scroll bar and the analysis
  // panel's save button, since opening any one panel disables them all.
  const QWidget* disabled[] = {win().ListPanel, win().ListBox1, win().BtnByName,
                               Child<QScrollBar>(map().box(), "MapScrollBar"),
                               win().BackButton, win().RootButton, win().SplitButton,
                               win().SpliceButton, win().DelButton, win().SortButton, win().MapButton,
                               win().AnalizeButton, win().MultiButton, win().AboutButton,
                               win().DiskBox, Child<QPushButton>(analize().box(), "SaveListButton"),
                               win().AdvancedButton};
  for (const QWidget* w : disabled) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // What stays usable is the window's own chrome, the buttons for outside tools and the header
  // clearing button.
  const QWidget* enabled[] = {win().header, win().CloseButton, win().MinimizeButton,
                              win().TerminalButton, win().CalcButton, win().NotepadButton,
                              win().CartDbButton, win().ClearINESButton};
  for (const QWidget* w : enabled) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  QTest::mouseClick(win().AboutBoxCloseButton, Qt::LeftButton);
  EXPECT_FALSE(win().AboutBox->isVisible());
  // Split, splice, delete and map are left out: on the parent row, where the list starts, they are
  // disabled anyway, so closing a panel does not have to enable them.
  const QWidget* back[] = {win().ListPanel, win().RootButton, win().AboutButton, win().SortButton,
                           win().AnalizeButton, win().MultiButton, win().AdvancedButton};
  for (const QWidget* w : back) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(win().ListBox1->hasFocus());
}

// Shows whether an action read the folder again. A file is written after the listing was made, so
// its row can appear only through a new listing.
class FolderFormTest : public FormTest {
 protected:
  void SetUp() override {
    // The base goes first, because the lines below use the form and the folder it sets up.
    FormTest::SetUp();
    WriteRom(dir / "Game.nes", MakeHeader(2, 1));
    // Opened after Game.nes is written and before any Late.nes exists, so each test starts with
    // Game listed and Late missing.
    Open(dir.path());
  }
  void AddFile() { WriteRom(dir / "Late.nes", MakeHeader(1, 0)); }
  // Rows carry no extension, so the file Late.nes is looked for as "Late".
  bool Listed() const { return Rows().contains(QStringLiteral("Late")); }
};

TEST_F(FolderFormTest, EscWithNoPanelOpenDoesNothing) {
  AddFile();
  Escape();
  // The new file stays unlisted, so Esc without a panel does not even refresh the list.
  EXPECT_FALSE(Listed());
  EXPECT_TRUE(win().ListPanel->isEnabled());
}

TEST_F(FolderFormTest, EscClosesTheAboutPanelAndKeepsTheList) {
  form->AboutButtonClick();
  AddFile();
  Escape();
  EXPECT_FALSE(win().AboutBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_FALSE(Listed());
}

TEST_F(FolderFormTest, EscClosesTheMapAndReadsTheFolderAgain) {
  win().ListBox1->setCurrentRow(static_cast<int>(Rows().indexOf(QStringLiteral("Game"))));
  // Setting the row from code sends no key event. The key-up handler is called by hand, with 0 for
  // no particular key, so that the form takes in the selected ROM and enables the map button.
  form->ListBox1KeyUp(0, Qt::NoModifier);
  ASSERT_TRUE(win().MapButton->isEnabled());
  QTest::mouseClick(win().MapButton, Qt::LeftButton);
  ASSERT_TRUE(map().MapBox->isVisible());
  AddFile();
  Escape();
  EXPECT_FALSE(map().MapBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_TRUE(Listed());
}

TEST_F(FolderFormTest, ClosingAnyPanelButAboutReadsTheFolderAgain) {
  struct Opener {
    QWidget* button;
    PanelBox* panel;
    QWidget* close;
  };
  for (const Opener& o : {Opener{win().SortButton, sort().SortBox, sort().SortBoxCloseButton},
                          Opener{win().MultiButton, multi().MultiBox, multi().MultiBoxCloseButton},
                          Opener{win().AnalizeButton, analize().box(), analize().close_button()},
                          Opener{win().AdvancedButton, editor().AdvancedBox, editor().AdvancedBoxCloseButton}}) {
    // Late is listed from the round before, so it is deleted and the folder read again; otherwise
    // Listed() would be true before the panel even closed. In the first round there is no such
    // file, and fs::remove just returns false.
    fs::remove(dir / "Late.nes");
    form->RunListing(false);
    QTest::mouseClick(o.button, Qt::LeftButton);
    ASSERT_TRUE(o.panel->isVisible()) << o.panel->objectName().toStdString();
    AddFile();
    QTest::mouseClick(o.close, Qt::LeftButton);
    EXPECT_FALSE(o.panel->isVisible());
    EXPECT_TRUE(Listed()) << o.panel->objectName().toStdString();
  }
  form->AboutButtonClick();
  // The check is turned round for About: the loop left Late listed, so the file is deleted while
  // the panel is open, and a row that outlives its file shows that closing read nothing.
  fs::remove(dir / "Late.nes");
  QTest::mouseClick(win().AboutBoxCloseButton, Qt::LeftButton);
  EXPECT_TRUE(Listed());  // kept as it was
}

TEST_F(FormTest, PanelsDragInsideTheListAreaOnly) {
  form->SortButtonClick();
  PanelBox* panel = sort().SortBox;
  const layout::ListArea list = form->ListArea();
  // The pointer moves on the screen; the panel follows it as far as it may.
  QPoint pointer = panel->mapTo(form->client(), QPoint(100, 8));
  MousePress(panel, {100, 8});
  const auto move_by = [&](QPoint step, int times) {
    for (int i = 0; i < times; ++i) {
      pointer += step;
      MouseMove(panel, pointer - panel->pos());
    }
  };
  const int top = panel->y();
  move_by({-7, 1}, 100);  // far to the left, a little down
  // The panel moves in steps of 7 and a step that would cross the limit is refused, so it stops
  // somewhere from 1 to 7 rather than exactly at the edge.
  EXPECT_GE(panel->x(), 1);
  EXPECT_LT(panel->x(), 8);
  // The two axes are limited separately: all 100 downward pixels arrive although the sideways part
  // was blocked on the way.
  EXPECT_EQ(panel->y(), top + 100);  // the vertical part went on
  move_by({0, 9}, 100);
  EXPECT_LT(panel->y() + panel->height(), list.Bottom());
  // With steps of 9 the panel may stop up to 9 pixels short of the list's end, but never on it or
  // past it.
  EXPECT_GE(panel->y() + panel->height(), list.Bottom() - 9);
  // Twice as many steps as on the way down, since the pointer had run on below after the panel
  // stopped.
  move_by({0, -9}, 200);
  // 45 is the 20 pixel header plus the 25 pixel menu bar: a panel may cover the sort buttons but
  // not the toolbar.
  EXPECT_GE(panel->y(), 45);
  EXPECT_LE(panel->y(), 45 + 9);
  move_by({11, 0}, 100);
  EXPECT_LE(panel->x() + panel->width(), list.width);
  MouseRelease(panel, pointer - panel->pos());
  const QPoint after = panel->pos();
  MouseMove(panel, {0, 0});
  EXPECT_EQ(panel->pos(), after);  // released: no more drag
}

TEST_F(FormTest, DoubleClickOnTheCaptionStripCollapsesAndExpands) {
  form->SortButtonClick();
  PanelBox* panel = sort().SortBox;
  // y = 16 lies below the part of the caption that reacts, so nothing changes; y = 5 below is
  // inside it.
  MouseDoubleClick(panel, {40, 16});
  EXPECT_EQ(panel->size(), QSize(385, 110));
  MouseDoubleClick(panel, {40, 5});
  // Collapsing takes 18 pixels off the width, 385 - 18 = 367, and leaves a strip 18 high.
  EXPECT_EQ(panel->size(), QSize(367, 18));
  // The close button now lies outside the narrowed panel.
  EXPECT_GT(sort().SortBoxCloseButton->geometry().right(), panel->width() - 1);
  // Closed while collapsed, it opens collapsed.
  Escape();
  form->SortButtonClick();
  EXPECT_EQ(panel->size(), QSize(367, 18));
  MouseDoubleClick(panel, {40, 5});
  EXPECT_EQ(panel->size(), QSize(385, 110));
  // The delete confirmation does not collapse.
  form->DelButtonClick();
  MouseDoubleClick(win().AttentionBox, {40, 5});
  EXPECT_EQ(win().AttentionBox->size(), QSize(169, 41));
}

// Collapsed, the About panel still shows its whole frame although its picture fills it.
TEST_F(FormTest, TheCollapsedAboutPanelKeepsItsBottomFrameLine) {
  form->AboutButtonClick();
  PanelBox* panel = win().AboutBox;
  MouseDoubleClick(panel, {40, 5});
  // The pixel checks below mean the collapsed frame only if the panel really shrank, so the test
  // stops here otherwise.
  ASSERT_EQ(panel->height(), 18);
  QCoreApplication::processEvents();
  const QImage shot = panel->grab().toImage();
  // Three points along the lowest row, near both ends and in the middle, so that a picture drawn
  // over any of these places shows up.
  for (int x : {10, panel->width() / 2, panel->width() - 10})
    EXPECT_EQ(shot.pixelColor(x, shot.height() - 1), QColor(110, 110, 110)) << x;
  EXPECT_EQ(shot.pixelColor(shot.width() - 1, 12), QColor(110, 110, 110));
  MouseDoubleClick(panel, {40, 5});
}

TEST_F(FormTest, TheTimerAnimatesTheWaveAndTheMultiRomDots) {
  // Stopped so that ticks come only from the direct calls below; a tick from the running timer
  // would put the exact phase counts out.
  win().Timer1->stop();
  ASSERT_TRUE(win().ClearINESButton->isHidden());
  const int phase = form->wave_phase;
  form->Timer1Timer();
  // The phase runs from 0 to 62 and then starts again: after 62 comes 63 % 63 = 0.
  EXPECT_EQ(form->wave_phase, (phase + 1) % 63);
  EXPECT_TRUE(win().hLabel->wave_shown());
  // While the header is dirty the button takes the strip's place and the phase waits.
  win().ClearINESButton->show();
  form->Timer1Timer();
  EXPECT_EQ(form->wave_phase, (phase + 1) % 63);
  EXPECT_FALSE(win().hLabel->wave_shown());
  win().ClearINESButton->hide();
  form->Timer1Timer();
  // The phase goes on from where it waited, at +2 after three ticks, because the middle one came
  // while the button was shown.
  EXPECT_EQ(form->wave_phase, (phase + 2) % 63);
  EXPECT_TRUE(win().hLabel->wave_shown());

  const auto* dot_picture = Child<QLabel>(multi().box(), "MultiImage");
  // Several ticks have passed by now, but with the panel closed none of them drew the dots.
  EXPECT_TRUE(dot_picture->pixmap().isNull());
  form->MultiButtonClick();
  form->Timer1Timer();
  const QImage dots = dot_picture->pixmap().toImage();
  ASSERT_EQ(dots.size(), QSize(23, 35));
  EXPECT_EQ(dot_picture->size(), dots.size());  // the form's place fits it
  // The panel's background and the four dot colours. Every pixel has to match one of them exactly,
  // so blended edges would fail.
  const QList<QRgb> colours = {qRgb(30, 30, 30), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255),
                               qRgb(255, 255, 0)};
  int coloured = 0;
  for (int y = 0; y < dots.height(); ++y)
    for (int x = 0; x < dots.width(); ++x) {
      // The alpha byte is filled in because qRgb() sets it to 255, while the picture's format may
      // hold something else there.
      const QRgb c = dots.pixel(x, y) | 0xFF000000u;
      EXPECT_TRUE(colours.contains(c)) << x << "," << y;
      // The comparison counts as 1 or 0, so this adds up the pixels that are not background. More
      // than 50 of the 23 x 35 = 805 have to be.
      coloured += c != qRgb(30, 30, 30);
    }
  EXPECT_GT(coloured, 50);
}

TEST_F(FormTest, RowsArePaintedInStripesWithIconsAndSizes) {
  WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  fs::create_directory(dir / "Sub");
  Open(dir.path());  // .., Sub, Game
  form->resize(700, 500);
  QCoreApplication::processEvents();
  const QImage image = win().ListBox1->viewport()->grab().toImage();
  // The middle column lies clear of the icons and names on the left and the sizes on the right, so
  // it shows just the stripe.
  const int mid = image.width() / 2;
  EXPECT_EQ(QColor(image.pixel(mid, 4)), QColor(0, 0, 0));
  // Rows are 16 pixels high, so y = 4, 20 and 36 fall into rows 0, 1 and 2, whose stripes
  // alternate.
  EXPECT_EQ(QColor(image.pixel(mid, 16 + 4)), QColor(30, 30, 30));
  EXPECT_EQ(QColor(image.pixel(mid, 32 + 4)), QColor(0, 0, 0));
  // The folder icon in row 1, and the size texts in their colours at the right end.
  const auto count = [&](QRect area, QColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += QColor(image.pixel(x, y)) == colour;
    return n;
  };
  EXPECT_GT(count(QRect(1, 17, 16, 15), QColor(255, 160, 0)), 20);
  const int w = win().ListBox1->viewport()->width();
  EXPECT_GT(count(QRect(w - 60, 16, 58, 16), QColor(255, 160, 0)), 10);   // "Folder"
  // MakeHeader(2, 1) stands for 2 x 16 KB of PRG and 1 x 8 KB of CHR, hence the 40. The row is the
  // third, so it starts at y = 32.
  EXPECT_GT(count(QRect(w - 40, 32, 38, 16), QColor(85, 170, 255)), 10);  // "40Kb"
}

}  // namespace
}  // namespace kestrel::test
