#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "browser/listing.h"
#include "core/io_error.h"
#include "core/worker_pool.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;

std::vector<std::string> Names(const f_list& list) {
  std::vector<std::string> names;
  for (const auto& e : list.items) names.push_back(e.name);
  return names;
}

// The mixed folder: folders b, A, hidden .h; files z.NES, Game.bin, game.nes, and
// files the listing must skip.
struct MixedFolder : ::testing::Test {
  test::TempDir dir;
  void SetUp() override {
    for (const char* d : {"b", "A", ".h"}) fs::create_directory(dir / d);
    // 16 header bytes, two banks of 16384 and one of 8192 make 40976; for game.nes, 16 and a
    // single bank of 16384 make 16400.
    test::WriteRom(dir / "z.NES", MakeHeader(2, 1));      // 40,976 bytes
    test::WriteBytes(dir / "Game.bin", std::vector<std::uint8_t>(300, 1));
    test::WriteRom(dir / "game.nes", MakeHeader(1, 0));   // 16,400 bytes
    test::WriteText(dir / "Readme.txt", "x");
    test::WriteText(dir / "x.nes.bak", "x");
    fs::create_symlink(dir / "nowhere.nes", dir / "dead.nes");
  }
};

// A search of the folder's games takes the .nes files the listing shows, in the same
// name order made total, and counts the .nes entries that are no file it could read.
TEST_F(MixedFolder, TheGamesOfAFolderAreTheListingsNesFilesInTotalOrder) {
  test::WriteRom(dir / "Z.nes", MakeHeader(1, 0));  // equal to z.NES but for its bytes
  fs::create_directory(dir / "folder.nes");
  int not_regular = -1;
  const std::vector<tf_list> games = ListNesFiles(dir.path(), &not_regular);
  std::vector<std::string> files;
  for (const tf_list& game : games) {
    EXPECT_EQ(game.kind, EntryKind::Nes);
    files.push_back(game.file);
  }
  EXPECT_EQ(files, (std::vector<std::string>{"game.nes", "Z.nes", "z.NES"}));
  EXPECT_EQ(games.back().size, 40976);
  EXPECT_EQ(not_regular, 2);  // dead.nes, folder.nes
  // Looked at on workers, the same files, sizes, order and count.
  WorkerPool pool(3);
  int pooled_not_regular = -1;
  const std::vector<tf_list> pooled = ListNesFiles(dir.path(), &pooled_not_regular, &pool);
  ASSERT_EQ(pooled.size(), games.size());
  for (std::size_t i = 0; i < games.size(); ++i) {
    EXPECT_EQ(pooled[i].file, games[i].file);
    EXPECT_EQ(pooled[i].name, games[i].name);
    EXPECT_EQ(pooled[i].size, games[i].size);
  }
  EXPECT_EQ(pooled_not_regular, not_regular);
  std::vector<std::string> listed;
  for (const tf_list& entry : ListFolder(dir.path(), true).items)
    if (entry.kind == EntryKind::Nes) listed.push_back(entry.file);
  std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
    return ListingNameLessThenBytes(*FileEntry(a, 0), *FileEntry(b, 0));
  });
  EXPECT_EQ(listed, files);

  // A folder the listing cannot read is an error here, with the listing's reason.
  for (const fs::path& folder : {dir / "gone", dir / "z.NES"}) {
    try {
      ListNesFiles(folder);
      ADD_FAILURE() << folder << " listed";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), kFolderNotFound) << folder;
      EXPECT_EQ(e.path(), folder);
    }
  }
}

// The games' order is ListingNameLessThenBytes also where folding letters moves a name
// past signs that lie between the capitals and the small letters, for prefixes, and
// for bytes above ASCII.
TEST(ListNesFiles, TheOrderIsTheTotalNameOrderForAwkwardNames) {
  test::TempDir dir;
  const std::vector<std::string> names = {"a_b.nes", "A[b.nes", "ab.nes",  "AB.nes",   "a.nes",
                                          "A.NES",   "\xC3\xA9.nes", "Z.nes", "a b.nes", "_.nes",
                                          "`.Nes",   "a.nes.nes", ".nes",   "Ab.nES"};
  for (const std::string& name : names) test::WriteRom(dir / name, MakeHeader(1, 0));
  std::vector<tf_list> expected;
  for (const std::string& name : names) expected.push_back(*FileEntry(name, 0));
  std::sort(expected.begin(), expected.end(), ListingNameLessThenBytes);
  WorkerPool pool(2);
  for (WorkerPool* workers : {static_cast<WorkerPool*>(nullptr), &pool}) {
    const std::vector<tf_list> games = ListNesFiles(dir.path(), nullptr, workers);
    ASSERT_EQ(games.size(), expected.size());
    for (std::size_t i = 0; i < games.size(); ++i) EXPECT_EQ(games[i].file, expected[i].file) << i;
  }
}

TEST_F(MixedFolder, NameOrderFoldersFirstAndStableForEqualNames) {
  const f_list list = ListFolder(dir.path(), true);
  auto names = Names(list);
  // The rows are .., three folders and three files; Readme.txt, x.nes.bak and dead.nes are left
  // out. The check is fatal because the indexes below need all seven.
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"..", ".h", "A", "b"}));
  EXPECT_EQ(names[6], "z");
  // Game and game compare equal: they keep the order the folder delivered them in.
  std::vector<std::string> delivered;
  // The order of a directory is unspecified, so the expected order of the equal pair is read from
  // the same unchanged folder instead of being written down.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const auto f = e.path().filename().string();
    if (f == "Game.bin" || f == "game.nes") delivered.push_back(f.substr(0, 4));
  }
  EXPECT_EQ(std::vector<std::string>(names.begin() + 4, names.begin() + 6), delivered);
  EXPECT_EQ(list.count, 7);
  EXPECT_EQ(list.nes_count, 2);
  EXPECT_EQ(list.bin_count, 1);
  const auto& z = list.items[6];
  EXPECT_EQ(z.kind, EntryKind::Nes);
  EXPECT_EQ(z.file, "z.NES");
  EXPECT_EQ(z.size, 40976);
  EXPECT_EQ(list.items[1].size, kFolderSize);
}

TEST_F(MixedFolder, SizeOrderMovesOnlyTheFiles) {
  const f_list list = ListFolder(dir.path(), false);
  // By size the files are 300, 16400 and 40976 bytes, which fixes Game before game, while the
  // folders stay in name order.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"..", ".h", "A", "b", "Game", "game", "z"}));
  EXPECT_EQ(list.items[4].kind, EntryKind::Bin);
  EXPECT_EQ(list.items[5].kind, EntryKind::Nes);
}

TEST_F(MixedFolder, ProgressCountsEveryEntryTwice) {
  struct Counter : Progress {
    int maximum = -1, steps = 0, done = 0;
    void Start(int m) override { maximum = m; }
    void Update(int n, std::string_view) override {
      ++steps;
      done = n;
    }
  } counter;
  Listing listing;
  listing.folder = dir.path();
  listing.Execute(0, &counter);
  // dead.nes counts by its name before it is found to lead nowhere: 8 read, 7 placed.
  EXPECT_EQ(counter.maximum, 16);
  // The maximum is twice the eight entries: .., three folders, three files and dead.nes. As
  // dead.nes is not placed in the second pass, the count ends at 15, one short of the maximum.
  EXPECT_EQ(counter.steps, 15);
  EXPECT_EQ(counter.done, 15);  // one more done each
}

// The steps come while the folder is read: a file gone after the first step is not
// listed, because it had not been looked at yet.
TEST(ListFolder, ProgressArrivesWhileTheFolderIsRead) {
  test::TempDir dir;
  for (int i = 0; i < 5; ++i) test::WriteRom(dir / ("g" + std::to_string(i) + ".nes"), MakeHeader(1, 0));
  struct Remover : Progress {
    fs::path folder;
    int maximum = -1, steps = 0;
    void Start(int m) override { maximum = m; }
    void Update(int, std::string_view) override {
      if (++steps != 2) return;  // step 1 is "..", step 2 the first file read
      for (int i = 0; i < 5; ++i) fs::remove(folder / ("g" + std::to_string(i) + ".nes"));
    }
  } remover;
  remover.folder = dir.path();
  const f_list list = ListFolder(dir.path(), true, &remover);
  // Twice the six entries, .. and five files. The four that vanish unread still take their step in
  // the reading pass, which gives six, and the two rows that remain take one each in the placing
  // pass.
  EXPECT_EQ(remover.maximum, 12);
  EXPECT_EQ(list.count, 2);  // ".." and the file read before the step
  EXPECT_EQ(remover.steps, 6 + 2);
}

TEST(ListFolder, RootHasNoParentRowAndAnUnreadableFolderListsOnlyItsParent) {
  const f_list root = ListFolder("/", true);
  ASSERT_GT(root.count, 0);
  EXPECT_NE(root.items[0].name, "..");
  Listing listing;
  listing.folder = "/";
  listing.Execute(0);
  EXPECT_FALSE(listing.buttons.back_enabled);
  EXPECT_EQ(listing.folder_error, "");

  // A folder that cannot be read keeps ".." (the way back) and says why.
  test::TempDir dir;
  test::WriteText(dir / "file.nes", "x");
  for (const fs::path& folder : {dir / "gone", dir / "file.nes"}) {
    SCOPED_TRACE(folder);
    std::string error;
    const f_list list = ListFolder(folder, true, nullptr, &error);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.items[0].name, "..");
    EXPECT_EQ(error, "Folder not found");
    // The same object that listed the root is used again, so this also shows that a run sets the
    // error and the back button anew.
    listing.folder = folder;
    listing.Execute(0);
    EXPECT_TRUE(listing.buttons.back_enabled);
    EXPECT_EQ(listing.folder_error, "Folder not found");
  }
  const struct {
    std::errc code;
    const char* text;
  } reasons[] = {{std::errc::permission_denied, "File access denied"},
                 {std::errc::operation_not_permitted, "File access denied"},
                 {std::errc::no_such_file_or_directory, "Folder not found"},
                 {std::errc::not_a_directory, "Folder not found"}};
  for (const auto& r : reasons) EXPECT_EQ(FolderErrorText(std::make_error_code(r.code)), r.text);
  if (geteuid() != 0) {  // root reads every folder
    fs::create_directory(dir / "closed");
    fs::permissions(dir / "closed", fs::perms::none);
    std::string error;
    EXPECT_EQ(ListFolder(dir / "closed", true, nullptr, &error).count, 1);
    EXPECT_EQ(error, "File access denied");
    fs::permissions(dir / "closed", fs::perms::owner_all);
  }
}

TEST(ListFolder, SizesAreSixtyFourBit) {
  test::TempDir dir;
  const auto path = dir / "huge.bin";
  test::WriteBytes(path, {});
  // Sets the length without writing data. The low 32 bits of this size are 100, so a size cut to
  // 32 bits would show as 100b; 4294967396 / 1024 gives 4194304 with the rest dropped.
  fs::resize_file(path, (std::uint64_t{4} << 30) + 100);
  const f_list list = ListFolder(dir.path(), true);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.items[1].size, (std::int64_t{4} << 30) + 100);
  EXPECT_EQ(SizeText(list.items[1]), "4194304Kb");
}

TEST(SizeText, ByKind) {
  // Nes sizes are in Kb even below 1024, rounded down, so 1023 gives 0Kb and 40976 gives 40Kb. Bin
  // sizes stay in bytes up to 1023.
  const struct {
    EntryKind kind;
    std::int64_t size;
    const char* text;
  } cases[] = {{EntryKind::Nes, 40976, "40Kb"}, {EntryKind::Nes, 1023, "0Kb"},
               {EntryKind::Bin, 16, "16b"},     {EntryKind::Bin, 1023, "1023b"},
               {EntryKind::Bin, 1024, "1Kb"},   {EntryKind::Folder, kFolderSize, "Folder"}};
  for (const auto& c : cases)
    EXPECT_EQ(SizeText(tf_list{"x", c.kind, c.size, "x"}), c.text) << KindText(c.kind) << c.size;
}

// What the selected entry leaves enabled, one fixture folder for all rows.
struct Selection : ::testing::Test {
  test::TempDir dir;
  Listing listing;
  void SetUp() override {
    fs::create_directory(dir / "sub");
    test::WriteRom(dir / "clean.nes", MakeHeader(2, 1));
    // Differs from clean.nes in byte 12 alone, and that is what makes the clear button visible in
    // the table below.
    auto dirty = MakeHeader(2, 1);
    dirty[12] = 'X';
    test::WriteRom(dir / "dirty.nes", dirty);
    test::WriteBytes(dir / "short.nes", {'N', 'E', 'S'});
    const auto h = MakeHeader(2, 1);
    test::WriteBytes(dir / "Game.hdr.bin", {h.begin(), h.end()});
    // The other letter case shows that pieces are matched without regard to case; Lone.hdr.bin has
    // no such partner.
    test::WriteBytes(dir / "GAME.prg.bin", std::vector<std::uint8_t>(32768, 1));
    test::WriteBytes(dir / "Lone.hdr.bin", {h.begin(), h.end()});
    test::WriteBytes(dir / "other.bin", {1, 2, 3});
    listing.folder = dir.path();
    listing.Execute(0);
  }
  // Looks in the current list, so an index may be wrong once the folder has been read again. A
  // missing name marks the test as failed but returns 0, and the caller goes on with the first
  // row.
  int Row(const std::string& name) {
    for (int i = 0; i < listing.dir_list.count; ++i)
      if (listing.dir_list.items[static_cast<std::size_t>(i)].name == name) return i;
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
};

TEST_F(Selection, ButtonTable) {
  const std::string info_none = "Information\r\nnot available.";
  const struct {
    const char* row;
    bool info_text;  // the header's information text, else "not available" or the reason
    bool del, split, map, splice, clear_ines;
  } cases[] = {
      {"..", false, false, false, false, false, false},
      {"sub", false, false, false, false, false, false},
      {"clean", true, true, true, true, false, false},
      {"dirty", true, true, true, true, false, true},
      {"Game.hdr", true, true, false, false, true, false},
      {"Lone.hdr", true, true, false, false, false, false},
      {"GAME.prg", false, true, false, false, false, false},
      {"other", false, true, false, false, false, false},
  };
  // The order of the rows counts: a folder keeps the splice state it finds, so sub expects false
  // only because it comes before Game.hdr.
  for (const auto& c : cases) {
    listing.keep_list = true;
    listing.Execute(Row(c.row));
    SCOPED_TRACE(c.row);
    EXPECT_EQ(listing.selected, Row(c.row));
    EXPECT_EQ(listing.info.rfind("HDR: ", 0) == 0, c.info_text) << listing.info;
    if (!c.info_text) {
      EXPECT_EQ(listing.info, info_none);
    }
    EXPECT_EQ(listing.buttons.del_enabled, c.del);
    EXPECT_EQ(listing.buttons.split_enabled, c.split);
    EXPECT_EQ(listing.buttons.map_enabled, c.map);
    EXPECT_EQ(listing.buttons.splice_enabled, c.splice);
    EXPECT_EQ(listing.buttons.clear_ines_visible, c.clear_ines);
    EXPECT_TRUE(listing.buttons.back_enabled);
    EXPECT_FALSE(listing.keep_list);
  }
}

TEST_F(Selection, FolderKeepsTheSpliceStateItHad) {
  listing.keep_list = true;
  listing.Execute(Row("Game.hdr"));
  ASSERT_TRUE(listing.buttons.splice_enabled);
  listing.keep_list = true;
  listing.Execute(Row("sub"));
  // Left on by the folder, where the table above shows that Lone.hdr, selected right after
  // Game.hdr, turns it off.
  EXPECT_TRUE(listing.buttons.splice_enabled);
}

TEST_F(Selection, SplicePiecesAreNamedFromTheHeaderImage) {
  listing.keep_list = true;
  listing.Execute(Row("Game.hdr"));
  EXPECT_EQ(listing.splice_hdr, "Game.hdr.bin");
  EXPECT_EQ(listing.splice_prg, "GAME.prg.bin");  // the name on disk
  EXPECT_EQ(listing.splice_chr, "");
  test::WriteBytes(dir / "game.CHR.bin", std::vector<std::uint8_t>(8192, 2));
  // The list is a snapshot, so the new CHR file is found only after a run that reads the folder
  // again. Splicing was already enabled without it, as the table above shows.
  listing.Execute(0);
  listing.keep_list = true;
  listing.Execute(Row("Game.hdr"));
  EXPECT_EQ(listing.splice_chr, "game.CHR.bin");
}

// A splice piece is the first .bin of its name: a folder or a .nes of the same name
// listed before it does not hide it, and does not count as a piece itself.
TEST_F(Selection, SplicePiecesAreTheBinEntriesWhateverComesFirst) {
  const tf_list hdr = *FileEntry("Game.hdr.bin", 16);
  const tf_list prg = *FileEntry("GAME.PRG.bin", 32768);
  const tf_list folder{"Game.prg", EntryKind::Folder, kFolderSize, {}};
  const tf_list nes = *FileEntry("Game.prg.nes", 40976);
  // A PRG over two chips: its whole set stands in for GAME.PRG.bin, the first named.
  const tf_list one = *FileEntry("game.1OF2.prg.bin", 16384), two = *FileEntry("Game.2of2.prg.bin", 16384);
  const tf_list of_three = *FileEntry("Game.1of3.prg.bin", 16384);
  const struct {
    const char* what;
    std::vector<tf_list> rows;
    bool splice;
    const char* prg = "GAME.PRG.bin";
  } cases[] = {
      {"folder first", {folder, hdr, prg}, true},
      {"nes first", {nes, hdr, prg}, true},
      {"folder alone", {folder, hdr}, false},
      {"nes alone", {nes, hdr}, false},
      {"two pieces", {hdr, two, one}, true, "game.1OF2.prg.bin"},
      {"a piece missing", {hdr, two}, false},
      {"pieces of two counts", {hdr, one, two, of_three}, false},
      {"the image beside pieces", {hdr, one, prg}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listing.dir_list = {};
    listing.dir_list.items = c.rows;
    listing.dir_list.count = static_cast<std::int32_t>(c.rows.size());
    listing.splice_prg = "old";
    listing.keep_list = true;
    listing.Execute(Row("Game.hdr"));
    EXPECT_EQ(listing.buttons.splice_enabled, c.splice);
    if (c.splice) {
      EXPECT_EQ(listing.splice_prg, c.prg);
    }
  }
}

TEST_F(Selection, UnreadableHeaderStillListsTheFolderAndSaysWhy) {
  listing.keep_list = true;
  listing.Execute(Row("short"));
  EXPECT_EQ(listing.dir_list.count, 9);
  EXPECT_EQ(listing.info, "No header: Read beyond end of file\r\n");
  EXPECT_TRUE(listing.buttons.del_enabled);
  EXPECT_FALSE(listing.buttons.split_enabled);
  EXPECT_FALSE(listing.buttons.map_enabled);
  if (geteuid() != 0) {  // root reads every file
    fs::permissions(dir / "clean.nes", fs::perms::none);
    // Row looks in the list from before, and the run without keep_list gives the same order, as
    // the file is still listed when it cannot be read.
    listing.Execute(Row("clean"));
    EXPECT_EQ(listing.info, "No header: File access denied\r\n");
  }
}

TEST(Listing, GoneRowSelectsTheLastRowInASecondRun) {
  test::TempDir dir;
  for (int i = 0; i < 11; ++i) test::WriteRom(dir / ("g" + std::to_string(i) + ".nes"), MakeHeader(1, 1));
  Listing listing;
  listing.folder = dir.path();
  listing.Execute(40);
  EXPECT_EQ(listing.dir_list.count, 12);
  // Rows go from 0 to 11, so 40 does not exist and Execute runs once more with the last one, which
  // is why runs is 2.
  EXPECT_EQ(listing.selected, 11);
  EXPECT_EQ(listing.runs, 2);
  EXPECT_EQ(listing.info.rfind("HDR: ", 0), 0u);
}

TEST(Listing, EmptyListingSelectsNothing) {
  Listing listing;
  listing.folder = "/";
  listing.dir_list = {};
  listing.keep_list = true;  // keeps the empty list
  // Turned on beforehand, so that false afterwards proves the run cleared them.
  listing.buttons.del_enabled = listing.buttons.map_enabled = true;
  listing.Execute(3);
  EXPECT_EQ(listing.selected, -1);
  // With no last row to fall back on there is no second run, unlike the test above.
  EXPECT_EQ(listing.runs, 1);
  EXPECT_EQ(listing.info, "Information\r\nnot available.");
  EXPECT_FALSE(listing.buttons.del_enabled || listing.buttons.map_enabled);
  EXPECT_FALSE(listing.buttons.back_enabled);
}

TEST(Listing, KeepListKeepsTheRowsAndIsClearedAfterwards) {
  test::TempDir dir;
  test::WriteRom(dir / "a.nes", MakeHeader(1, 1));
  Listing listing;
  listing.folder = dir.path();
  listing.Execute(1);
  test::WriteRom(dir / "b.nes", MakeHeader(1, 1));
  listing.keep_list = true;
  listing.Execute(1);
  // b.nes is on disk but not in the kept rows, which are .. and a; the next run has no keep_list
  // and finds it.
  EXPECT_EQ(listing.dir_list.count, 2);
  EXPECT_FALSE(listing.keep_list);
  listing.Execute(1);
  EXPECT_EQ(listing.dir_list.count, 3);
}

// What the window decides from before a run (whether it goes to a worker) is what the run
// then does: the folder is read again unless the kept list still has the row.
TEST(Listing, ReadsFolderSaysWhetherTheRunReadsTheFolderAgain) {
  test::TempDir dir;
  test::WriteRom(dir / "a.nes", MakeHeader(1, 1));
  const struct {
    bool keep;
    int sel;
    bool empty_list;
    bool reads;
  } cases[] = {
      {false, 0, false, true}, {true, 0, false, false}, {true, 1, false, false},
      {true, -1, false, false}, {true, 2, false, true}, {true, 5, true, false},
  };
  for (const auto& c : cases) {
    Listing listing;
    listing.folder = dir.path();
    listing.Execute(0);  // "..", a.nes
    if (c.empty_list) listing.dir_list = {};
    const int rows = listing.dir_list.count;
    test::WriteRom(dir / "new.nes", MakeHeader(1, 1));
    listing.keep_list = c.keep;
    const std::string name = std::to_string(c.keep) + " " + std::to_string(c.sel);
    EXPECT_EQ(listing.ReadsFolder(c.sel), c.reads) << name;
    listing.Execute(c.sel);
    EXPECT_EQ(listing.dir_list.count != rows, c.reads) << name;
    fs::remove(dir / "new.nes");
  }
}

// A rebuild run apart and taken back ends as one run in place; the folder entered
// meanwhile stays the listing's.
TEST(Listing, ARebuildRunApartAndTakenBackIsTheRunInPlace) {
  test::TempDir dir;
  test::WriteRom(dir / "a.nes", MakeHeader(1, 1));
  test::WriteRom(dir / "b.nes", MakeHeader(2, 1));
  Listing in_place;
  in_place.folder = dir.path();
  in_place.Execute(0);
  Listing listing = in_place;

  in_place.Execute(2);
  Listing work = listing.RebuildInputs();
  EXPECT_EQ(work.dir_list.count, 0);  // the rows stay where they are shown
  EXPECT_EQ(work.folder, listing.folder);
  work.Execute(2);
  listing.folder = dir / "elsewhere";
  listing.TakeResults(std::move(work));
  EXPECT_EQ(listing.folder, dir / "elsewhere");
  EXPECT_EQ(listing.dir_list.count, in_place.dir_list.count);
  EXPECT_EQ(listing.Selected()->file, in_place.Selected()->file);
  EXPECT_EQ(listing.info, in_place.info);
  EXPECT_EQ(listing.selected, in_place.selected);
  EXPECT_EQ(listing.runs, in_place.runs);
  EXPECT_EQ(listing.folder_error, in_place.folder_error);
  EXPECT_EQ(listing.cur_nes.raw, in_place.cur_nes.raw);
  EXPECT_EQ(listing.splice_hdr, in_place.splice_hdr);
}

// A folder that may be read but not searched: "File access denied", and only the way
// back is listed. Run as another user, since root reads any folder.
TEST(Listing, AFolderWithoutSearchPermissionIsAccessDenied) {
  test::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "locked");
  test::WriteRom(dir / "locked" / "Game.nes", MakeHeader(1, 1));
  // Read without search permission: the names can be read, but the entries behind them cannot be
  // examined.
  fs::permissions(dir / "locked", fs::perms(0644));
  // A process that gives up root this way cannot take it back, so this happens in a child and the
  // test process keeps its rights.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because setgid needs the rights that setuid gives up.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    std::string error;
    const f_list list = ListFolder(dir / "locked", true, nullptr, &error);
    // A failed EXPECT in the child would not reach the parent, so each check has its own exit
    // code. _exit also skips destructors, so the child does not run that of the temporary folder,
    // which the parent still owns.
    if (error != kAccessDenied) _exit(11);
    if (list.count != 1 || list.items[0].name != "..") _exit(12);
    Listing listing;
    listing.folder = dir / "locked";
    listing.Execute(0);
    if (listing.folder_error != kAccessDenied || !listing.buttons.back_enabled) _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kestrel
