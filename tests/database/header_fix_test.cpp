// The header fix the verify panel offers, renaming chosen files by a DAT, and which
// databases the window uses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tests/database/rename_lines.h"
#include "tools/database/databases_in_use.h"
#include "tools/database/header_fix.h"
#include "tools/database/rename.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::Game;
using test::Horizontal;

// Knows Game(1) to Game(3) by PRG and CHR alone, so Horizontal(1) to Horizontal(3) are found as
// well and differ from their entries in mirroring. Other seeds, such as 9, are unknown to it.
db::DbSet Nst() {
  const std::string board = "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                            "<pad h=\"1\" v=\"0\" />\n";
  std::string games;
  for (std::uint8_t seed = 1; seed <= 3; ++seed)
    games += test::NstGame(test::PrgChrOf(Game(seed)), "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"", board);
  std::vector<db::Database> v;
  v.push_back(db::Database::Parse("NstDatabase.xml", test::NstXml(games)));
  return db::DbSet(std::move(v));
}

// Takes the file's stamp at the moment of the call. The plan and the write compare against it, so
// a call made after a change accepts the changed file.
db::CheckedRom Checked(const fs::path& path) { return {path, StampOf(path), db::IsArchiveMember(path)}; }

// Stamp and identification both describe the file as it is now; tests that need an outdated plan
// change the file after this returns.
db::HeaderFix Plan(const fs::path& path, const db::DbSet& set) {
  return db::PlanHeaderFix(Checked(path), db::IdentifyFile(path, set));
}

TEST(HeaderFix, ShowsTheBytesAndWritesThemOnlyIntoTheFileAsChecked) {
  test::TempDir dir;
  const db::DbSet set = Nst();
  const fs::path rom = dir / "a.nes";
  test::WriteBytes(rom, Horizontal(1));

  db::HeaderFix fix = Plan(rom, set);
  ASSERT_TRUE(fix.Writable()) << fix.refusal;
  // Byte 6 goes from 12 to 13: the low bit is the mirroring, while mapper nibble 1 and the battery
  // bit stay.
  EXPECT_EQ(db::HexBytes(fix.before), "4E 45 53 1A 08 01 12 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(db::HexBytes(fix.after), "4E 45 53 1A 08 01 13 00 00 00 00 00 00 00 00 00");
  // Each byte takes three columns in the hex text, so byte 6 starts at column 18 and the marks
  // follow 18 spaces. Equal headers give an empty string, not a row of spaces.
  EXPECT_EQ(db::ChangedMarks(fix.before, fix.after), "                  ^^");
  EXPECT_EQ(db::ChangedMarks(fix.before, fix.before), "");
  EXPECT_EQ(db::DifferencesText(fix.differences), "mirroring horizontal -> vertical");
  db::ApplyHeaderFix(fix);
  // Compares the whole file, so PRG and CHR are shown to be untouched as well.
  EXPECT_EQ(test::ReadBytes(rom), Game(1));

  // Changed after the check (here: another tool wrote a header meanwhile): not written.
  test::WriteBytes(rom, Horizontal(1));
  db::HeaderFix stale = Plan(rom, set);
  Bytes other = Horizontal(1);
  // The file keeps its length, so a check by size alone would miss this change.
  other[10] = 0x01;
  test::WriteBytes(rom, other);
  const Bytes kept = test::ReadBytes(rom);
  try {
    db::ApplyHeaderFix(stale);
    ADD_FAILURE() << "a file changed since the check was written";
  } catch (const IoError& e) {
    // The reason is compared too, since another I/O failure would also arrive as an IoError.
    EXPECT_EQ(e.reason(), db::kChangedSinceCheckText);
  }
  EXPECT_EQ(test::ReadBytes(rom), kept);
  // A stamp from before the change is refused at the plan already.
  db::CheckedRom old = Checked(rom);
  // Moves the stamp back by one second instead of touching the file, which gives a mismatch
  // without waiting for the clock.
  old.stamp.modified_ns -= 1'000'000'000;
  EXPECT_EQ(db::PlanHeaderFix(old, db::IdentifyFile(rom, set)).refusal, db::kChangedSinceCheckText);
}

TEST(HeaderFix, RefusesReadOnlyFilesArchiveMembersAndRightHeaders) {
  test::TempDir dir;
  const db::DbSet set = Nst();
  const fs::path locked = dir / "locked.nes";
  test::WriteBytes(locked, Horizontal(2));
  // Planned while the file can still be written, so that the refusal below has to come from
  // ApplyHeaderFix and not from the plan.
  const db::HeaderFix writable_then = Plan(locked, set);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Plan(locked, set).refusal, kReadOnly);
  // Made read-only between the plan and OK: the write refuses it, as header --from-db does.
  try {
    db::ApplyHeaderFix(writable_then);
    ADD_FAILURE() << "a read-only file was written";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadOnly);
  }
  EXPECT_EQ(test::ReadBytes(locked), Horizontal(2));

  test::WriteArchive(dir / "pack.zip", "zip", {{"two.nes", Horizontal(3)}});
  // A member is addressed as if the archive were a directory. The plain file and the missing one
  // checked below have a real directory as parent, so they do not count as members.
  const fs::path member = dir / "pack.zip" / "two.nes";
  EXPECT_TRUE(db::IsArchiveMember(member));
  EXPECT_FALSE(db::IsArchiveMember(locked));
  EXPECT_FALSE(db::IsArchiveMember(dir / "gone.nes"));
  db::Identification id;
  // Set by hand so that the header counts as wrong; the refusal must then come from the path being
  // an archive member. Applying a refused plan throws instead of writing.
  id.status = db::RomStatus::HeaderDiffers;
  EXPECT_EQ(db::PlanHeaderFix(Checked(member), id).refusal, db::kArchiveMemberText);
  EXPECT_THROW(db::ApplyHeaderFix(db::PlanHeaderFix(Checked(member), id)), IoError);

  const fs::path right = dir / "right.nes";
  test::WriteBytes(right, Game(3));
  EXPECT_EQ(Plan(right, set).refusal, db::kHeaderAlreadyRightText);
}

using test::Renames;

// Both runs get the same files and must report the same lines; the third argument is true for the
// preview and false for the real rename. A file is renamed within its own folder, so Two.nes in
// "sub" blocks b.nes but has no bearing on a.nes.
TEST(RenameFiles, ThePreviewSaysWhatTheRenameThenDoesNeverReplacing) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  test::WriteBytes(dir / "a.nes", Game(1));
  test::WriteBytes(dir / "sub" / "b.nes", Game(2));
  test::WriteBytes(dir / "sub" / "Two.nes", Game(9));  // in the way
  test::WriteBytes(dir / "c.nes", Game(3));            // left out of the choice
  // Keyed by the data after the header. Game(3) is listed although c.nes is not chosen, so c.nes
  // keeps its name because of the choice and not because it is unknown.
  const db::Database dat = db::Database::Parse(
      "games.dat", test::DatXml(test::DatGame("One", test::AfterHeaderOf(Game(1))) +
                                test::DatGame("Two", test::AfterHeaderOf(Game(2))) +
                                test::DatGame("Three", test::AfterHeaderOf(Game(3)))));
  const std::vector<fs::path> chosen = {dir / "a.nes", dir / "sub" / "b.nes"};
  const std::vector<std::string> before = test::Names(dir.path());
  Renames preview;
  db::RenameFilesFromDat(chosen, dat, true, preview);
  const std::vector<std::string> want = {
      "a.nes -> One.nes", "b.nes: not renamed: " + (dir / "sub" / "Two.nes").string() + " already exists"};
  EXPECT_EQ(preview.lines, want);
  EXPECT_EQ(test::Names(dir.path()), before);

  Renames done;
  db::RenameFilesFromDat(chosen, dat, false, done);
  EXPECT_EQ(done.lines, want);
  EXPECT_TRUE(fs::exists(dir / "One.nes"));
  EXPECT_TRUE(fs::exists(dir / "c.nes"));
  // The file in the way must keep its contents, not just its name.
  EXPECT_EQ(test::ReadBytes(dir / "sub" / "Two.nes"), Game(9));
}

TEST(DatabasesInUse, TheEnvironmentWinsThenTheKeptListThenTheInstalledOnes) {
  const char* was = std::getenv("KESTREL_DATABASES");
  // Copied before the first setenv, which may leave `was` dangling; after that `was` serves just
  // to tell set from unset.
  const std::string saved = was ? was : "";
  const std::vector<fs::path> kept = {"/data/mine.dat"};
  setenv("KESTREL_DATABASES", "/a.xml:/b.dat", 1);
  db::DatabasesInUse in_use = db::ChooseDatabases(kept);
  EXPECT_TRUE(in_use.from_environment);
  EXPECT_EQ(in_use.paths, (std::vector<fs::path>{"/a.xml", "/b.dat"}));
  unsetenv("KESTREL_DATABASES");
  in_use = db::ChooseDatabases(kept);
  EXPECT_FALSE(in_use.from_environment);
  EXPECT_EQ(in_use.paths, kept);
  // No kept list at all falls back to the installed databases. The variable has to be unset here,
  // or it would win.
  EXPECT_EQ(db::ChooseDatabases(std::nullopt).paths, db::DefaultDatabasePaths());
  // Adding a path already in the list changes nothing. A new one goes to the end with its ".."
  // resolved: /data/x/../other.xml becomes /data/other.xml.
  EXPECT_EQ(db::WithDatabase(kept, "/data/mine.dat"), kept);
  EXPECT_EQ(db::WithDatabase(kept, "/data/x/../other.xml").back(), fs::path("/data/other.xml"));
  EXPECT_TRUE(db::LooksLikeDatabase("No-Intro.DAT"));
  EXPECT_FALSE(db::LooksLikeDatabase("game.nes"));
  // If the variable was unset at the start, the unsetenv above has already restored that state.
  if (was) setenv("KESTREL_DATABASES", saved.c_str(), 1);
}

}  // namespace
}  // namespace kestrel
