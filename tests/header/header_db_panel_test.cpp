// The header editor's database line and "From database", driven in the main window
// offscreen against small databases the tests write (KESTREL_DATABASES).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "shell/widgets.h"
#include "tests/database/db_fixtures.h"
#include "tests/header/editor_controls.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// MMC1, 128 KB PRG, 8 KB CHR, vertical, battery: what every entry here says.
const Header kGood = MakeHeader(8, 1, 0x13);
const std::string kBoard =
    "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
    "<pad h=\"1\" v=\"0\" />\n";

std::string NstEntry(const Bytes& rom, const std::string& system = "NES-NTSC") {
  return NstGame(PrgChrOf(rom), "system=\"" + system + "\" dump=\"ok\"",
                 "type=\"NES-SNROM\" mapper=\"1\"", kBoard);
}

Bytes Head(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return Bytes(bytes.begin(), bytes.begin() + 16);
}

// dir: Agrees, Differs (mapper 0), Dendy (its entry is a Dendy cartridge), BadDump,
// Unknown, Game.hdr.bin; the databases in a folder of their own.
class EditorDbTest : public FormTest {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("KESTREL_DATABASES")) saved_env_ = old;
    FormTest::SetUp();
    roms["Agrees"] = RomBytes(kGood, 0, 0x10);
    roms["Differs"] = RomBytes(MakeHeader(8, 1, 0x01), 0, 0x20);
    roms["Dendy"] = RomBytes(kGood, 0, 0x30);
    roms["BadDump"] = RomBytes(kGood, 0, 0x40);
    roms["Unknown"] = RomBytes(kGood, 0, 0x50);
    for (const auto& [name, bytes] : roms) WriteBytes(dir / (name + ".nes"), bytes);
    WriteBytes(dir / "Game.hdr.bin", Bytes(kGood.begin(), kGood.end()));
    WriteText(dbs / "NstDatabase.xml", NstXml(NstEntry(roms["Agrees"]) + NstEntry(roms["Differs"]) +
                                              NstEntry(roms["Dendy"], "Dendy")));
    WriteText(dbs / "nes.hsi", HsiXml(HsiHash(AfterHeaderOf(roms["BadDump"]), "Bad Game (U) [b1]",
                                              "Known Bad Image", "1 3 8 1")));
    UseDatabases((dbs / "NstDatabase.xml").string() + ":" + (dbs / "nes.hsi").string());
    Open(dir.path());
  }
  void TearDown() override {
    FormTest::TearDown();  // no lookup runs past the window
    if (saved_env_)
      setenv("KESTREL_DATABASES", saved_env_->c_str(), 1);
    else
      unsetenv("KESTREL_DATABASES");
  }

  // Only while no lookup runs: the lookups read the environment.
  static void UseDatabases(const std::string& list) {
    setenv("KESTREL_DATABASES", list.c_str(), 1);
  }

  EditorControls ui() const { return EditorControls(editor()); }

  void OpenEditorOn(const QString& row) {
    Select(row);
    QTest::mouseClick(win().AdvancedButton, Qt::LeftButton);
    ASSERT_TRUE(editor().AdvancedBox->isVisible());
  }
  void CloseEditor() { QTest::mouseClick(editor().AdvancedBoxCloseButton, Qt::LeftButton); }
  // The lookup's end, its completion step run.
  void WaitForLookup() { editor().DbTask().Wait(); }

  // The line as a whole: the hint holds it where the label had to shorten it.
  QString WholeLine() const {
    const QLabel* label = ui().DbLabel;
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
  }

  TempDir dbs;
  std::map<std::string, Bytes> roms;

 private:
  std::optional<std::string> saved_env_;
};

const QString kNst = QStringLiteral(" (NstDatabase.xml): ");

TEST_F(EditorDbTest, TheLineOfEachKindOfRom) {
  const struct {
    const char* row;
    QString line;
    bool fill;
  } cases[] = {
      {"Differs",
       QStringLiteral("NES-SNROM, NES-NTSC") + kNst +
           QStringLiteral("header differs: mapper 0 -> 1, battery no -> yes"),
       true},
      {"Agrees", QStringLiteral("NES-SNROM, NES-NTSC") + kNst + QStringLiteral("header agrees"),
       false},  // nothing to fill
      {"BadDump", QStringLiteral("Bad Game (U) [b1] (nes.hsi): bad dump"),
       false},  // its header is the entry's already
      {"Unknown", QStringLiteral("not in the databases"), false},
      {"Game.hdr", QString(), false},  // a header image has no data to look up
  };
  for (const auto& c : cases) {
    OpenEditorOn(QLatin1String(c.row));
    if (!c.line.isEmpty()) {
      EXPECT_EQ(ui().DbLabel->text(), QStringLiteral("database: ...")) << c.row;
    }
    EXPECT_FALSE(ui().DbButton->isEnabled()) << c.row;
    WaitForLookup();
    EXPECT_EQ(WholeLine(), c.line) << c.row;
    EXPECT_TRUE(ui().DbLabel->isVisible()) << c.row;
    EXPECT_EQ(ui().DbButton->isEnabled(), c.fill) << c.row;
    // Where the label is too narrow the title and source still show whole.
    const QString head = c.line.section(QStringLiteral(": "), 0, 0);
    EXPECT_TRUE(ui().DbLabel->text().startsWith(head)) << c.row;
    CloseEditor();
  }
  EXPECT_EQ(ui().DbButton->text(), QStringLiteral("From database"));
}

// A long status gives way to the title and source, which show whole in the panel's own
// face; the hint holds the line.
TEST_F(EditorDbTest, ALongStatusGivesWayToTheTitleAndSource) {
  OpenEditorOn(QStringLiteral("Differs"));
  WaitForLookup();
  const QLabel* label = ui().DbLabel;
  const QString whole = QStringLiteral("NES-SNROM, NES-NTSC") + kNst +
                        QStringLiteral("header differs: mapper 0 -> 1, battery no -> yes");
  const QString head = QStringLiteral("NES-SNROM, NES-NTSC (NstDatabase.xml): ");
  EXPECT_GE(label->font().pixelSize(), ui().hex_box->parentWidget()->font().pixelSize());
  const QFontMetrics metrics(label->font());
  ASSERT_GT(metrics.horizontalAdvance(whole), label->width()) << "the line fits: no test";
  EXPECT_TRUE(label->text().startsWith(head)) << label->text().toStdString();
  EXPECT_GT(label->text().size(), head.size() + 1);  // some of the status, then the "…"
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
  EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
  EXPECT_EQ(label->toolTip(), whole);
}

// "From database" is offered only where it would change the fields.
TEST_F(EditorDbTest, FromDatabaseIsOfferedOnlyWhereTheHeaderIsNotTheDatabases) {
  OpenEditorOn(QStringLiteral("Agrees"));
  WaitForLookup();
  EXPECT_TRUE(WholeLine().endsWith(QStringLiteral("header agrees")));
  EXPECT_FALSE(ui().DbButton->isEnabled());
  EXPECT_EQ(ui().DbButton->toolTip(), QStringLiteral("The header is the database's already"));
  ui().CheckBox2->setChecked(false);  // no longer the database's
  EXPECT_TRUE(ui().DbButton->isEnabled());
  QTest::mouseClick(ui().DbButton, Qt::LeftButton);
  EXPECT_TRUE(ui().CheckBox2->isChecked());
  EXPECT_FALSE(ui().DbButton->isEnabled());
  CloseEditor();

  OpenEditorOn(QStringLiteral("Differs"));
  WaitForLookup();
  EXPECT_TRUE(ui().DbButton->isEnabled());
  QTest::mouseClick(ui().DbButton, Qt::LeftButton);
  EXPECT_FALSE(ui().DbButton->isEnabled());  // filled: the fields are the database's
  ui().MirroringHorizontal->setChecked(true);
  EXPECT_TRUE(ui().DbButton->isEnabled());
}

TEST_F(EditorDbTest, NoDatabaseInstalled) {
  UseDatabases("");
  OpenEditorOn(QStringLiteral("Agrees"));
  WaitForLookup();
  EXPECT_EQ(ui().DbLabel->text(), QStringLiteral("no database: install nestopia or mame-data"));
  EXPECT_FALSE(ui().DbButton->isEnabled());
}

TEST_F(EditorDbTest, FromDatabaseFillsTheFieldsWithoutWritingAndSaveWritesThem) {
  const fs::path path = dir / "Differs.nes";
  const Bytes before = ReadBytes(path);
  OpenEditorOn(QStringLiteral("Differs"));
  WaitForLookup();
  ASSERT_TRUE(ui().DbButton->isEnabled());
  QTest::mouseClick(ui().DbButton, Qt::LeftButton);
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("1"));
  EXPECT_EQ(ui().ComboBox1->currentIndex(), 1);
  EXPECT_TRUE(ui().MirroringVertical->isChecked());
  EXPECT_TRUE(ui().CheckBox2->isChecked());
  EXPECT_EQ(ui().hex_box->text(),
            QStringLiteral("4E 45 53 1A 08 01 13 00 00 00 00 00 00 00 00 00 "));
  EXPECT_TRUE(ui().SaveHeaderButton->isEnabled());  // modified
  EXPECT_EQ(ReadBytes(path), before);                   // nothing written yet
  EXPECT_TRUE(editor().AdvancedBox->isVisible());

  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  EXPECT_EQ(Head(path), Bytes(kGood.begin(), kGood.end()));
  const Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), before.begin() + 16));
  EXPECT_FALSE(editor().AdvancedBox->isVisible());

  OpenEditorOn(QStringLiteral("Differs"));
  WaitForLookup();
  EXPECT_TRUE(WholeLine().endsWith(QStringLiteral("header agrees")));
}

// A Dendy cartridge's header is NES 2.0 in bytes 7-15, which the file's own iNES header
// would not keep: an edit after the fill and the save keep them.
TEST_F(EditorDbTest, AnNes2HeaderFromTheDatabaseIsSavedWhole) {
  const fs::path path = dir / "Dendy.nes";
  OpenEditorOn(QStringLiteral("Dendy"));
  WaitForLookup();
  EXPECT_TRUE(WholeLine().endsWith(QStringLiteral("timing ntsc -> dendy")))
      << WholeLine().toStdString();
  QTest::mouseClick(ui().DbButton, Qt::LeftButton);
  EXPECT_TRUE(ui().Nes2Label->isVisible());
  const QString nes2 = QStringLiteral("4E 45 53 1A 08 01 13 08 00 00 70 00 03 00 00 00 ");
  EXPECT_EQ(ui().hex_box->text(), nes2);
  QTest::mouseClick(ui().VRAMLabel, Qt::LeftButton);  // four-screen on, and off again
  QTest::mouseClick(ui().VRAMLabel, Qt::LeftButton);
  EXPECT_EQ(ui().hex_box->text(), nes2);
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
  EXPECT_EQ(Head(path), (Bytes{'N', 'E', 'S', 0x1A, 8, 1, 0x13, 0x08, 0, 0, 0x70, 0, 3, 0, 0, 0}));
  OpenEditorOn(QStringLiteral("Dendy"));
  WaitForLookup();
  EXPECT_TRUE(WholeLine().endsWith(QStringLiteral("header agrees")));
}

// Generate after a fill: Update works from the generated header again.
TEST_F(EditorDbTest, GenerateAfterAFillStartsAfresh) {
  OpenEditorOn(QStringLiteral("Dendy"));
  WaitForLookup();
  QTest::mouseClick(ui().DbButton, Qt::LeftButton);
  ASSERT_NE(editor().FilledFromDb(), nullptr);
  QTest::mouseClick(ui().GenerateHeaderButton, Qt::LeftButton);
  EXPECT_EQ(editor().FilledFromDb(), nullptr);
  EXPECT_FALSE(ui().Nes2Label->isVisible());
  ui().RegionPal->click();  // the iNES byte 9, which an NES 2.0 layout keeps
  EXPECT_EQ(ui().hex_box->text(),
            QStringLiteral("4E 45 53 1A 00 00 00 00 00 01 00 00 00 00 00 00 "));
}

TEST_F(EditorDbTest, AFastChangeOfSelectionShowsTheLastRomsLine) {
  // Each opening starts a lookup, none waited for; the list takes a new row only while
  // the panel is closed.
  for (const char* row : {"Differs", "BadDump", "Unknown", "Differs"}) {
    OpenEditorOn(QLatin1String(row));
    CloseEditor();
  }
  OpenEditorOn(QStringLiteral("Dendy"));
  QTest::mouseClick(ui().ReloadHeaderButton, Qt::LeftButton);  // opens again
  CloseEditor();
  OpenEditorOn(QStringLiteral("Agrees"));
  WaitForLookup();
  const QString agrees =
      QStringLiteral("NES-SNROM, NES-NTSC") + kNst + QStringLiteral("header agrees");
  EXPECT_EQ(WholeLine(), agrees);
  // The abandoned lookups' ends arrive and change nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor().DbTask().idle(); }, 20000));
  EXPECT_EQ(WholeLine(), agrees);
  QTest::mouseClick(ui().DbButton, Qt::LeftButton);
  EXPECT_EQ(ui().hex_box->text(),
            QStringLiteral("4E 45 53 1A 08 01 13 00 00 00 00 00 00 00 00 00 "));
  EXPECT_FALSE(ui().SaveHeaderButton->isEnabled());  // Agrees' own header
}

TEST_F(EditorDbTest, ClosingThePanelStopsTheLookup) {
  OpenEditorOn(QStringLiteral("Agrees"));
  CloseEditor();
  EXPECT_FALSE(editor().DbTask().running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor().DbTask().idle(); }, 20000));
  EXPECT_EQ(ui().DbLabel->text(), QStringLiteral("database: ..."));  // no end came
  EXPECT_FALSE(ui().DbButton->isEnabled());
}

TEST_F(EditorDbTest, TheDatabasesAreReadAgainWhenTheyChange) {
  OpenEditorOn(QStringLiteral("Unknown"));
  WaitForLookup();
  EXPECT_EQ(WholeLine(), QStringLiteral("not in the databases"));
  CloseEditor();
  WriteText(dbs / "nes.hsi",
            HsiXml(HsiHash(AfterHeaderOf(roms["Unknown"]), "Found (U)", "", "1 3 8 1")));
  OpenEditorOn(QStringLiteral("Unknown"));
  WaitForLookup();
  EXPECT_EQ(WholeLine(), QStringLiteral("Found (U) (nes.hsi): header agrees"));
}

// The line and the button take places no control of the editor uses; the line gives
// way to the reason a half-typed number was not taken, which shares its place.
// Tab walks the editor in reading order, band by band and left to right in each: the
// mapper list and "From database" (offered here) included, a group's checked radio
// button only, and round to the start without stopping on the panel's frame.
TEST_F(EditorDbTest, TabReachesEveryControlInReadingOrder) {
  OpenEditorOn(QStringLiteral("Differs"));
  WaitForLookup();
  ui().CheckBox5->click();  // a change: Save is offered too
  ASSERT_TRUE(ui().DbButton->isEnabled());
  ASSERT_TRUE(ui().SaveHeaderButton->isEnabled());
  std::vector<std::string> want = {
      "hdr_box", "prg_box", "chr_box", "ram_box", "mapp_box", "ComboBox1", "DbButton",
      "MirroringVertical", "RegionNtsc", "CheckBox2", "CheckBox4", "CheckBox3", "CheckBox5",
      "hex_box", "full_box", "GenerateHeaderButton", "ReloadHeaderButton", "SaveHeaderButton"};
  ui().hdr_box->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == ui().hdr_box; }, 20000));
  std::vector<std::string> walked;
  for (std::size_t i = 0; i <= want.size(); ++i) {
    walked.push_back(QApplication::focusWidget()->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  want.push_back(want.front());
  EXPECT_EQ(walked, want);
  // Clear, offered for a dirty header only, has its place after Save.
  EXPECT_EQ(ui().SaveHeaderButton->nextInFocusChain(), ui().ClearHeaderButton);
  CloseEditor();
}

TEST_F(EditorDbTest, TheLineAndTheButtonCoverNoOtherControl) {
  OpenEditorOn(QStringLiteral("Agrees"));
  WaitForLookup();
  QWidget* content = ui().DbLabel->parentWidget();
  EXPECT_TRUE(content->rect().contains(ui().DbButton->geometry()));
  EXPECT_TRUE(content->rect().contains(ui().DbLabel->geometry()));
  for (QWidget* w : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w == ui().DbLabel || w == ui().DbButton || w->isHidden()) continue;
    EXPECT_FALSE(w->geometry().intersects(ui().DbButton->geometry()))
        << w->objectName().toStdString();
    if (w != ui().HeaderErrorLabel) {
      EXPECT_FALSE(w->geometry().intersects(ui().DbLabel->geometry()))
          << w->objectName().toStdString();
    }
  }
  const QRect close = editor().AdvancedBoxCloseButton->geometry();
  EXPECT_FALSE(close.intersects(ui().DbButton->geometry().translated(content->pos())));

  QLineEdit* chr = ui().chr_box;
  chr->setFocus();
  QTest::keyClicks(chr, QStringLiteral("a"));
  EXPECT_FALSE(ui().HeaderErrorLabel->text().isEmpty());
  EXPECT_FALSE(ui().DbLabel->isVisible());
  QTest::keyClick(chr, Qt::Key_Backspace);
  EXPECT_TRUE(ui().HeaderErrorLabel->text().isEmpty());
  EXPECT_TRUE(ui().DbLabel->isVisible());
}

}  // namespace
}  // namespace kestrel::test
