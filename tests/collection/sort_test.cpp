/*
 * Tests SortRoms and the naming functions beneath it, the sort itself against real files in
 * temporary folders. The first tests call the naming functions on headers built in memory; the
 * later ones write small ROMs, run a whole sort and compare the target tree, the counts in
 * SortResult and the calls a Recorder collected. SortRoms fills the caller's result as it goes, so
 * the counts can still be checked after it has thrown an IoError. The last test sorts in a forked
 * child, because the signal it raises ends the process.
 */
#include "tools/collection/sort.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::TempDir;
using test::WriteRom;

// Builds a header without going through ROM bytes, so a case can hold any mapper number. Fields
// not set here keep the defaults of NES_class, so a step that read another field would be tested
// on its default alone.
NES_class HeaderOf(int mapper, const char* mirroring, int prg_kb, int chr_kb, bool battery,
                   bool trainer) {
  NES_class h;
  h.mapper = mapper;
  h.mirroring = mirroring;
  h.prg_kb = prg_kb;
  h.chr_kb = chr_kb;
  h.battery = battery;
  h.trainer = trainer;
  return h;
}

TEST(SortFolderName, EachStepNamesItsFolder) {
  const NES_class mmc3 = HeaderOf(4, "Vertical", 128, 128, true, false);
  const NES_class nrom = HeaderOf(0, "Horizontal", 32, 0, false, true);
  // The size is an argument of its own and matters to the RomSize rows, the others pass 0. 40976
  // is not what the mmc3 header adds up to (16 + 2 x 131072 = 262160), so the folder must come
  // from the argument. 6000000016 needs more than 32 bits, so a narrowing on the way would change
  // the name.
  const struct {
    SortStep step;
    NES_class header;
    std::uint64_t size;
    std::string folder;
  } cases[] = {
      {SortStep::MapperName, mmc3, 0, "MMC3"},
      {SortStep::MapperName, HeaderOf(1, "Vertical", 0, 0, false, false), 0, "MMC1"},
      {SortStep::MapperName, HeaderOf(14, "Vertical", 0, 0, false, false), 0, "100-in-1 switch"},
      // A "/" in the name would be a folder separator.
      {SortStep::MapperName, HeaderOf(21, "Vertical", 0, 0, false, false), 0,
       "Konami VRC4A_VRC4C"},
      {SortStep::MapperName, HeaderOf(113, "Vertical", 0, 0, false, false), 0,
       "Sachen_Hacker_Nina"},
      {SortStep::MapperNumber, nrom, 0, "000"},
      {SortStep::MapperNumber, mmc3, 0, "004"},
      {SortStep::MapperNumber, HeaderOf(255, "Vertical", 0, 0, false, false), 0, "255"},
      // NES 2.0 numbers beyond the name table.
      {SortStep::MapperNumber, HeaderOf(300, "Vertical", 0, 0, false, false), 0, "300"},
      {SortStep::MapperName, HeaderOf(300, "Vertical", 0, 0, false, false), 0, "No Info"},
      {SortStep::Mirroring, mmc3, 0, "Vertical"},
      {SortStep::Mirroring, nrom, 0, "Horizontal"},
      {SortStep::RomSize, mmc3, 40976, "40976"},
      {SortStep::RomSize, mmc3, 6'000'000'016ULL, "6000000016"},
      {SortStep::PrgSize, mmc3, 0, "PRG 128"},
      {SortStep::ChrSize, nrom, 0, "CHR 0"},
      {SortStep::Battery, mmc3, 0, "battery"},
      {SortStep::Battery, nrom, 0, "nobattery"},
      {SortStep::Trainer, mmc3, 0, "notrainer"},
      {SortStep::Trainer, nrom, 0, "trainer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SortFolderName(c.step, c.header, c.size), c.folder)
        << kSortStepNames[static_cast<std::size_t>(c.step)];
  }
  // The length 5 is given because a plain literal would end at the NUL, leaving "a/b". Both the
  // slash and the NUL, which no file name can hold, come back as an underscore.
  EXPECT_EQ(FolderNameOf(std::string("a/b\0c", 5)), "a_b_c");

  // Folders nest in the order of the steps, and a repeated step is kept: Mirroring given twice
  // yields "Vertical" at the second and at the fifth level.
  const SortStep steps[] = {SortStep::MapperName, SortStep::Mirroring, SortStep::PrgSize,
                            SortStep::Battery, SortStep::Mirroring};
  EXPECT_EQ(SortFolderPath(steps, mmc3, 0), fs::path("MMC3/Vertical/PRG 128/battery/Vertical"));
}

TEST(SortFolderName, StepsAreFoundByRowAndByName) {
  // Ties the enum to the rows of kSortStepNames: row i, its name and the enumerator of value i
  // must stay the same step. A step inserted in one list and not at the same place in the other
  // fails here.
  for (int i = 0; i < kSortStepCount; ++i) {
    EXPECT_EQ(SortStepAt(i), static_cast<SortStep>(i));
    EXPECT_EQ(SortStepFromName(kSortStepNames[static_cast<std::size_t>(i)]),
              static_cast<SortStep>(i));
  }
  EXPECT_EQ(kSortStepItems[static_cast<std::size_t>(SortStep::Battery)], "Sort by Battery usage");
  // The rows just outside both ends, -1 and kSortStepCount, give no step instead of a value past
  // the enum. The enumerator's own spelling, "Mirroring", is not a name the lookup accepts.
  EXPECT_FALSE(SortStepAt(-1));
  EXPECT_FALSE(SortStepAt(kSortStepCount));
  EXPECT_FALSE(SortStepFromName("Mirroring"));
  // The label follows the parity of the file index, so it alternates as the sort moves on: index 2
  // shows two dots again, as the copy test below expects.
  EXPECT_EQ(SortingLabelText(0), "sorting..");
  EXPECT_EQ(SortingLabelText(1), "sorting.");
}

// Notes what SortRoms reports, so that a test can check the order of the calls as well as the
// files. It serves both as the Progress and, through Copies(), as the receiver of the finished
// copies.
struct Recorder : Progress {
  // Stays -1 until Start is called, which tells a sort refused beforehand from one that started
  // with 0 files.
  int started = -1;
  std::vector<int> next;
  std::vector<std::string> texts;
  std::vector<fs::path> copies;
  int stop_after = -1;  // files started before the stop is asked for
  void Start(int files) override { started = files; }
  void Update(int k, std::string_view text) override {
    next.push_back(k);
    texts.emplace_back(text);
  }
  // Counts the Update calls, not the copies. A negative stop_after never cancels; with 2 the
  // answer turns true once the second file has been announced.
  bool Cancelled() override {
    return stop_after >= 0 && static_cast<int>(next.size()) >= stop_after;
  }
  // What SortRoms is handed for its copies.
  SortCopied Copies() {
    // The callback holds a pointer to this Recorder, so the Recorder must stay where it is until
    // the sort is over.
    return [this](const fs::path& copy) { copies.push_back(copy); };
  }
};

// Sets the access and the modification time alike. ASSERT_EQ needs a function that returns void,
// and on failure it leaves this helper only: the calling test goes on.
void SetDate(const fs::path& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Reads st_mtim for its nanoseconds. A failed stat is reported through EXPECT_EQ, as ASSERT_EQ
// cannot be used in a function with a result, and a zero date is returned.
timespec DateOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

// Lists paths relative to root. The iterator gives no fixed order, hence the sort, which goes by
// byte value: capitals come first, so "Vertical/c.Nes" stands before "b.nes" in the expected
// lists. Empty folders do not show, so a test that cares about them has to look for them itself.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SortRoms, CopiesIntoTheSourceFolderInNameOrderKeepingDates) {
  TempDir dir;
  // Three files count, as the extension matches in any case. split.bin has a good header but
  // another extension, and deep.nes lies in a subfolder, so both stay where they are and files is
  // 3.
  WriteRom(dir / "b.nes", MakeHeader(2, 1, 0x01));        // vertical
  WriteRom(dir / "A.NES", MakeHeader(1, 0, 0x00));        // horizontal
  WriteRom(dir / "c.Nes", MakeHeader(1, 1, 0x01), 0x33);  // vertical
  WriteRom(dir / "split.bin", MakeHeader(1, 1, 0x01));
  fs::create_directory(dir / "sub");
  WriteRom(dir / "sub" / "deep.nes", MakeHeader(1, 1, 0x01));
  // The odd nanoseconds matter: a copy that kept whole seconds alone would fail the tv_nsec check
  // below.
  SetDate(dir / "b.nes", 1'000'000'000, 123'456'789);

  Recorder progress;
  SortResult result;
  // Source and target are the same folder, so the step folders appear beside the ROMs being read.
  // The originals must remain and the new copies must not be taken up as further input.
  SortRoms({dir.path(), dir.path(), {SortStep::Mirroring}}, result, &progress, progress.Copies());

  EXPECT_EQ(result.files, 3);
  EXPECT_EQ(result.copied, 3);
  EXPECT_EQ(result.folders, 2);
  EXPECT_EQ(SortDoneText(result), "3 ROMs copied into 2 folders");
  EXPECT_EQ(progress.started, 3);
  EXPECT_EQ(progress.next, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(progress.texts, (std::vector<std::string>{"sorting..", "sorting.", "sorting.."}));
  EXPECT_EQ(progress.copies,
            (std::vector<fs::path>{dir / "Horizontal" / "A.NES", dir / "Vertical" / "b.nes",
                                   dir / "Vertical" / "c.Nes"}));
  EXPECT_EQ(FilesUnder(dir.path()),
            (std::vector<std::string>{"A.NES", "Horizontal/A.NES", "Vertical/b.nes",
                                      "Vertical/c.Nes", "b.nes", "c.Nes", "split.bin",
                                      "sub/deep.nes"}));
  EXPECT_EQ(test::ReadBytes(dir / "Vertical" / "c.Nes"), test::ReadBytes(dir / "c.Nes"));
  const timespec kept = DateOf(dir / "Vertical" / "b.nes");
  EXPECT_EQ(kept.tv_sec, 1'000'000'000);
  EXPECT_EQ(kept.tv_nsec, 123'456'789);
  EXPECT_EQ(result.last.mirroring, "Vertical");  // c.Nes came last
}

// What an archive holds is not sorted; the sort says which it passed by.
TEST(SortRoms, NamesTheArchivesItSkips) {
  TempDir dir;
  WriteRom(dir / "a.nes", MakeHeader(1, 1, 0x01));
  // The four files have the same content, so an archive is known by its extension, in any case.
  // notes.txt is no archive, and the folder d.zip made below is not listed in spite of its name.
  // The names come back in order, not as they were created here.
  for (const char* name : {"b.zip", "A.7z", "c.ZIP", "notes.txt"}) test::WriteText(dir / name, "PK");
  fs::create_directory(dir / "d.zip");
  SortResult result;
  SortRoms({dir.path(), dir / "out", {SortStep::Mirroring}}, result);
  EXPECT_EQ(result.copied, 1);
  EXPECT_EQ(result.skipped_archives, (std::vector<std::string>{"A.7z", "b.zip", "c.ZIP"}));
}

TEST(SortRoms, TheDoneTextCountsROMsAndFoldersInTheirNumber) {
  const struct {
    int copied, folders;
    const char* text;
  } cases[] = {{0, 0, "0 ROMs copied into 0 folders"},
               {1, 1, "1 ROM copied into 1 folder"},
               {2, 1, "2 ROMs copied into 1 folder"},
               {1200, 37, "1200 ROMs copied into 37 folders"}};
  // The counts are set by hand and no sort runs, so the text depends on these two fields. The
  // singular is for exactly 1; 0 takes the plural.
  for (const auto& c : cases) {
    SortResult result;
    result.copied = c.copied;
    result.folders = c.folders;
    EXPECT_EQ(SortDoneText(result), c.text);
  }
}

TEST(SortRoms, BuildsTheStepTreeUnderAnotherTargetAndRepeatsIdentically) {
  TempDir dir;
  fs::create_directory(dir / "roms");
  // Mapper 4, vertical, 128 KB PRG, battery.
  WriteRom(dir / "roms" / "Game.nes", MakeHeader(8, 16, 0x43, 0x00));
  // Mapper 21: the short name holds a "/"; dirty header bytes keep the high nibble.
  WriteRom(dir / "roms" / "Vrc.nes", MakeHeader(2, 1, 0x50, 0x12));
  const fs::path target = dir / "new" / "tree";  // made with its parent
  const SortRequest request{dir / "roms", target,
                            {SortStep::MapperName, SortStep::Mirroring, SortStep::PrgSize,
                             SortStep::Battery}};
  SortResult result;
  SortRoms(request, result);
  // The folders follow from the header bytes. In Game.nes 0x43 holds mapper nibble 4, the battery
  // bit and the vertical bit, and 8 x 16 KB gives PRG 128. In Vrc.nes 0x50 gives the low nibble 5
  // and 0x12 the high nibble 1, so 0x15 = 21, with 2 x 16 = 32 KB and neither bit set.
  const std::vector<std::string> tree = {
      "Konami VRC4A_VRC4C/Horizontal/PRG 32/nobattery/Vrc.nes",
      "MMC3/Vertical/PRG 128/battery/Game.nes"};
  EXPECT_EQ(FilesUnder(target), tree);

  // A second run replaces the copies, also a damaged one, with identical ones.
  const fs::path copy = target / "MMC3/Vertical/PRG 128/battery/Game.nes";
  test::WriteText(copy, "damaged");
  // The result of the first run is passed in again and must read 2 copies, not 4: SortRoms starts
  // its counts afresh.
  SortRoms(request, result);
  EXPECT_EQ(result.copied, 2);
  EXPECT_EQ(result.folders, 2);  // each in a folder of its own, however deep
  EXPECT_EQ(FilesUnder(target), tree);  // no temporary left behind either
  EXPECT_EQ(test::ReadBytes(copy), test::ReadBytes(dir / "roms" / "Game.nes"));
}

TEST(SortRoms, StopsAtTheFirstFailureKeepingTheCopiesBefore) {
  TempDir dir;
  // A source folder named Vertical sorted by mirroring into its parent: the vertical
  // game would be copied onto itself.
  const fs::path source = dir / "Vertical";
  fs::create_directory(source);
  WriteRom(source / "a.nes", MakeHeader(1, 1, 0x00));
  WriteRom(source / "b.nes", MakeHeader(1, 1, 0x01));
  WriteRom(source / "c.nes", MakeHeader(1, 1, 0x00));
  // Read before the sort, because the refusal has to come before the target is opened for writing:
  // source and target are one file here, and truncating it would destroy the ROM.
  const auto b_before = test::ReadBytes(source / "b.nes");
  SortResult result;
  try {
    SortRoms({source, dir.path(), {SortStep::Mirroring}}, result);
    FAIL() << "no refusal";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kCopyIntoItself);
  }
  // a.nes was copied before b.nes was refused, and c.nes, which would also go to Horizontal, was
  // not reached. The listing of the source also shows that no temporary stayed beside b.nes.
  EXPECT_EQ(result.copied, 1);
  EXPECT_TRUE(fs::exists(dir / "Horizontal" / "a.nes"));
  EXPECT_FALSE(fs::exists(dir / "Horizontal" / "c.nes"));
  EXPECT_EQ(test::ReadBytes(source / "b.nes"), b_before);
  EXPECT_EQ(FilesUnder(source), (std::vector<std::string>{"a.nes", "b.nes", "c.nes"}));

  // A file too short for a header stops the sort the same way.
  TempDir short_dir;
  WriteRom(short_dir / "a.nes", MakeHeader(1, 1));
  // Three bytes cannot hold the 16-byte header, so no step folder can be worked out for b.nes. Of
  // the three ROMs a.nes alone is in the tree afterwards.
  test::WriteText(short_dir / "b.nes", "NES");
  WriteRom(short_dir / "c.nes", MakeHeader(1, 1));
  EXPECT_THROW(SortRoms({short_dir.path(), short_dir / "out", {SortStep::MapperNumber}}, result),
               IoError);
  EXPECT_EQ(FilesUnder(short_dir / "out"), (std::vector<std::string>{"000/a.nes"}));
}

// A step folder that is already a symbolic link (to outside the tree, at any level) is
// never followed: refused with the link's name, nothing copied for that ROM, the copies
// before it in place; a file in a step folder's place cannot become one.
TEST(SortRoms, AStepFolderThatIsALinkIsRefusedAndNothingLeavesTheTree) {
  TempDir dir;
  const fs::path source = dir / "src";
  fs::create_directory(source);
  WriteRom(source / "a.nes", MakeHeader(1, 1, 0x10));  // 001/Horizontal
  WriteRom(source / "b.nes", MakeHeader(1, 1, 0x01));  // 000/Vertical
  WriteRom(source / "c.nes", MakeHeader(1, 1, 0x20));  // 002/Horizontal
  fs::create_directory(dir / "outside");
  const std::vector<SortStep> steps = {SortStep::MapperNumber, SortStep::Mirroring};
  const struct {
    const char* link;    // below the target
    const char* points;  // where it points
  } cases[] = {{"000", "../outside"}, {"000/Vertical", "../../outside"}, {"000", "missing"}};
  // Each case gets a fresh target, so the copy of a.nes from one run cannot pass for that of the
  // next.
  for (const auto& c : cases) {
    TempDir run;
    const fs::path target = run / "sto";
    // Makes the folders above the link, since a link needs its parent: the target itself for
    // "000", and the real folder 000 for "000/Vertical".
    fs::create_directories((target / c.link).parent_path());
    fs::create_directory_symlink(c.points, target / c.link);
    SortResult result;
    try {
      SortRoms({source, target, steps}, result);
      ADD_FAILURE() << "no refusal for " << c.link;
    } catch (const IoError& e) {
      // The error names the link and not the folder that was wanted: with "000" a link, the path
      // ends in 000 although b.nes was bound for 000/Vertical.
      EXPECT_EQ(e.path(), target / c.link);
      EXPECT_EQ(e.reason(), kLinkInPlaceOfFolder);
    }
    EXPECT_EQ(result.copied, 1) << c.link;
    EXPECT_TRUE(fs::is_regular_file(target / "001" / "Horizontal" / "a.nes")) << c.link;
    EXPECT_FALSE(fs::exists(target / "002")) << c.link;
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << c.link;
    EXPECT_TRUE(fs::is_symlink(target / c.link)) << c.link;
  }

  TempDir run;
  fs::create_directories(run / "sto");
  test::WriteText(run / "sto" / "000", "x");
  SortResult result;
  try {
    SortRoms({source, run / "sto", steps}, result);
    ADD_FAILURE() << "no refusal";
  } catch (const IoError& e) {
    // Unlike with a link, the message names the whole step path, 000/Vertical, although it is the
    // file 000 that stands in the way. The copy of a.nes to 001 came before and stays.
    EXPECT_EQ(std::string(e.what()), (run / "sto" / "000" / "Vertical").string() +
                                         ": Unable to create directory");
  }
  EXPECT_EQ(result.copied, 1);
}

TEST(SortRoms, RefusesATargetThatCannotBeAFolderBeforeAnyFile) {
  TempDir dir;
  WriteRom(dir / "a.nes", MakeHeader(1, 1));
  test::WriteText(dir / "file", "x");
  const struct {
    fs::path target;
    std::string message;
  } cases[] = {
      {fs::path(), "Unable to create directory"},
      {dir / "file", (dir / "file").string() + ": Unable to create directory"},
      {dir / "file" / "below", (dir / "file" / "below").string() + ": Unable to create directory"},
  };
  for (const auto& c : cases) {
    Recorder progress;
    SortResult result;
    try {
      SortRoms({dir.path(), c.target, {SortStep::Mirroring}}, result, &progress, progress.Copies());
      ADD_FAILURE() << "no refusal for " << c.target;
    } catch (const IoError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Still -1, so the target was refused before the sort announced its files. An empty target has
    // no path to show, and its message is the bare reason.
    EXPECT_EQ(progress.started, -1);
  }
  EXPECT_EQ(FilesUnder(dir.path()), (std::vector<std::string>{"a.nes", "file"}));

  // A missing source folder, and one without .nes files, copy nothing.
  SortResult result;
  EXPECT_THROW(SortRoms({dir / "missing", dir.path(), {SortStep::Mirroring}}, result), IoError);
  TempDir empty;
  // An empty source folder is no error: the sort returns normally, and with source and target the
  // same it leaves no step folder behind.
  SortRoms({empty.path(), empty.path(), {SortStep::Mirroring}}, result);
  EXPECT_EQ(result.files, 0);
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

TEST(SortRoms, CancelStopsAfterTheCurrentCopy) {
  TempDir dir;
  for (const char* name : {"a.nes", "b.nes", "c.nes"}) WriteRom(dir / name, MakeHeader(1, 1));
  Recorder progress;
  progress.stop_after = 2;
  SortResult result;
  // A cancel is not a failure: SortRoms returns without throwing and sets cancelled. b.nes,
  // already announced when the answer turned true, is still copied, and c.nes is not begun.
  SortRoms({dir.path(), dir / "out", {SortStep::Battery}}, result, &progress, progress.Copies());
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.copied, 2);
  EXPECT_EQ(progress.copies.size(), 2u);
  EXPECT_EQ(FilesUnder(dir / "out"),
            (std::vector<std::string>{"nobattery/a.nes", "nobattery/b.nes"}));
}

TEST(SortRoms, AFolderLargerThanOneFlushCopiesEveryFileOnceInOrder) {
  TempDir dir;
  std::vector<fs::path> expected;
  for (int i = 0; i < 1100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%04d.nes", i);
    // A 16-byte header and one byte of data. The flag byte alternates the mirroring, so
    // neighbouring files go to different folders, and the data byte is the index modulo 256, by
    // which a copy can be told from its neighbours: file 777 ends in 9. The zero-padded names make
    // name order the same as index order.
    test::WriteBytes(dir / name, {'N', 'E', 'S', 0x1A, 1, 0, static_cast<std::uint8_t>(i % 2), 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i)});
    expected.push_back(dir / "out" / (i % 2 ? "Vertical" : "Horizontal") / name);
  }
  Recorder progress;
  SortResult result;
  SortRoms({dir.path(), dir / "out", {SortStep::Mirroring}}, result, &progress, progress.Copies());
  EXPECT_EQ(result.copied, 1100);
  EXPECT_EQ(progress.copies, expected);
  EXPECT_EQ(FilesUnder(dir / "out").size(), 1100u);
  EXPECT_EQ(test::ReadBytes(expected[777]).back(), 777 % 256);

  // A failure two flushes in keeps exactly the copies before it, in order.
  test::WriteText(dir / "g0900.nes", "NES");
  Recorder failed;
  EXPECT_THROW(SortRoms({dir.path(), dir / "again", {SortStep::Mirroring}}, result, &failed,
                        failed.Copies()),
               IoError);
  // Files 0 to 899 come before the short one, which makes 900. The last of them, 899, is odd and
  // so lies in Vertical. Copies still waiting when the failure came must be finished and reported
  // too, or the count would fall short.
  EXPECT_EQ(result.copied, 900);
  ASSERT_EQ(failed.copies.size(), 900u);
  EXPECT_EQ(failed.copies.back(), dir / "again" / "Vertical" / "g0899.nes");
  EXPECT_EQ(FilesUnder(dir / "again").size(), 900u);
}

// Replacing older copies puts each new one in a named temporary until its batch is in
// place; a SIGTERM with two batches in hand removes every one of them.
TEST(SortRoms, SigtermWithTwoBatchesInHandLeavesNoTemporary) {
  TempDir dir;
  constexpr int kFiles = 600;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%04d.nes", i);
    test::WriteBytes(dir / name, {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  SortResult result;
  // Fills the target first, so that the sort in the child has an older copy to replace for each
  // ROM.
  SortRoms({dir.path(), dir / "out", {SortStep::Battery}}, result);
  ASSERT_EQ(result.copied, kFiles);

  // Raises the signal from within the sort at index 590, so it lands at the same point in each
  // run, which a signal sent by the parent could not promise.
  struct TermAt : Progress {
    void Update(int k, std::string_view) override {
      if (k == kFiles - 10) raise(SIGTERM);
    }
  };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TermAt progress;
    SortResult again;
    // Nothing may escape into the test framework's copy in the child. _exit then ends it without
    // running destructors, so the child does not tear down objects such as dir that the parent
    // still uses.
    try {
      SortRoms({dir.path(), dir / "out", {SortStep::Battery}}, again, &progress);
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Guards the checks below: had the sort finished or thrown, the child would have exited with 0,
  // and the absence of temporaries would prove nothing. The process must really die of SIGTERM, so
  // a handler that cleans up has to let the signal end it afterwards.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // Temporaries are told by the leading dot of their names. The total must still be 600, so no ROM
  // lost its copy, be it the old or the new one.
  int left = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
    if (e.path().filename().string().front() == '.') ++left;
  EXPECT_EQ(left, 0);
  EXPECT_EQ(FilesUnder(dir / "out").size(), static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace kestrel
