// Verifying folders, with archives good and bad; renaming by a DAT.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "core/progress.h"
#include "tests/database/db_fixtures.h"
#include "tests/database/rename_lines.h"
#include "tools/database/database.h"
#include "tools/database/rename.h"
#include "tools/database/verify.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::Game;
using test::Horizontal;

// Checks folder verification and renaming by a DAT against made ROMs and archives in temporary
// folders, without any user interface. VerifyFolder hands its results to a sink that turns them
// into text lines, and the tests compare those lines in the order they arrive. A progress object
// counts the finished files and can stop the work early. The same folders are verified with
// different thread counts, which must not change the lines. Folder listings taken before and after
// show that verifying and a dry rename leave the names as they were.
class Lines : public db::VerifySink {
 public:
  // A row is "path<tab>status" and a problem "path: message". The vectors have no lock, so the
  // calls must come one at a time even when several threads compute the checksums.
  std::vector<std::string> rows, problems;
  void Row(const std::string& file, const db::Identification& id) override {
    rows.push_back(file + "\t" + db::StatusText(id));
  }
  void Problem(const std::string& file, const std::string& message) override {
    problems.push_back(file + ": " + message);
  }
};

// The databases of the folder below: games 1-7 known to NstDatabase (game 4 a bad
// dump), game 5 an overdump in nes.hsi.
db::DbSet Databases() {
  std::string nst, hsi;
  // One board for all the games. Its pad values stand for vertical mirroring, which is why a
  // Horizontal ROM is reported as "horizontal -> vertical".
  const std::string board = "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                            "<pad h=\"1\" v=\"0\" />\n";
  for (std::uint8_t seed = 1; seed <= 7; ++seed) {
    // Left out so that the overdump status of game 5 can come from nes.hsi alone.
    if (seed == 5) continue;
    nst += test::NstGame(test::PrgChrOf(Game(seed)),
                         seed == 4 ? "system=\"NES-NTSC\" dump=\"bad\"" : "system=\"NES-NTSC\" dump=\"ok\"",
                         "mapper=\"1\"", board);
  }
  hsi += test::HsiHash(test::AfterHeaderOf(Game(5)), "Five [o1]", "Overdumped Image", "1 3 8 1");
  std::vector<db::Database> v;
  v.push_back(db::Database::Parse("NstDatabase.xml", test::NstXml(nst)));
  v.push_back(db::Database::Parse("nes.hsi", test::HsiXml(hsi)));
  return db::DbSet(std::move(v));
}

TEST(Verify, AFolderWithArchivesInNameOrderOnAnyNumberOfThreads) {
  test::TempDir dir;
  test::WriteBytes(dir / "a.nes", Game(1));
  // The capitals test two things: the extension is recognised in either case, and the name sorts
  // between a.nes and c.nes, where byte order would put it first.
  test::WriteBytes(dir / "B.NES", Horizontal(2));
  test::WriteBytes(dir / "c.nes", Game(0x60));  // unknown
  test::WriteBytes(dir / "d.nes", Game(4));
  test::WriteBytes(dir / "e.nes", Game(5));
  test::WriteText(dir / "notes.txt", "not a ROM");
  // The text file inside is passed over without a row or a problem, just like notes.txt in the
  // folder. The accented name must come through as the same UTF-8 bytes.
  test::WriteArchive(dir / "pack.zip", "zip",
                     {{"roms/one.nes", Game(3)}, {"readme.txt", Bytes(40, 'x')}, {"two.nes", Horizontal(6)},
                      {"Pok\xC3\xA9mon.nes", Game(0x62)}});
  test::WriteArchive(dir / "pack.7z", "7z", {{"seven.nes", Game(7)}, {"eight.NES", Game(0x61)}});
  fs::create_directory(dir / "sub");
  test::WriteBytes(dir / "sub" / "f.nes", Game(1));
  const std::vector<std::string> before = test::Names(dir.path());

  const db::DbSet set = Databases();
  const std::string d = dir.path().string();
  // Files are in name order, but members keep the order of their archive: seven before eight, and
  // two before Pokémon. Nothing under sub appears, as the first runs are not recursive.
  const std::vector<std::string> want = {
      d + "/a.nes\tok",
      d + "/B.NES\theader differs: mirroring horizontal -> vertical",
      d + "/c.nes\tunknown",
      d + "/d.nes\tbad dump",
      d + "/e.nes\toverdump",
      d + "/pack.7z/seven.nes\tok",
      d + "/pack.7z/eight.NES\tunknown",
      d + "/pack.zip/roms/one.nes\tok",
      d + "/pack.zip/two.nes\theader differs: mirroring horizontal -> vertical",
      d + "/pack.zip/Pok\xC3\xA9mon.nes\tunknown"};
  for (const unsigned threads : {1u, 4u}) {
    Lines lines;
    db::VerifyOptions options;
    options.threads = threads;
    const db::VerifyCounts counts = db::VerifyFolder(dir.path(), set, options, lines);
    EXPECT_EQ(lines.rows, want) << threads;
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(lines.problems.empty()) << lines.problems.front();
    // The three ok are a.nes, seven.nes and one.nes. The three unknown are c.nes, eight.NES and
    // the accented member.
    EXPECT_EQ(db::CountsText(counts), "verified 10: 3 ok, 2 header differs, 1 bad dumps, 1 overdumps, 3 unknown");
  }
  Lines lines;
  db::VerifyOptions options;
  options.recursive = true;
  db::VerifyFolder(dir.path(), set, options, lines);
  ASSERT_EQ(lines.rows.size(), 11u);
  EXPECT_EQ(lines.rows.back(), d + "/sub/f.nes\tok");
  EXPECT_EQ(test::Names(dir.path()), before);  // nothing unpacked, nothing written

  // A plain file in place of a folder and a path that does not exist both throw, rather than
  // ending as an empty result.
  EXPECT_THROW(db::VerifyFolder(dir / "a.nes", set, {}, lines), IoError);
  EXPECT_THROW(db::VerifyFolder(dir / "none", set, {}, lines), IoError);
}

// Stops the work once `after` files have reached the sink.
class StopAfter : public Progress {
 public:
  explicit StopAfter(int after) : after_(after) {}
  // Stays -1 if Start is never called, which no real count could be mistaken for.
  int total = -1;
  std::vector<int> done;
  void Start(int n) override { total = n; }
  void Update(int n, std::string_view) override { done.push_back(n); }
  // Counts the updates received, not the number passed with them. With 0 it stops before the first
  // file, and with more than there are files it never stops and only records.
  bool Cancelled() override { return static_cast<int>(done.size()) >= after_; }

 private:
  int after_;
};

// Many files found in an order unlike their names' (in folders and sub-folders, links
// to folders not entered): the same rows in name order on one thread
// as on many, where the walk and the checksums overlap.
TEST(Verify, ATreeOfManyFilesInNameOrderWhileTheWalkOverlapsTheChecksums) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  // Files 0-49 go to a/deep, 50-99 to a and 100-149 to b. As "deep" sorts before "g", counting i
  // upwards gives the order of the whole paths, and the expected rows are built that way.
  const auto folder_of = [](int i) { return i < 50 ? "a/deep" : i < 100 ? "a" : "b"; };
  const auto name_of = [](int i) {
    char name[16];
    // The zero padding makes the order of the names that of the numbers. The text takes 9
    // characters and its end mark, well within the 16.
    std::snprintf(name, sizeof name, "/g%03d.nes", i);
    return std::string(name);
  };
  for (const char* sub : {"b", "a/deep"}) fs::create_directories(dir / sub);
  for (int k = 0; k < 150; ++k) {  // made in an order neither the names' nor its reverse
    // 7 and 150 have no common factor, so each i comes up exactly once: 0, 7, 14, up to 147, then
    // 4, 11 and so on.
    const int i = k * 7 % 150;
    // Each third file is game 1 and known. The others use seeds from 0x60 upwards, clear of the
    // games in the databases.
    test::WriteBytes(fs::path(d + "/" + folder_of(i) + name_of(i)), Game(i % 3 == 0 ? 1 : static_cast<std::uint8_t>(0x60 + i % 50)));
  }
  // Entering this link would list the 50 files of b a second time. The link to a file is followed
  // instead, so z.nes gives a row: 150 + 1 = 151. Its target has i = 100, not a multiple of 3, and
  // is therefore unknown.
  fs::create_directory_symlink(dir / "b", dir / "link");
  fs::create_symlink(dir / "b" / "g100.nes", dir / "z.nes");
  // "a/deep/g000.nes" comes before "a/g050.nes": the order is the whole path's.
  std::vector<std::string> want;
  for (int i = 0; i < 150; ++i)
    want.push_back(d + "/" + folder_of(i) + name_of(i) + (i % 3 == 0 ? "\tok" : "\tunknown"));
  want.push_back(d + "/z.nes\tunknown");
  const db::DbSet set = Databases();
  for (const unsigned threads : {1u, 3u, 16u}) {
    Lines lines;
    db::VerifyOptions options;
    options.recursive = true;
    options.threads = threads;
    // More than the 151 files, so this one only records the calls and does not stop the run.
    StopAfter progress(1000);
    const db::VerifyCounts counts = db::VerifyFolder(dir.path(), set, options, lines, &progress);
    EXPECT_EQ(lines.rows, want) << threads;
    EXPECT_TRUE(lines.problems.empty()) << threads;
    EXPECT_EQ(counts.verified, 151u) << threads;
    EXPECT_EQ(progress.total, 151) << threads;
    // An ASSERT, as back() on the next line needs a value to be there.
    ASSERT_EQ(progress.done.size(), 151u) << threads;
    EXPECT_EQ(progress.done.back(), 151) << threads;
  }
}

TEST(Verify, CountsTheFilesAndStopsWhereItsProgressAsks) {
  test::TempDir dir;
  for (std::uint8_t seed = 1; seed <= 6; ++seed)
    test::WriteBytes(dir / (std::to_string(seed) + ".nes"), Game(seed));
  test::WriteArchive(dir / "7.zip", "zip", {{"seven.nes", Game(7)}});
  const db::DbSet set = Databases();
  const std::string d = dir.path().string();
  // The cases are a stop before any file, one in the middle, and one that is reached only with the
  // last file. The row expected last follows from the name order, with 7.zip at the end.
  const struct {
    int after;
    std::string last_row;
  } cases[] = {{0, ""}, {2, d + "/2.nes\tok"}, {7, d + "/7.zip/seven.nes\tok"}};
  for (const unsigned threads : {1u, 4u}) {
    for (const auto& c : cases) {
      Lines lines;
      StopAfter progress(c.after);
      db::VerifyOptions options;
      options.threads = threads;
      const db::VerifyCounts counts = db::VerifyFolder(dir.path(), set, options, lines, &progress);
      // The total is known even when the run stops at 0, so Start comes before the first question
      // about stopping. The archive, with its single member, counts as one file.
      EXPECT_EQ(progress.total, 7) << threads;
      std::vector<int> want_done;
      for (int n = 1; n <= c.after; ++n) want_done.push_back(n);
      EXPECT_EQ(progress.done, want_done) << threads << " " << c.after;
      // Also holds for four threads: a file whose checksum was worked out ahead of the stop must
      // not reach the sink, the progress or the counts.
      EXPECT_EQ(lines.rows.size(), static_cast<std::size_t>(c.after)) << threads << " " << c.after;
      EXPECT_EQ(lines.rows.empty() ? "" : lines.rows.back(), c.last_row) << threads;
      EXPECT_EQ(counts.verified, static_cast<std::size_t>(c.after)) << threads;
    }
  }
}

// Overwrites the 4-byte little-endian field at `offset` after each `signature`.
void PatchAfter(Bytes& zip, const char* signature, std::size_t offset, std::uint32_t value) {
  // Only the signature is checked against the end of the data, so the caller must pick an offset
  // whose 4 bytes lie inside the file. The lowest byte goes first: 4096 is written as 00 10 00 00.
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
    if (std::memcmp(&zip[i], signature, 4) != 0) continue;
    for (int b = 0; b < 4; ++b) zip[i + offset + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
  }
}

TEST(Verify, BadArchivesAndMembersAreSkippedWithAMessage) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  test::WriteText(dir / "corrupt.zip", std::string("PK\x03\x04") + " this is no archive at all");

  // Stored without compression, so a flipped byte still reads as data and only the checksum gives
  // it away. The second member must be verified all the same.
  test::WriteArchive(dir / "crc.zip", "zip-store", {{"bad.nes", Game(1)}, {"good.nes", Game(3)}});
  Bytes crc = test::ReadBytes(dir / "crc.zip");
  crc[100] ^= 0xFF;  // inside the first member's data
  test::WriteBytes(dir / "crc.zip", crc);

  test::WriteArchive(dir / "secret.zip", "zip", {{"locked.nes", Game(1)}}, "passw0rd");

  test::WriteArchive(dir / "huge.zip", "zip-store", {{"huge.nes", Game(1)}});
  Bytes huge = test::ReadBytes(dir / "huge.zip");
  // The uncompressed size in the local header, the data descriptor and the central
  // directory.
  PatchAfter(huge, "PK\x03\x04", 22, 0xF0000000u);
  PatchAfter(huge, "PK\x07\x08", 12, 0xF0000000u);
  PatchAfter(huge, "PK\x01\x02", 24, 0xF0000000u);
  test::WriteBytes(dir / "huge.zip", huge);

  // A member that says it is small and inflates to more than 32 MB.
  test::WriteArchive(dir / "liar.zip", "zip", {{"liar.nes", Bytes(34u << 20, 0)}});
  Bytes liar = test::ReadBytes(dir / "liar.zip");
  PatchAfter(liar, "PK\x03\x04", 22, 4096);
  PatchAfter(liar, "PK\x07\x08", 12, 4096);
  PatchAfter(liar, "PK\x01\x02", 24, 4096);
  test::WriteBytes(dir / "liar.zip", liar);

  // The first three names lead out by a leading "..", an absolute path, and a climb above the
  // start after one folder. In fine..nes the dots are only part of a name, so it has to be
  // accepted.
  test::WriteArchive(dir / "names.zip", "zip",
                     {{"../up.nes", Game(1)}, {"/abs.nes", Game(1)}, {"a/../../b.nes", Game(1)},
                      {"fine..nes", Game(3)}});
  // One byte over 32 MB with an honest size, the smallest that must be refused.
  test::WriteArchive(dir / "big.zip", "zip", {{"big.nes", Bytes((32u << 20) + 1, 0)}});
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Without a
  // check of the file's type the run could hang instead of reporting a problem.
  ASSERT_EQ(mkfifo((dir / "fifo.nes").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
  const std::vector<std::string> before = test::Names(dir.path());

  Lines lines;
  const db::VerifyCounts counts = db::VerifyFolder(dir.path(), Databases(), {}, lines);
  EXPECT_EQ(lines.rows, (std::vector<std::string>{d + "/crc.zip/good.nes\tok", d + "/names.zip/fine..nes\tok"}));
  // Compares only the start of a message, as some reasons end in wording that the test does not
  // fix.
  const auto has = [&](const std::string& start) {
    for (const auto& p : lines.problems)
      if (p.rfind(start, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has(d + "/big.zip/big.nes: skipped: larger than 32 MB"));
  EXPECT_TRUE(has(d + "/corrupt.zip: not a readable archive: "));
  EXPECT_TRUE(has(d + "/crc.zip/bad.nes: skipped: "));
  EXPECT_TRUE(has(d + "/fifo.nes: Not a regular file"));
  EXPECT_TRUE(has(d + "/fifo.zip: Not a regular file"));
  EXPECT_TRUE(has(d + "/huge.zip/huge.nes: skipped: larger than 32 MB (the member says it has 4026531840 bytes)"));
  EXPECT_TRUE(has(d + "/liar.zip/liar.nes: skipped: larger than 32 MB"));
  EXPECT_TRUE(has(d + "/names.zip/../up.nes: skipped: the member's name leads out of the archive"));
  EXPECT_TRUE(has(d + "/names.zip//abs.nes: skipped: the member's name leads out of the archive"));
  EXPECT_TRUE(has(d + "/names.zip/a/../../b.nes: skipped: the member's name leads out of the archive"));
  EXPECT_TRUE(has(d + "/secret.zip/locked.nes: skipped: the member is encrypted"));
  EXPECT_EQ(counts.problems, lines.problems.size());
  // Two FIFOs, three names that lead out, and one each from corrupt, crc, huge, liar, big and
  // secret make 11. The lambda lists the messages, and runs only on failure.
  EXPECT_EQ(counts.problems, 11u) << [&] {
    std::string all;
    for (const auto& p : lines.problems) all += p + "\n";
    return all;
  }();
  EXPECT_EQ(test::Names(dir.path()), before);
}

using test::Renames;

TEST(Rename, ToTheDatsNamesNeverOverAFile) {
  test::TempDir dir;
  test::WriteBytes(dir / "1.nes", Game(1));
  test::WriteBytes(dir / "2.NES", Game(2));
  test::WriteBytes(dir / "3.nes", Game(3));
  // Game 4 has the same DAT title as game 1. The first in name order takes the name and the second
  // is refused.
  test::WriteBytes(dir / "4.nes", Game(4));
  test::WriteBytes(dir / "unknown.nes", Game(0x70));
  test::WriteText(dir / "Taken (USA).nes", "not the game, just a file");
  test::WriteArchive(dir / "pack.zip", "zip", {{"5.nes", Game(5)}});
  const db::Database dat = db::Database::Parse(
      "x.dat", test::DatXml(test::DatGame("AC/DC (USA)", test::AfterHeaderOf(Game(1))) +
                            test::DatGame("Two (Europe)", test::AfterHeaderOf(Game(2))) +
                            test::DatGame("Taken (USA)", test::AfterHeaderOf(Game(3))) +
                            test::DatGame("AC/DC (USA)", test::AfterHeaderOf(Game(4))) +
                            test::DatGame("Five", test::AfterHeaderOf(Game(5)))));
  const std::string taken = (dir / "Taken (USA).nes").string();
  const std::string acdc = (dir / "AC_DC (USA).nes").string();
  // The slash in the title becomes an underscore, as it cannot stand in a file name, and 2.NES
  // keeps the case of its extension. Files the DAT does not know and the archive get no line at
  // all.
  const std::vector<std::string> want = {
      "1.nes -> AC_DC (USA).nes", "2.NES -> Two (Europe).NES",
      "3.nes: not renamed: " + taken + " already exists",
      "4.nes: not renamed: " + acdc + " already exists"};
  const std::vector<std::string> before = test::Names(dir.path());
  Renames dry;
  db::RenameFromDat(dir.path(), dat, true, dry);
  // The dry run must give the line for 4.nes too, although AC_DC (USA).nes does not exist on disk
  // yet. It therefore has to remember the names it would already have given away.
  EXPECT_EQ(dry.lines, want);
  EXPECT_EQ(test::Names(dir.path()), before);

  Renames real;
  db::RenameFromDat(dir.path(), dat, false, real);
  EXPECT_EQ(real.lines, want);
  EXPECT_EQ(test::Names(dir.path()),
            (std::vector<std::string>{"3.nes", "4.nes", "AC_DC (USA).nes", "Taken (USA).nes",
                                      "Two (Europe).NES", "pack.zip", "unknown.nes"}));
  // The content shows that game 1 holds the shared title and was not replaced by game 4. The 25
  // bytes below are the length of the text written at the start, so that file was not replaced
  // either.
  EXPECT_EQ(test::ReadBytes(dir / "AC_DC (USA).nes"), Game(1));
  EXPECT_EQ(test::ReadBytes(dir / "Taken (USA).nes").size(), 25u);

  const db::Database nst = db::Database::Parse("n.xml", test::NstXml(""));
  // A database that is not a DAT is refused with an exception, even for a dry run, instead of
  // ending with nothing renamed.
  EXPECT_THROW(db::RenameFromDat(dir.path(), nst, true, real), IoError);
}

}  // namespace
}  // namespace kestrel
