// The verify panel alone on FakePanelHost: a made folder of every status, the header
// fix's bytes and refusals, the rename preview and refusals, databases added by a drop.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <set>
#include <QBrush>

#include "tests/database/db_fixtures.h"
#include "tests/support/fake_panel_host.h"
#include "shell/widgets.h"
#include "tests/support/qt_support.h"
#include "tools/database/database.h"
#include "tools/database/header_fix.h"
#include "tools/database/preview_dialog_panel.h"
#include "tools/database/verify_panel.h"
#include "tools/database/verify_grid_panel.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::Game;
using test::Horizontal;

// Drives one verify panel through a fake host. A test writes made ROMs and archives into one
// temporary folder and chooses databases from another through an environment variable. It then
// runs the check and reads the grid, the buttons and the preview text as a user would see them.
// Dialogs are answered by hooks set beforehand, so a hook must be in place before the click that
// needs it. Messages and errors gather in the host, and a check expects the error list to be
// empty. The grid's ordering is also tested on the bare models, without a panel.
class VerifyPanelTest : public ::testing::Test {
 protected:
  // The settings and the three database files live in the second folder, so the checked folder
  // holds only what a test puts there. The settings path is static in Qt, so it has to be set
  // before a panel creates its own QSettings.
  void SetUp() override {
    // The settings of this test alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dbs.path().string()));
    QSettings().clear();
    const std::string board = "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                              "<pad h=\"1\" v=\"0\" />\n";
    std::string nst;
    // Games 1 to 3 are good dumps and game 4 a bad one. Game 5 is known to nes.hsi alone, and
    // games.dat names only games 1 and 2. The tests choose their seeds by this split, so a change
    // here moves their expected statuses.
    for (std::uint8_t seed = 1; seed <= 4; ++seed)
      nst += test::NstGame(test::PrgChrOf(Game(seed)),
                           seed == 4 ? "system=\"NES-NTSC\" dump=\"bad\"" : "system=\"NES-NTSC\" dump=\"ok\"",
                           "mapper=\"1\"", board);
    test::WriteText(dbs / "NstDatabase.xml", test::NstXml(nst));
    test::WriteText(dbs / "nes.hsi",
                    test::HsiXml(test::HsiHash(test::AfterHeaderOf(Game(5)), "Five [o1]", "Overdumped Image", "1 3 8 1")));
    test::WriteText(dbs / "games.dat", test::DatXml(test::DatGame("Game One", test::AfterHeaderOf(Game(1))) +
                                                     test::DatGame("Game Two", test::AfterHeaderOf(Game(2)))));
  }
  // The variable belongs to the whole process. Left set, it would decide the databases of the next
  // test too.
  void TearDown() override { unsetenv("KESTREL_DATABASES"); }

  // Joins the full paths with colons, without a leading one for the first name. It replaces the
  // earlier list, so a test can call it again to switch databases.
  void UseDatabases(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ":") + (dbs / name).string();
    setenv("KESTREL_DATABASES", list.c_str(), 1);
  }

  // Makes a new panel at each call, opens the folder and waits up to 20 seconds for the check to
  // end. A second call in one test leaves the first panel in the host, which is why widgets are
  // looked up under a panel's own box. Failures here are EXPECTs, so the panel is returned even
  // after a timeout.
  VerifyPanel& Check() {
    auto& panel = host.Make<VerifyPanel>();
    host.Open(dir.path());
    host.Run(WindowCommand::Verify);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.verifying(); }, 20000));
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    return panel;
  }

  static QTableView* Grid(const VerifyPanel& panel) { return test::Child<QTableView>(panel.box(), "VerifyGrid"); }

  // Each row shown as "NAME\tSTATUS\tDIFFERENCES", in the grid's order.
  static std::vector<std::string> Shown(const VerifyPanel& panel) {
    // This is the model the view shows, so sorting and filtering change both the order and the
    // number of the rows returned. Columns 2 and 3, the title and the database, are left out.
    const QAbstractItemModel* m = Grid(panel)->model();
    std::vector<std::string> rows;
    for (int r = 0; r < m->rowCount(); ++r)
      rows.push_back((m->index(r, 0).data().toString() + QLatin1Char('\t') + m->index(r, 1).data().toString() +
                      QLatin1Char('\t') + m->index(r, 4).data().toString())
                         .toStdString());
    return rows;
  }

  // Replaces the selection with the rows whose name column equals one of the names. The Select
  // flag adds to what is selected, so the clearing at the start is what drops an earlier choice. A
  // name not in the grid is passed over without a failure.
  static void SelectNames(const VerifyPanel& panel, const std::vector<QString>& names) {
    QTableView* grid = Grid(panel);
    grid->clearSelection();
    for (int r = 0; r < grid->model()->rowCount(); ++r)
      for (const QString& name : names)
        if (grid->model()->index(r, 0).data().toString() == name)
          grid->selectionModel()->select(grid->model()->index(r, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  test::TempDir dir;
  test::TempDir dbs;
  // Declared last and so destroyed first: the host goes while both folders are still there.
  test::FakePanelHost host;
};

TEST_F(VerifyPanelTest, AFolderOfEveryStatusInWordsAndColoursSortedAndFiltered) {
  UseDatabases({"NstDatabase.xml", "nes.hsi"});
  // One file for each status: game 2 differs from its database entry in mirroring alone, seed 0x60
  // is in neither database, and f.zip is plain text that cannot be opened as an archive.
  test::WriteBytes(dir / "a.nes", Game(1));
  test::WriteBytes(dir / "b.nes", Horizontal(2));
  test::WriteBytes(dir / "c.nes", Game(0x60));
  test::WriteBytes(dir / "d.nes", Game(4));
  test::WriteBytes(dir / "e.nes", Game(5));
  test::WriteText(dir / "f.zip", "not an archive");
  VerifyPanel& panel = Check();
  const std::vector<std::string> want = {
      "a.nes\tok\t", "b.nes\theader differs\tmirroring horizontal -> vertical", "c.nes\tunknown\t",
      "d.nes\tbad dump\t", "e.nes\toverdump\t", "f.zip\tproblem\t"};
  std::vector<std::string> shown = Shown(panel);
  ASSERT_EQ(shown.size(), want.size());
  // In "f.zip\tproblem\t..." the word starts at 6, so 14 characters are kept: the name, the word
  // and both tabs. Were the word missing, npos + 8 would wrap to 7 and the comparison below would
  // fail.
  shown.back() = shown.back().substr(0, shown.back().find("problem") + 8);  // the reason follows
  EXPECT_EQ(shown, want);
  // Each status its own colour beside its word.
  const QAbstractItemModel* m = Grid(panel)->model();
  // A set drops duplicates, so two statuses sharing a colour would leave fewer than six entries.
  std::set<QRgb> colours;
  for (int r = 0; r < m->rowCount(); ++r)
    colours.insert(m->index(r, 1).data(Qt::ForegroundRole).value<QBrush>().color().rgb());
  EXPECT_EQ(colours.size(), want.size());
  EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("mapper 1, NES-NTSC"));  // title
  EXPECT_EQ(m->index(4, 3).data().toString(), QStringLiteral("nes.hsi"));   // database
  EXPECT_EQ(host.work_progress.back().total, -1);  // the loading bar hidden at the end

  // By the words alone, descending order would put "unknown" before "problem". The expected order
  // therefore shows that the column sorts by the rank of the status, not by its text.
  Grid(panel)->sortByColumn(1, Qt::DescendingOrder);  // by status: problem first, then unknown
  EXPECT_EQ(Shown(panel).front().substr(0, 5), "f.zip");
  EXPECT_EQ(Shown(panel)[1], "c.nes\tunknown\t");
  test::Child<QComboBox>(panel.box(), "VerifyFilterCombo")->setCurrentText(QStringLiteral("header differs"));
  EXPECT_EQ(Shown(panel), (std::vector<std::string>{"b.nes\theader differs\tmirroring horizontal -> vertical"}));
}

TEST_F(VerifyPanelTest, FixHeadersShowsTheBytesWritesThemRefusesWhatItMustAndChecksAgain) {
  UseDatabases({"NstDatabase.xml"});
  test::WriteBytes(dir / "b.nes", Horizontal(2));
  test::WriteBytes(dir / "r.nes", Horizontal(3));
  // The file stays readable, so the check can still identify it and list it as differing. Only the
  // writing has to be refused.
  fs::permissions(dir / "r.nes", fs::perms::owner_read | fs::perms::group_read);
  test::WriteArchive(dir / "pack.zip", "zip", {{"two.nes", Horizontal(1)}});
  VerifyPanel& panel = Check();
  QString text;
  // The hook takes the place of the user at the dialog: true accepts it, false turns it down. It
  // holds a reference to the local text, so it must not run after this test's body ends.
  panel.preview_hook = [&](PreviewDialog& dialog) {
    text = dialog.PlainText();
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    // All three files differ in mirroring, but the read-only file and the archive member cannot be
    // written, which leaves 1 of 3.
    EXPECT_EQ(dialog.Caption(), QStringLiteral("1 of 3 headers will be written as the databases imply:"));
    return true;
  };
  test::Child<QPushButton>(panel.box(), "VerifyFixButton")->click();  // no selection: every one that differs
  // Only the seventh header byte changes: its lowest bit is the mirroring, so 12 becomes 13 while
  // the mapper and battery bits stay. The marks stand under it after 8 label columns and 6 bytes
  // of 3 columns each, 26 in all.
  const QString bytes = QStringLiteral(
      "before  4E 45 53 1A 08 01 12 00 00 00 00 00 00 00 00 00\n"
      "after   4E 45 53 1A 08 01 13 00 00 00 00 00 00 00 00 00\n"
      "                          ^^");
  EXPECT_TRUE(text.contains(QStringLiteral("b.nes\nmirroring horizontal -> vertical\n") + bytes)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("r.nes\nmirroring horizontal -> vertical\nnot written: File is read-only")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("pack.zip/two.nes\nmirroring horizontal -> vertical\nnot written: ") +
                            QLatin1String(db::kArchiveMemberText)))
      << text.toStdString();
  // Comparing whole files shows that the fix changed the one header byte and left the rest of the
  // ROM as it was.
  EXPECT_EQ(test::ReadBytes(dir / "b.nes"), Game(2));
  EXPECT_EQ(test::ReadBytes(dir / "r.nes"), Horizontal(3));
  // The refused ones are named; the written one is checked again.
  ASSERT_EQ(host.messages.size(), 1);
  EXPECT_TRUE(host.messages[0].contains(QStringLiteral("r.nes: File is read-only")));
  EXPECT_TRUE(host.messages[0].contains(QStringLiteral("pack.zip/two.nes: ") + QLatin1String(db::kArchiveMemberText)));
  EXPECT_EQ(Shown(panel)[0], "b.nes\tok\t");

  // Only a read-only file chosen: nothing can be written, OK is not offered.
  SelectNames(panel, {QStringLiteral("r.nes")});
  // Starts as true so that the expectation below also fails if the hook is never called.
  bool offered = true;
  panel.preview_hook = [&](PreviewDialog& dialog) {
    offered = dialog.ok_button()->isEnabled();
    return false;
  };
  test::Child<QPushButton>(panel.box(), "VerifyFixButton")->click();
  EXPECT_FALSE(offered);
  EXPECT_EQ(test::ReadBytes(dir / "r.nes"), Horizontal(3));
}

TEST_F(VerifyPanelTest, RenameToDatNamesPreviewsAndRefusesMembersAndNamesTaken) {
  UseDatabases({"games.dat"});
  test::WriteBytes(dir / "g1.nes", Game(1));
  test::WriteBytes(dir / "g2.nes", Game(2));
  // Holds a game the DAT does not know, under the very name the DAT gives to game 2. It blocks the
  // renaming of g2.nes and must keep its own bytes.
  test::WriteBytes(dir / "Game Two.nes", Game(9));
  test::WriteArchive(dir / "pack.zip", "zip", {{"m.nes", Game(1)}});
  VerifyPanel& panel = Check();
  auto* rename = test::Child<QPushButton>(panel.box(), "VerifyRenameButton");
  ASSERT_TRUE(rename->isEnabled());  // a DAT is in use
  // A member's row is named by its archive's path and its own. It is chosen along with the loose
  // files to show that one refusal does not stop the other renames.
  SelectNames(panel, {QStringLiteral("g1.nes"), QStringLiteral("g2.nes"), QStringLiteral("pack.zip/m.nes")});
  QString text;
  panel.preview_hook = [&](PreviewDialog& dialog) {
    text = dialog.PlainText();
    return true;
  };
  rename->click();
  EXPECT_TRUE(text.contains(QStringLiteral("g1.nes \u2192 Game One.nes"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("g2.nes \u2192")));
  EXPECT_TRUE(text.contains(QStringLiteral("pack.zip/m.nes: not renamed: ") + QLatin1String(db::kArchiveMemberText)));
  EXPECT_TRUE(text.contains(QStringLiteral("g2.nes: not renamed: ") + QString::fromStdString((dir / "Game Two.nes").string()) +
                            QStringLiteral(" already exists")))
      << text.toStdString();
  EXPECT_TRUE(fs::exists(dir / "Game One.nes"));
  EXPECT_FALSE(fs::exists(dir / "g1.nes"));
  EXPECT_EQ(test::ReadBytes(dir / "Game Two.nes"), Game(9));
  EXPECT_TRUE(fs::exists(dir / "g2.nes"));
  const std::vector<std::string> shown = Shown(panel);
  // Searched for rather than indexed, as the new name may stand elsewhere in the order. No second
  // check is asked for here: the panel brings its row up to date after the rename.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Game One.nes\tok\t"), shown.end());
}

TEST_F(VerifyPanelTest, MissingGamesAreCountedListedAndSavedAsAFixdatNeverOverAnInput) {
  // Without a DAT there is nothing to miss.
  UseDatabases({"NstDatabase.xml"});
  test::WriteBytes(dir / "g1.nes", Game(1));
  auto* missing = test::Child<QPushButton>(Check().box(), "VerifyMissingButton");
  EXPECT_FALSE(missing->isEnabled());

  UseDatabases({"NstDatabase.xml", "games.dat"});
  // Game 7 is in neither database in use, so this member gives the "not in it 1" of the summary
  // below. Game One is found in g1.nes and Game Two nowhere, hence have 1 and missing 1.
  test::WriteArchive(dir / "pack.zip", "zip", {{"m.nes", Game(7)}});
  VerifyPanel& panel = Check();
  missing = test::Child<QPushButton>(panel.box(), "VerifyMissingButton");
  ASSERT_TRUE(missing->isEnabled());
  EXPECT_EQ(missing->text(), QStringLiteral("&Missing games: 1..."));
  QString text;
  panel.preview_hook = [&](PreviewDialog& dialog) {
    text = dialog.Caption() + QLatin1Char('\n') + dialog.PlainText();
    EXPECT_TRUE(dialog.ok_button()->isEnabled());
    EXPECT_EQ(dialog.ok_button()->text(), QStringLiteral("&Save fixdat..."));
    return true;
  };
  // Over a ROM the check read: refused, the ROM as it was.
  host.dialogs.save_file = [&](QFileDialog&) { return QString::fromStdString((dir / "g1.nes").string()); };
  missing->click();
  EXPECT_EQ(text, QStringLiteral("1 game of the DATs in use is not in ") + QString::fromStdString(dir.path().string()) +
                      QStringLiteral(":\ngames.dat: have 1, missing 1, not in it 1\nGame Two"));
  ASSERT_EQ(host.errors.size(), 1);
  EXPECT_TRUE(host.errors[0].contains(QStringLiteral("The output is one of the inputs"))) << host.errors[0].toStdString();
  EXPECT_EQ(test::ReadBytes(dir / "g1.nes"), Game(1));

  // The refusal above left its error in the host. It is cleared so that the next expectation
  // speaks of the second save alone.
  host.errors.clear();
  const fs::path fixdat = dbs / "fix.dat";
  host.dialogs.save_file = [&](QFileDialog&) { return QString::fromStdString(fixdat.string()); };
  missing->click();
  EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(host.messages.isEmpty());
  EXPECT_EQ(host.messages.back(), QStringLiteral("1 game written to ") + QString::fromStdString(fixdat.string()));
  const Bytes bytes = test::ReadBytes(fixdat);
  const std::string written(bytes.begin(), bytes.end());
  EXPECT_NE(written.find("<game name=\"Game Two\">"), std::string::npos) << written;
  EXPECT_EQ(written.find("Game One"), std::string::npos) << written;
  // The fixdat is a DAT: read back, it holds the missing game alone.
  const db::Database read = db::Database::Load(fixdat);
  EXPECT_EQ(read.entries().size(), 1u);
}

// The grid's order by a text column is QString's case-insensitive order, for ASCII
// names (compared without QStrings) and others alike; equal names keep their order.
TEST(VerifyGridOrder, ByNameIsTheCaseInsensitiveOrderOfTheNames) {
  // Chosen for the awkward cases: names equal but for case, one name that is the start of another,
  // a repeated name, and accented letters in both cases. The signs [ and _ lie between the
  // capitals and the small letters in ASCII, so folding to capitals instead of small letters would
  // misplace them.
  const std::vector<std::string> names = {"b.nes", "A.nes", "a.nes", "_x.nes", "[t].nes", "Zelda.nes",
                                          "\xc3\x89t\xc3\xa9.nes", "\xc3\xa9t\xc3\xa9.nes", "ab", "a", "AB", "~", "9.nes",
                                          "\xc3\xa9", "\xc3\x89t\xc3\xa9.nes", "e"};
  VerifyRowsModel model;
  VerifyFilterModel filter(nullptr);
  filter.setSourceModel(&model);
  std::vector<VerifyRow> rows;
  for (const std::string& name : names) rows.push_back(ProblemRow("/f/" + name, "/f", "x"));
  model.Append(rows);
  std::vector<QString> want;
  for (const std::string& name : names) want.push_back(QString::fromStdString(name));
  for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    std::vector<QString> sorted = want;
    // The descending order flips the comparison instead of reversing the result. Equal names thus
    // keep their order both ways: A.nes stays before a.nes in either direction.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
      const int c = QString::compare(a, b, Qt::CaseInsensitive);
      return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    filter.sort(VerifyRowsModel::kName, order);
    std::vector<QString> shown;
    for (int r = 0; r < filter.rowCount(); ++r) shown.push_back(filter.index(r, 0).data().toString());
    EXPECT_EQ(shown, sorted) << (order == Qt::AscendingOrder ? "ascending" : "descending");
  }
}

TEST_F(VerifyPanelTest, DatabasesAreAddedByDropOrButtonKeptAndRemovedUnlessTheEnvironmentDecides) {
  // With the variable unset, the settings decide the list, and these begin empty for each test.
  unsetenv("KESTREL_DATABASES");
  auto& panel = host.Make<VerifyPanel>();
  // The installed ones until the user chooses; an added one comes after them.
  std::vector<fs::path> want = db::DefaultDatabasePaths();
  EXPECT_EQ(panel.databases(), want);
  const fs::path dat = dbs / "games.dat";
  EXPECT_TRUE(panel.PathsDropped({dat}));
  // No a.nes is written in this test. False leaves the drop to others, whereas true means that the
  // panel has dealt with it.
  EXPECT_FALSE(panel.PathsDropped({dir / "a.nes"}));  // not a database: not the panel's
  host.dialogs.open_file = [&](QFileDialog&) { return QString::fromStdString((dbs / "nes.hsi").string()); };
  test::Child<QPushButton>(panel.box(), "VerifyDbAddButton")->click();
  want.push_back(dat);
  want.push_back(dbs / "nes.hsi");
  EXPECT_EQ(panel.databases(), want);
  // Kept with the settings: a new panel uses them.
  auto& again = host.Make<VerifyPanel>();
  EXPECT_EQ(again.databases(), panel.databases());
  auto* list = test::Child<QListView>(panel.box(), "VerifyDbList");
  // The list ends with games.dat and then nes.hsi, so size - 2 is the row of games.dat. Removing
  // it from the middle shows that the current row goes, not the last one.
  list->setCurrentIndex(list->model()->index(static_cast<int>(want.size()) - 2, 0));
  test::Child<QPushButton>(panel.box(), "VerifyDbRemoveButton")->click();
  want.erase(want.end() - 2);
  EXPECT_EQ(panel.databases(), want);
  // A file that is no database is named, and not added.
  test::WriteText(dbs / "broken.xml", "<nothing");
  // The drop is taken, unlike that of a ROM, although nothing is added: the panel answers for the
  // file by reporting one error.
  EXPECT_TRUE(panel.PathsDropped({dbs / "broken.xml"}));
  EXPECT_EQ(host.errors.size(), 1);
  EXPECT_EQ(panel.databases(), want);

  // Set while the panel already exists. The environment's list wins at once over the one kept in
  // the settings, and adding is refused as long as it does.
  UseDatabases({"NstDatabase.xml"});
  EXPECT_FALSE(panel.AddDatabase(dat));
  EXPECT_EQ(panel.databases(), (std::vector<fs::path>{dbs / "NstDatabase.xml"}));
}

}  // namespace
}  // namespace kestrel
