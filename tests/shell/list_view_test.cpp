// The file list as the user works it: keys, clicks, folders, sort buttons, delete and
// the context menu.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "browser/list_view_widgets.h"
#include "browser/listing_model.h"
#include "core/ines.h"
#include "platform/platform.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// dir: Sub/ (Inner.nes), Dirty.nes, Game.nes, Game.hdr.bin, Game.prg.bin, Other.bin
class ListViewTest : public FormTest {
 protected:
  // The files have to be in place before Open, because the list is read then and does not notice
  // later changes by itself. The base set-up runs first.
  void SetUp() override {
    FormTest::SetUp();
    fs::create_directory(dir / "Sub");
    WriteRom(dir / "Sub" / "Inner.nes", MakeHeader(1, 1));
    WriteRom(dir / "Game.nes", MakeHeader(2, 1));
    Header dirty = MakeHeader(1, 1);
    // Fills the last nine of the 16 header bytes, so the details of this rom show nine X
    // characters and the button for clearing the header has something to appear for.
    for (int i = 7; i < 16; ++i) dirty[static_cast<std::size_t>(i)] = 'X';
    WriteRom(dir / "Dirty.nes", dirty);
    const Header hdr = MakeHeader(2, 0);
    // The header announces two program banks of 16384 bytes, which matches the 32768 bytes of
    // Game.prg.bin. The two files make a pair that can be spliced.
    WriteBytes(dir / "Game.hdr.bin", std::vector<std::uint8_t>(hdr.begin(), hdr.end()));
    WriteBytes(dir / "Game.prg.bin", std::vector<std::uint8_t>(32768, 0x10));
    WriteBytes(dir / "Other.bin", std::vector<std::uint8_t>(300, 1));
    Open(dir.path());
  }

  bool AnyPanelVisible() const {
    for (PanelBox* panel : form->Panels())
      if (panel->isVisible()) return true;
    return false;
  }
};

TEST_F(ListViewTest, ListsFoldersThenFilesWithTheParentRowFirst) {
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral(".."), QStringLiteral("Sub"), QStringLiteral("Dirty"),
                                 QStringLiteral("Game"), QStringLiteral("Game.hdr"),
                                 QStringLiteral("Game.prg"), QStringLiteral("Other")}));
  EXPECT_EQ(SelectedRow(), QStringLiteral(".."));
  EXPECT_TRUE(win().BackButton->isEnabled());
  EXPECT_FALSE(win().DelButton->isEnabled());
  EXPECT_EQ(win().iLabel->text(), QStringLiteral("Information\nnot available."));
}

TEST_F(ListViewTest, EnterOnAFolderListsItWithTheParentRowSelected) {
  Select(QStringLiteral("Sub"));
  Key(Qt::Key_Return);
  EXPECT_EQ(form->CurrentFolder(), dir / "Sub");
  EXPECT_EQ(fs::current_path(), dir / "Sub");
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral(".."), QStringLiteral("Inner")}));
  EXPECT_EQ(SelectedRow(), QStringLiteral(".."));
  EXPECT_TRUE(win().Label4->text().endsWith(QStringLiteral("/Sub")));
}

TEST_F(ListViewTest, EnterOnTheParentRowSelectsTheFolderJustLeft) {
  Open(dir / "Sub");
  Select(QStringLiteral(".."));
  Key(Qt::Key_Return);
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Sub"));
  // Backspace and the Back button go the same way.
  Open(dir / "Sub");
  Select(QStringLiteral("Inner"));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Sub"));
  Open(dir / "Sub");
  QTest::mouseClick(win().BackButton, Qt::LeftButton);
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Sub"));
}

TEST_F(ListViewTest, AnEnterReleaseWithoutItsPressDoesNothing) {
  // Enter that accepted a dialog was pressed there; only its release reaches the list.
  Select(QStringLiteral("Game"));
  QTest::keyRelease(win().ListBox1, Qt::Key_Return);
  EXPECT_FALSE(split().SplitBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  Select(QStringLiteral("Sub"));
  QTest::keyRelease(win().ListBox1, Qt::Key_Enter);
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  // A whole press still works afterwards.
  Key(Qt::Key_Return);
  EXPECT_EQ(form->CurrentFolder(), dir / "Sub");
}

TEST_F(ListViewTest, EnterOnAPrgImageChangesNothing) {
  Select(QStringLiteral("Game.prg"));
  const QStringList before = Rows();
  Key(Qt::Key_Return);
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game.prg"));
  EXPECT_FALSE(AnyPanelVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  // And it left no request to keep the list behind: F5 still reads the folder again.
  WriteRom(dir / "New.nes", MakeHeader(1, 0));
  win().Refresh1->trigger();
  EXPECT_TRUE(Rows().contains(QStringLiteral("New")));
}

TEST_F(ListViewTest, EnterOnARomOpensTheSplitPanel) {
  Select(QStringLiteral("Game"));
  Key(Qt::Key_Return);
  EXPECT_TRUE(split().SplitBox->isVisible());
  EXPECT_FALSE(win().ListPanel->isEnabled());
  // Double click does the same.
  Escape();
  EXPECT_FALSE(split().SplitBox->isVisible());
  const QRect row = win().ListBox1->RowRect(win().ListBox1->currentRow());
  QTest::mouseDClick(win().ListBox1->viewport(), Qt::LeftButton, {}, row.center());
  EXPECT_TRUE(split().SplitBox->isVisible());
}

TEST_F(ListViewTest, ArrowKeysRefreshTheDetailsOfTheNewRow) {
  Select(QStringLiteral("Sub"));
  Key(Qt::Key_Down);
  EXPECT_EQ(SelectedRow(), QStringLiteral("Dirty"));
  // One line per line of the text, the signature's 0x1A as its CP437 arrow.
  EXPECT_TRUE(win().iLabel->text().startsWith(QStringLiteral("HDR: NES\u2192 XXXXXXXXX\n")));
  EXPECT_FALSE(win().ClearINESButton->isHidden());
  EXPECT_TRUE(win().DelButton->isEnabled());
  EXPECT_TRUE(win().SplitButton->isEnabled());
  EXPECT_TRUE(win().MapButton->isEnabled());
  Key(Qt::Key_End);
  EXPECT_EQ(SelectedRow(), QStringLiteral("Other"));
  EXPECT_EQ(win().iLabel->text(), QStringLiteral("Information\nnot available."));
  EXPECT_TRUE(win().ClearINESButton->isHidden());
  EXPECT_FALSE(win().SplitButton->isEnabled());
}

TEST_F(ListViewTest, BackspaceAtTheRootOnlyRefreshesTheDetails) {
  Open("/");
  ASSERT_FALSE(win().BackButton->isEnabled());
  ASSERT_FALSE(Rows().contains(QStringLiteral("..")));
  const QStringList before = Rows();
  Key(Qt::Key_Down);
  const QString selected = SelectedRow();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(form->CurrentFolder(), fs::path("/"));
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(SelectedRow(), selected);
  EXPECT_TRUE(win().ListPanel->isEnabled());
}

TEST_F(ListViewTest, CtrlBackslashGoesToTheRootButNotWithShiftOrAlt) {
  Select(QStringLiteral("Game"));
  for (const auto& [key, modifiers] :
       {std::pair{Qt::Key_Backslash, Qt::ControlModifier | Qt::ShiftModifier},
        std::pair{Qt::Key_Bar, Qt::ControlModifier | Qt::ShiftModifier},
        std::pair{Qt::Key_Backslash, Qt::ControlModifier | Qt::AltModifier},
        std::pair{Qt::Key_Backslash, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
    Key(key, modifiers);
    EXPECT_EQ(form->CurrentFolder(), dir.path()) << modifiers.toInt();
  }
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game"));
  Key(Qt::Key_Backslash, Qt::ControlModifier);
  EXPECT_EQ(form->CurrentFolder(), fs::path(VolumeRootOf(dir.path())));
  EXPECT_EQ(win().Label4->text().toStdString(), form->CurrentFolder().string());
}

// On a German or French layout the key in the US backslash position gives another
// character, and the backslash comes from another key: both go to the root with Ctrl.
TEST_F(ListViewTest, CtrlBackslashWorksOnEveryLayout) {
  const struct {
    const char* what;
    int key;
    quint32 scan_code;
    QString text;
    Qt::KeyboardModifiers modifiers;
    bool root;
  } cases[] = {
      {"German # key", Qt::Key_NumberSign, 51, QStringLiteral("#"), Qt::ControlModifier, true},
      {"French * key", Qt::Key_Asterisk, 51, QStringLiteral("*"), Qt::ControlModifier, true},
      {"backslash elsewhere", Qt::Key_unknown, 20, QStringLiteral("\\"), Qt::ControlModifier,
       true},
      {"with Shift", Qt::Key_NumberSign, 51, QStringLiteral("'"),
       Qt::ControlModifier | Qt::ShiftModifier, false},
      {"without Ctrl", Qt::Key_NumberSign, 51, QStringLiteral("#"), Qt::NoModifier, false},
      {"another key", Qt::Key_3, 12, QStringLiteral("3"), Qt::ControlModifier, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(dir.path());
    Select(QStringLiteral("Game"));
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.scan_code, 0, 0, c.text);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, c.scan_code, 0, 0, c.text);
    QApplication::sendEvent(win().ListBox1, &press);
    QApplication::sendEvent(win().ListBox1, &release);
    EXPECT_EQ(form->CurrentFolder(), c.root ? fs::path(VolumeRootOf(dir.path())) : dir.path());
  }
}

// The order is the model's, not the captions': a caption changed by hand orders nothing.
TEST_F(ListViewTest, TheFilesStandInTheModelsOrder) {
  form->listing_model->SetOrder(ListOrder::Size);
  form->RunListing(false);
  EXPECT_EQ(Rows().mid(2), (QStringList{QStringLiteral("Game.hdr"), QStringLiteral("Other"),
                                        QStringLiteral("Dirty"), QStringLiteral("Game.prg"),
                                        QStringLiteral("Game")}));
  win().BtnByName->setText(QStringLiteral("Name^"));
  form->RunListing(false);
  EXPECT_EQ(Rows().mid(2).front(), QStringLiteral("Game.hdr"));
}

// The folder is read on a worker: the window's events are served meanwhile (it paints,
// it moves), the list and the buttons that act on its rows stay locked and show the old
// rows until the new ones are whole, and a listing asked for meanwhile runs after it.
TEST_F(ListViewTest, TheWindowIsServedWhileTheFolderIsRead) {
  struct Seen {
    bool ran = false;
    bool running = false;
    std::vector<bool> enabled;
    QStringList rows;
    QStringList rows_after_asking;
  } seen;
  const QStringList before = Rows();
  QMetaObject::invokeMethod(
      form.get(),
      [&] {
        seen.ran = true;
        seen.running = form->list_thread->running();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 win().ListPanel, win().ListBox1, win().BtnByName, win().BackButton,
                 win().RootButton, win().SortButton, win().DelButton, win().SplitButton,
                 win().MapButton, win().AnalizeButton, win().MultiButton, win().AboutButton,
                 win().DiskBox, win().AdvancedButton})
          seen.enabled.push_back(w->isEnabled());
        seen.rows = Rows();
        WriteRom(dir / "Added.nes", MakeHeader(1, 0));
        form->RunListing(false);
        seen.rows_after_asking = Rows();
      },
      Qt::QueuedConnection);
  form->RunListing(false);
  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.running);
  EXPECT_EQ(seen.enabled, std::vector<bool>(seen.enabled.size(), false));
  EXPECT_EQ(seen.rows, before);
  EXPECT_EQ(seen.rows_after_asking, before);
  // Both runs are over: the second read the new file.
  EXPECT_FALSE(form->list_thread->running());
  EXPECT_TRUE(Rows().contains(QStringLiteral("Added")));
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_TRUE(win().SortButton->isEnabled());
  EXPECT_TRUE(win().BackButton->isEnabled());
  EXPECT_FALSE(win().LoadingBar->isVisible());
  // The bar went over two steps per entry: one as it was found, one as it was placed.
  EXPECT_EQ(win().LoadingBar->maximum(), 2 * Rows().size());
  EXPECT_EQ(win().LoadingBar->value(), win().LoadingBar->maximum());
}

// A folder entered while another is read (a panel's completion step can do it) is the
// one listed in the end, and the one the window names.
TEST_F(ListViewTest, AFolderEnteredWhileAnotherIsReadIsListedAfterIt) {
  QMetaObject::invokeMethod(
      form.get(),
      [&] {
        form->SetCurrentFolder(dir / "Sub");
        form->RunListing(false);
      },
      Qt::QueuedConnection);
  form->RunListing(false);
  EXPECT_EQ(Rows(), (QStringList{QStringLiteral(".."), QStringLiteral("Inner")}));
  EXPECT_EQ(form->CurrentFolder(), dir / "Sub");
  EXPECT_EQ(fs::current_path(), dir / "Sub");
}

TEST_F(ListViewTest, SortButtonsKeepTheSelectedFile) {
  // Two files whose names differ only in case: the selection stays on the same one.
  WriteRom(dir / "game.NES", MakeHeader(1, 0));  // 16,400 bytes, smaller than Game.nes
  Open(dir.path());
  const int first = static_cast<int>(Rows().indexOf(QStringLiteral("Game")));
  const int second = static_cast<int>(Rows().indexOf(QStringLiteral("game")));
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  for (int row : {first, second}) {
    win().ListBox1->setCurrentRow(row);
    form->ListBox1KeyUp(0, Qt::NoModifier);  // the details of the row
    const std::string file = form->listing.Selected()->file;
    const QString info = win().iLabel->text();
    QTest::mouseClick(win().BtnBySize, Qt::LeftButton);
    EXPECT_EQ(win().BtnBySize->text(), QStringLiteral("Size^"));
    EXPECT_EQ(win().BtnByName->text(), QStringLiteral("Name"));
    EXPECT_EQ(form->listing_model->Order(), ListOrder::Size);
    EXPECT_LT(Rows().indexOf(QStringLiteral("game")), Rows().indexOf(QStringLiteral("Game")));
    ASSERT_NE(form->listing.Selected(), nullptr);
    EXPECT_EQ(form->listing.Selected()->file, file);
    EXPECT_EQ(win().ListBox1->currentRow(), form->listing.selected);
    EXPECT_EQ(win().iLabel->text(), info);
    QTest::mouseClick(win().BtnByName, Qt::LeftButton);
    EXPECT_EQ(win().BtnByName->text(), QStringLiteral("Name^"));
    EXPECT_EQ(form->listing_model->Order(), ListOrder::Name);
    EXPECT_EQ(form->listing.Selected()->file, file);
    EXPECT_EQ(win().iLabel->text(), info);
  }
}

TEST_F(ListViewTest, DeleteAsksFirstAndDeletesOnConfirm) {
  Select(QStringLiteral("Other"));
  const QRect row = win().ListBox1->RowRect(win().ListBox1->currentRow());
  Key(Qt::Key_Delete);
  ASSERT_TRUE(win().AttentionBox->isVisible());
  EXPECT_EQ(win().atLabel->text(), QStringLiteral("ARE YOU SURE ?"));
  EXPECT_EQ(win().AttentionBox->y(), row.top() + win().ListBox1->y() + win().ListPanel->y() - 15);
  EXPECT_FALSE(win().ListPanel->isEnabled());
  EXPECT_FALSE(win().DelButton->isEnabled());
  EXPECT_TRUE(win().AttentionBox->hasFocus());
  // Enter on the panel itself does not confirm.
  QTest::keyClick(win().AttentionBox, Qt::Key_Return);
  EXPECT_TRUE(fs::exists(dir / "Other.bin"));
  QTest::mouseClick(win().atOkBtn, Qt::LeftButton);
  EXPECT_FALSE(fs::exists(dir / "Other.bin"));
  EXPECT_FALSE(win().AttentionBox->isVisible());
  EXPECT_FALSE(Rows().contains(QStringLiteral("Other")));
  EXPECT_TRUE(win().ListPanel->isEnabled());
  // The row that took its place is described.
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game.prg"));
}

TEST_F(ListViewTest, DeleteCancelledOrEscapedKeepsTheFile) {
  Select(QStringLiteral("Game"));
  QTest::mouseClick(win().DelButton, Qt::LeftButton);
  ASSERT_TRUE(win().AttentionBox->isVisible());
  QTest::mouseClick(win().atNoBtn, Qt::LeftButton);
  EXPECT_FALSE(win().AttentionBox->isVisible());
  EXPECT_TRUE(fs::exists(dir / "Game.nes"));
  EXPECT_TRUE(win().ListPanel->isEnabled());

  Select(QStringLiteral("Game"));
  Key(Qt::Key_Delete);
  ASSERT_TRUE(win().AttentionBox->isVisible());
  Escape();
  EXPECT_FALSE(win().AttentionBox->isVisible());
  EXPECT_TRUE(fs::exists(dir / "Game.nes"));
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game"));
}

// The selected row scrolled out of sight: the list brings it back, and the question
// stands inside the list where it is seen, never off the window.
TEST_F(ListViewTest, TheDeleteQuestionOpensInsideTheListByItsRow) {
  for (int i = 0; i < 60; ++i) WriteRom(dir / ("Zz" + std::to_string(100 + i) + ".nes"), MakeHeader(1, 0));
  Open(dir.path());
  auto* list = win().ListBox1;
  const layout::ListArea area = form->ListArea();
  for (const bool last : {true, false}) {
    SCOPED_TRACE(last);
    list->setCurrentRow(last ? list->count() - 1 : 3);
    list->verticalScrollBar()->setValue(last ? 0 : list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    Key(Qt::Key_Delete);
    ASSERT_TRUE(win().AttentionBox->isVisible());
    const QRect row = list->RowRect(list->currentRow());
    EXPECT_TRUE(list->viewport()->rect().contains(row)) << row.top();
    const QRect box = win().AttentionBox->geometry();
    EXPECT_GE(box.top(), area.top);
    EXPECT_LE(box.bottom() + 1, area.Bottom());
    EXPECT_LE(std::abs(box.top() - (row.top() + area.top - 15)), 41) << box.top();
    form->atNoBtnClick();
  }
}

TEST_F(ListViewTest, TheDeleteQuestionShowsWhole) {
  Select(QStringLiteral("Other"));
  Key(Qt::Key_Delete);
  const QLabel* label = win().atLabel;
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
  EXPECT_LT(label->geometry().right(), win().atOkBtn->geometry().left());
  EXPECT_LT(win().atNoBtn->geometry().right(), win().AttentionBox->width());
  form->atNoBtnClick();
}

// A folder that can no longer be read shows only "..", keeps the way back and says why.
TEST_F(ListViewTest, AFolderThatCannotBeReadKeepsTheWayBackAndSaysWhy) {
  QStringList messages;
  form->dialogs.message = [&messages](const QString& text) { messages << text; };
  Select(QStringLiteral("Sub"));
  Key(Qt::Key_Return);
  ASSERT_EQ(form->CurrentFolder(), dir.path() / "Sub");
  fs::remove_all(dir / "Sub");  // gone while it is shown
  win().Refresh1->trigger();
  EXPECT_EQ(Rows(), QStringList{QStringLiteral("..")});
  EXPECT_TRUE(win().BackButton->isEnabled());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.front().endsWith(QStringLiteral("Sub: Folder not found"))) << messages.front().toStdString();
  Key(Qt::Key_Backspace);
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_TRUE(Rows().contains(QStringLiteral("Game")));
  EXPECT_EQ(messages.size(), 1);
}

// A long mount path: the open drive list stays over the window and the row is drawn
// cut in the middle, while the item keeps its whole text (choosing it goes there).
TEST_F(ListViewTest, ALongMountPathIsDrawnCutInTheMiddle) {
  const QString path = QStringLiteral("/media/user/") + QString(60, QLatin1Char('x')) +
                       QStringLiteral("/end [Removable]");
  win().DiskBox->addItem(path, path.left(path.indexOf(QLatin1String(" ["))));
  const int index = win().DiskBox->count() - 1;
  win().DiskBox->showPopup();
  QAbstractItemView* view = win().DiskBox->view();
  const QRect popup = view->window()->geometry();
  const QRect window = form->geometry();
  EXPECT_LE(popup.right(), window.right());
  EXPECT_GE(popup.left(), window.left());
  win().DiskBox->hidePopup();
  EXPECT_EQ(win().DiskBox->itemText(index), path);

  // In a row of the open list: both ends of the text stay.
  const QRect row(0, 0, popup.width(), 16);
  const QString cut = form->DiskBoxRowText(index, row);
  EXPECT_TRUE(cut.startsWith(QStringLiteral("/media/user/"))) << cut.toStdString();
  EXPECT_TRUE(cut.endsWith(QStringLiteral("/end [Removable]"))) << cut.toStdString();
  EXPECT_TRUE(cut.contains(QStringLiteral("...")));
  EXPECT_LE(win().DiskBox->fontMetrics().horizontalAdvance(cut), row.width() - 20);
}

TEST_F(ListViewTest, FoldersCannotBeDeleted) {
  Select(QStringLiteral("Sub"));
  Key(Qt::Key_Delete);
  EXPECT_FALSE(win().AttentionBox->isVisible());
  EXPECT_TRUE(fs::exists(dir / "Sub"));
}

TEST_F(ListViewTest, RightClickSelectsTheRowUnderThePointer) {
  const int row = static_cast<int>(Rows().indexOf(QStringLiteral("Other")));
  const QRect rect = win().ListBox1->RowRect(row);
  MousePress(win().ListBox1->viewport(), rect.center(), Qt::RightButton);
  MouseRelease(win().ListBox1->viewport(), rect.center(), Qt::RightButton);
  EXPECT_EQ(SelectedRow(), QStringLiteral("Other"));
  EXPECT_TRUE(win().DelButton->isEnabled());
  const QPoint below(10, win().ListBox1->viewport()->height() - 2);
  ASSERT_EQ(win().ListBox1->RowAt(below), -1);
  MousePress(win().ListBox1->viewport(), below, Qt::RightButton);
  EXPECT_EQ(win().ListBox1->currentRow(), -1);
}

TEST_F(ListViewTest, ContextMenuFollowsTheButtons) {
  struct Case {
    const char* row;
    bool split, splice, del, map;
  };
  // The splice state outlives a folder row, so the order matters.
  for (const Case& c : {Case{"Game", true, false, true, true}, Case{"Sub", false, false, false, false},
                        Case{"Game.hdr", false, true, true, false}, Case{"Other", false, false, true, false}}) {
    Select(QLatin1String(c.row));
    form->PopupMenu1Popup();
    EXPECT_EQ(win().Split1->isEnabled(), c.split) << c.row;
    EXPECT_EQ(win().Splice1->isEnabled(), c.splice) << c.row;
    EXPECT_EQ(win().Delete1->isEnabled(), c.del) << c.row;
    EXPECT_EQ(win().Binarymap1->isEnabled(), c.map) << c.row;
    EXPECT_TRUE(win().Exportlist1->isEnabled());
    EXPECT_TRUE(win().HeaderEdit1->isEnabled());
    EXPECT_TRUE(win().Refresh1->isEnabled());
  }
  // A folder with .bin files only has no list to export.
  TempDir bins;
  WriteBytes(bins / "a.bin", {1, 2, 3});
  Open(bins.path());
  form->PopupMenu1Popup();
  EXPECT_FALSE(win().Exportlist1->isEnabled());
}

TEST_F(ListViewTest, RefreshReadsTheFolderAgain) {
  EXPECT_EQ(win().Refresh1->shortcut(), QKeySequence(Qt::Key_F5));
  WriteRom(dir / "New.nes", MakeHeader(1, 0));
  Key(Qt::Key_Down);  // a key only refreshes the details
  EXPECT_FALSE(Rows().contains(QStringLiteral("New")));
  win().Refresh1->trigger();
  EXPECT_TRUE(Rows().contains(QStringLiteral("New")));
  // F5 on the list is the same.
  WriteRom(dir / "Newer.nes", MakeHeader(1, 0));
  Key(Qt::Key_F5);
  EXPECT_TRUE(Rows().contains(QStringLiteral("Newer")));
}

TEST_F(ListViewTest, ChoosingADriveListsItsRoot) {
  const int root = win().DiskBox->findData(QStringLiteral("/"));
  ASSERT_GE(root, 0);
  EXPECT_TRUE(win().DiskBox->itemText(root).startsWith(QStringLiteral("/ [")));
  win().DiskBox->setFocus();
  win().DiskBox->setCurrentIndex(root);
  form->DiskBoxChange();
  EXPECT_EQ(form->CurrentFolder(), fs::path("/"));
  EXPECT_FALSE(Rows().contains(QStringLiteral("..")));
  EXPECT_FALSE(win().BackButton->isEnabled());
  EXPECT_EQ(win().Label4->text(), QStringLiteral("/"));
  EXPECT_TRUE(win().ListBox1->hasFocus());
}

TEST_F(ListViewTest, AFolderThatCannotBeEnteredIsReportedAndNothingMoves) {
  Select(QStringLiteral("Sub"));
  fs::remove_all(dir / "Sub");  // gone meanwhile
  Key(Qt::Key_Return);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().contains(QStringLiteral("Sub")));
  errors.clear();
  EXPECT_EQ(form->CurrentFolder(), dir.path());
  EXPECT_EQ(fs::current_path(), dir.path());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Sub"));
  EXPECT_TRUE(win().ListPanel->isEnabled());
}

}  // namespace
}  // namespace kestrel::test
