// Copying controls through text, and the platform layer.

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <fstream>

#include "platform/platform.h"
#include "resources/pictures.h"
#include "shell/control_text.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// Exercises two separate things. The ControlText tests set up a widget, turn it into text with
// ControlToText, feed that text to a second widget through TextToControl and compare the two, so a
// property counts as copied when the target ends up with the source's value. Damaged or mismatched
// text has to raise std::invalid_argument. The Platform tests call the resource, program-start and
// volume functions against the real machine, so they check relations between results where the
// values depend on the host.
TEST(ControlText, APageBoxCopyTakesOverPlaceColoursFontCaptionAndHint) {
  // Declared before its children so that it is destroyed after them; a parent that went first
  // would delete widgets living on the stack.
  QWidget parent;
  PanelBox page(QStringLiteral("PRG $00"), QColor(0, 255, 0), QColor(66, 66, 66), false, &parent);
  page.setObjectName(QStringLiteral("GroupBox0001"));
  page.setGeometry(1, 1, 313, 89);
  page.setToolTip(QStringLiteral("a page"));
  QFont font = page.font();
  font.setItalic(true);
  font.setPixelSize(13);
  page.setFont(font);
  page.setCursor(Qt::PointingHandCursor);

  const QString text = ControlToText(page);
  EXPECT_TRUE(text.startsWith(QStringLiteral("object GroupBox0001: kestrel::PanelBox")));
  // Starts with a different caption, colours and flag, so the matches below can come from the text
  // alone.
  PanelBox copy(QString(), Qt::black, Qt::black, true, &parent);
  TextToControl(copy, text);
  EXPECT_EQ(copy.objectName(), page.objectName());
  EXPECT_EQ(copy.geometry(), page.geometry());
  EXPECT_EQ(copy.title(), QStringLiteral("PRG $00"));
  EXPECT_EQ(copy.caption_colour(), QColor(0, 255, 0));
  EXPECT_EQ(copy.background(), QColor(66, 66, 66));
  EXPECT_EQ(copy.toolTip(), QStringLiteral("a page"));
  EXPECT_EQ(copy.font(), font);
  EXPECT_EQ(copy.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ControlText, AButtonCopyHasThePictureButNotTheHandlers) {
  QWidget parent;
  QToolButton button(&parent);
  button.setObjectName(QStringLiteral("SaveButton0001"));
  button.setToolTip(QStringLiteral("Export"));
  button.setIcon(Picture(QStringLiteral("NES")));
  button.setAutoRaise(true);
  button.setGeometry(272, 16, 25, 25);
  int clicks = 0;
  QObject::connect(&button, &QToolButton::clicked, &parent, [&clicks] { ++clicks; });

  QToolButton copy(&parent);
  TextToControl(copy, ControlToText(button));
  EXPECT_EQ(copy.toolTip(), QStringLiteral("Export"));
  EXPECT_EQ(copy.geometry(), QRect(272, 16, 25, 25));
  EXPECT_TRUE(copy.autoRaise());
  // Compared as rendered images, since QIcon and QPixmap have no equality operator.
  EXPECT_EQ(copy.icon().pixmap(16, 16).toImage(), button.icon().pixmap(16, 16).toImage());
  copy.click();
  // The copy's click leaves the counter at 0, and the original's then raises it to 1, which shows
  // the connection stayed with the original and still works.
  EXPECT_EQ(clicks, 0);
  button.click();
  EXPECT_EQ(clicks, 1);
}

TEST(ControlText, AListCopyHasTheItemsAndTheChoice) {
  QComboBox combo;
  combo.addItems({QStringLiteral("Sort by Mapper Name"), QStringLiteral("Sort by Mirroring")});
  combo.setItemData(1, 42);
  combo.setCurrentIndex(1);
  QComboBox copy;
  // An item already in the target must be replaced, not added to: the count below is 2, not 3.
  copy.addItem(QStringLiteral("stale"));
  TextToControl(copy, ControlToText(combo));
  ASSERT_EQ(copy.count(), 2);
  EXPECT_EQ(copy.itemText(0), QStringLiteral("Sort by Mapper Name"));
  EXPECT_EQ(copy.itemData(1).toInt(), 42);
  EXPECT_EQ(copy.currentIndex(), 1);
}

TEST(ControlText, RefusesAnotherClassAndGarbage) {
  QLabel label(QStringLiteral("x"));
  QToolButton button;
  EXPECT_THROW(TextToControl(button, ControlToText(label)), std::invalid_argument);
  EXPECT_THROW(TextToControl(button, QStringLiteral("hello")), std::invalid_argument);
  QString broken = ControlToText(button);
  // '!' is outside the base64 alphabet, so the values no longer decode while the object line and
  // the names stay intact.
  broken.replace(QStringLiteral(" = "), QStringLiteral(" = !!"));
  EXPECT_THROW(TextToControl(button, broken), std::invalid_argument);
  // Good base64, but three bytes are no setting.
  QStringList lines = ControlToText(button).split(QLatin1Char('\n'));
  lines[1] = lines[1].left(lines[1].indexOf(QStringLiteral(" = ")) + 3) + QStringLiteral("AAAA");
  EXPECT_THROW(TextToControl(button, lines.join(QLatin1Char('\n'))), std::invalid_argument);
}

TEST(Platform, TheEmbeddedFontIsAPrivateResource) {
  QString family;
  const bool found = LoadFontResource(QStringLiteral("IBM"), QStringLiteral("FONT1"), &family);
  QFile resource(QStringLiteral(":/FONT1/IBM"));
  // The font may be absent from a build; the result then has to be false, in step with the
  // resource.
  EXPECT_EQ(found, resource.exists());
  if (found) {
    EXPECT_TRUE(family.contains(QStringLiteral("IBM"))) << family.toStdString();
    EXPECT_TRUE(QFontDatabase::families().contains(family));
  }
  // family may still hold the name from the first call, so this also shows that a failed load
  // clears it.
  EXPECT_FALSE(LoadFontResource(QStringLiteral("NONE"), QStringLiteral("FONT1"), &family));
  EXPECT_TRUE(family.isEmpty());
}

TEST(Platform, EveryIconOfTheSetIsThere) {
  for (const char* name : {"NES", "BIN", "PRGFILE", "CHRFILE", "HDRFILE", "FOLDER", "DISKETTA",
                           "REMOVABLE", "FIXED", "REMOTE", "CDR", "BACK", "SPLIT", "SPLICE", "DEL",
                           "SORT", "MAP", "ANALIZE", "MULTI", "CARTDB", "NOTEPAD", "CALC", "TERMINAL",
                           "ABOUT", "MINIMIZE", "CLOSE", "CLOSEBOX", "CLEARINES", "ATTENTION"}) {
    const QPixmap picture = Picture(QLatin1String(name));
    EXPECT_FALSE(picture.isNull()) << name;
    // string_view compares the characters; comparing the bare pointers would not.
    if (std::string_view(name) != "CLOSEBOX") {
      EXPECT_EQ(picture.size(), QSize(16, 16)) << name;
    }
  }
  EXPECT_TRUE(Picture(QStringLiteral("NO_SUCH")).isNull());
}

TEST(Platform, StartsProgramsWithArgumentsAndNoShell) {
  TempDir dir;
  // A name a shell would split and act on; started directly it is one argument.
  const fs::path target = dir / "a b; touch injected";
  const QString touch = FindProgram({QStringLiteral("touch")});
  ASSERT_FALSE(touch.isEmpty());
  ASSERT_TRUE(StartDetached(touch, {QString::fromStdString(target.string())}));
  // The program runs on its own after StartDetached returns, so its file is awaited; the absence
  // checks below mean something once it has run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(target); }, 20000));
  EXPECT_FALSE(fs::exists(dir / "injected"));
  // A shell would have run "touch injected" with a relative name, which lands in the working
  // directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
  EXPECT_FALSE(StartDetached(QString(), {}));
  EXPECT_TRUE(FindProgram({QStringLiteral("no-such-program-here")}).isEmpty());
}

TEST(Platform, VolumesOfThisMachine) {
  const auto drives = DriveList();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives.front().root, "/");
  for (const DriveItem& d : drives) EXPECT_TRUE(d.text.starts_with(d.root + " [")) << d.text;
  EXPECT_EQ(VolumeRootOf("/"), "/");
  EXPECT_EQ(GetDriveLabel("/no/such/volume"), "");
  const std::string root_item = DriveItemTextOf("/");
  // The text made for "/" must match the entry in the list, which is at index 0 as checked above.
  EXPECT_EQ(FindDriveItem(drives, root_item), 0);
  EXPECT_FALSE(MountedVolumes().empty());
}

}  // namespace
}  // namespace kestrel::test
