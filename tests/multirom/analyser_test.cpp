#include "tools/multirom/analyser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>

#include "browser/listing.h"
#include "core/io_error.h"
#include "core/worker_pool.h"
#include "tests/multirom/game_fixtures.h"
#include "tests/multirom/support/analyse_reference.h"
#include "tests/support/fixtures.h"
#include "tools/multirom/byte_compare.h"
#include "tools/multirom/game_files.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::AnalyseReference;
using test::ByteVector;
using test::Concat;
using test::RandomBytes;
using test::Slice;
using test::ExactRow;
using test::kExactOnly;
using test::NearRow;
using test::Tolerance;
using test::UncoveredRow;
using test::WriteGame;

constexpr std::size_t kKb = 1024;

// Runs both searches and insists they agree; returns the rows.
std::vector<FoundRow> Search(const fs::path& dump, const fs::path& folder,
                             Tolerance tolerance = kExactOnly, ChipPart part = ChipPart::Prg) {
  AnalyseRequest request;
  request.dump = dump;
  request.folder = folder;
  request.part = part;
  request.tolerance = tolerance;
  // Two separate results, so neither search can lean on what the other left behind. The
  // comparisons are EXPECT and not ASSERT because a fatal assertion cannot be used in a function
  // that returns a value.
  AnalyseResult fast, plain;
  Analyse(request, fast);
  AnalyseReference(request, plain);
  EXPECT_EQ(fast.rows, plain.rows);
  EXPECT_EQ(fast.done, plain.done);
  EXPECT_EQ(fast.counts, plain.counts);
  return fast.rows;
}

// `bytes` with the first `changed` bytes altered.
ByteVector Spoil(ByteVector bytes, std::size_t changed) {
  // XOR with a nonzero value alters each byte it touches, so exactly `changed` bytes differ: 1024
  // of 16 KB leaves 93.75 % equal. `changed` must not exceed the size of `bytes`.
  for (std::size_t i = 0; i < changed; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ 0xA5);
  return bytes;
}

// `dir` comes first because the paths are built from it. Each Fixture has a directory of its own,
// so a test can use two side by side.
struct Fixture {
  test::TempDir dir;
  fs::path roms = dir / "roms";
  fs::path dump = dir / "dump.bin";
  Fixture() { fs::create_directory(roms); }
};

// The search lists a folder's games itself (one stat a game, on the workers): the
// same games, sizes, order and count of the others as the browser's listing gives.
TEST(Analyser, ListsTheGamesTheBrowsersListingGives) {
  Fixture f;
  const ByteVector game = RandomBytes(16 * kKb, 1);
  for (const char* name : {"b.nes", "A.NES", "a.nes", "Game (E).nes", "Game.nes", "c.Nes"})
    WriteGame(f.roms / name, game);
  test::WriteBytes(f.roms / "short.nes", ByteVector(5, 0));
  test::WriteBytes(f.roms / "notes.txt", ByteVector(5, 0));
  test::WriteBytes(f.roms / "x.bin", ByteVector(5, 0));
  fs::create_directory(f.roms / "folder.nes");
  ASSERT_EQ(mkfifo((f.roms / "fifo.nes").c_str(), 0600), 0);
  fs::create_symlink(f.roms / "none", f.roms / "dangling.nes");
  fs::create_symlink(f.roms / "b.nes", f.roms / "link.nes");
  fs::create_directory_symlink(f.roms / "folder.nes", f.roms / "folder link.nes");
  int listing_others = 0;
  const std::vector<tf_list> listed = ListNesFiles(f.roms, &listing_others);
  WorkerPool workers(4);
  for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), &workers}) {
    int others = -1;
    const std::vector<GameFile> games = ListGameFiles(f.roms, &others, pool);
    ASSERT_EQ(games.size(), listed.size());
    for (std::size_t i = 0; i < games.size(); ++i) {
      EXPECT_EQ(games[i].name, listed[i].file);
      EXPECT_EQ(games[i].path, f.roms / listed[i].file);
      EXPECT_EQ(games[i].size, static_cast<std::uint64_t>(listed[i].size)) << games[i].name;
    }
    EXPECT_EQ(others, listing_others);
    EXPECT_EQ(others, 4);
  }
  EXPECT_EQ(ListGameFiles(f.roms).size(), 8u);
  try {
    ListGameFiles(f.dir / "missing");
    FAIL() << "listed";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kFolderNotFound);
  }
}

// A game is compared at multiples of its own size, here at 0 and 0x8000. The ends of rows are
// inclusive, so the stretch before the match ends at 0x7FFF.
TEST(Analyser, A32KbGameAt0x8000OfA64KbDumpGivesItsRowAndTheStretchBefore) {
  Fixture f;
  const ByteVector game = RandomBytes(32 * kKb, 1);
  WriteGame(f.roms / "Game.nes", game, RandomBytes(8 * kKb, 2));
  test::WriteBytes(f.dump, Concat({RandomBytes(32 * kKb, 3), game}));
  const std::vector<FoundRow> want = {UncoveredRow(0x0, 0x7FFF),
                                      ExactRow(0x8000, 0xFFFF, "Game.nes")};
  EXPECT_EQ(Search(f.dump, f.roms), want);
  // The grid's texts of each kind of row, by column.
  const struct {
    // The cells are indexed by the value of the column's enumerator, so they must stand in the
    // order of the enum, whatever order kFoundColumnOrder walks them in.
    FoundRow row;
    std::array<const char*, kFoundColumns> cells;
  } shown[] = {
      {want[1], {"0x00008000", "0x0000FFFF", "Game.nes", "OK"}},
      {want[0], {"0x00000000", "0x00007FFF", "unknown", "NO"}},
      {NearRow(0x4000, 0x7FFF, "b.nes", 93), {"0x00004000", "0x00007FFF", "b.nes", "93"}},
      {test::ReplacedRow(0, 0xFF, "new.bin"), {"0x00000000", "0x000000FF", "new.bin", "R"}},
  };
  for (const auto& s : shown)
    for (const FoundColumn column : kFoundColumnOrder)
      EXPECT_EQ(CellText(s.row, column), s.cells[static_cast<std::size_t>(column)])
          << ColumnTitle(column);
}

// The dump is 0x18014 bytes long. Windows of 32 KB start at 0, 0x8000 and 0x10000; a fourth would
// run past the end, so the last 20 bytes are reported as uncovered, up to 0x18013.
TEST(Analyser, FindsAGameTwiceOnlyAtAlignedWindowsAndLeavesTheTailUncompared) {
  Fixture f;
  const ByteVector game = RandomBytes(32 * kKb, 1);
  WriteGame(f.roms / "twice.nes", game);
  // At 0 and 0x10000, and 20 bytes of tail that no window reaches.
  const ByteVector dump = Concat({game, RandomBytes(32 * kKb, 2), game, RandomBytes(20, 3)});
  test::WriteBytes(f.dump, dump);
  const std::vector<FoundRow> want = {ExactRow(0x0, 0x7FFF, "twice.nes"),
                                      UncoveredRow(0x8000, 0xFFFF),
                                      ExactRow(0x10000, 0x17FFF, "twice.nes"),
                                      UncoveredRow(0x18000, dump.size() - 1)};
  EXPECT_EQ(Search(f.dump, f.roms), want);

  // The same data at 0x4000 are not found, not even as a near match.
  Fixture shifted;
  // The copy straddles the windows at 0 and 0x8000. Each then holds bytes unrelated to the game's
  // at the same place, of which about 1 in 256 agree by chance, or 0.4 %. That rounds to 0, so
  // tolerance 1 shows nothing and tolerance 0 lists both windows.
  WriteGame(shifted.roms / "shifted.nes", game);
  test::WriteBytes(shifted.dump, Concat({RandomBytes(16 * kKb, 4), game, RandomBytes(16 * kKb, 5)}));
  EXPECT_TRUE(Search(shifted.dump, shifted.roms).empty());
  EXPECT_TRUE(Search(shifted.dump, shifted.roms, 1).empty());
  EXPECT_EQ(Search(shifted.dump, shifted.roms, 0).size(), 2u);
}

TEST(Analyser, SkipsGamesAsLargeAsTheDumpShortFilesEmptyPartsAndOddEntriesAndCountsThem) {
  Fixture f;
  const ByteVector data = RandomBytes(32 * kKb, 1);
  test::WriteBytes(f.dump, data);
  WriteGame(f.roms / "whole.nes", data);              // as large as the dump
  auto cut = Concat({ByteVector(16, 0), Slice(data, 0, 16 * kKb)});
  cut[0] = 'N';
  cut[4] = 2;  // claims 32 KB, holds 16 KB
  test::WriteBytes(f.roms / "cut.nes", cut);
  test::WriteBytes(f.roms / "tiny.nes", {'N', 'E', 'S'});
  WriteGame(f.roms / "nochr.nes", Slice(data, 0, 16 * kKb));
  // Entries that are no regular files are counted, never opened.
  ASSERT_EQ(mkfifo((f.roms / "fifo.nes").c_str(), 0644), 0);
  fs::create_symlink(f.dir / "gone.nes", f.roms / "dangling.nes");
  fs::create_directory(f.roms / "folder.nes");
  AnalyseRequest request{f.dump, f.roms};
  AnalyseResult result;
  Analyse(request, result);
  // Skipped games still count as done, or the progress would stop short of its total. The FIFO,
  // the dangling link and the directory are in neither number.
  EXPECT_EQ(result.games, 4);
  EXPECT_EQ(result.done, 4);
  ASSERT_EQ(result.rows.size(), 2u);  // nochr.nes at 0, and the rest unknown
  EXPECT_EQ(result.rows[0].name, "nochr.nes");
  EXPECT_EQ(result.counts,
            (AnalyseCounts{
                .searched = 1, .no_data = 1, .short_file = 1, .as_large = 1, .not_regular = 3}));
  EXPECT_EQ(CountLineText(result.counts),
            "searched 1 games; skipped 6: 1 no data, 1 shorter than the header says, 1 as large "
            "as the dump, 3 not a regular file; 0 unreadable");
  // In the CHR part nothing has data to compare.
  EXPECT_TRUE(Search(f.dump, f.roms, 0, ChipPart::Chr).empty());
  // No game here has CHR data, so all four count as having no data, cut.nes among them. `result`
  // is used again from here on, and the exact counts hold only because each search starts it
  // afresh.
  Analyse({f.dump, f.roms, ChipPart::Chr}, result);
  EXPECT_EQ(result.counts.no_data, 4);

  // An empty dump and an empty folder: nothing searched, and nothing is an error.
  test::WriteBytes(f.dump, {});
  // Against a dump of 0 bytes a game with any data is as large, so nochr.nes moves from searched
  // to as_large.
  Analyse(request, result);
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(result.counts,
            (AnalyseCounts{.no_data = 1, .short_file = 1, .as_large = 2, .not_regular = 3}));
  // The directory made above as an odd entry now serves as the empty folder to search.
  Analyse({f.dump, f.dir / "roms" / "folder.nes"}, result);
  EXPECT_EQ(result.counts, AnalyseCounts{});
}

// Flag 0x04 announces a 512-byte trainer between the header and the PRG data. A search that did
// not step over it would compare from 512 bytes too early and find neither part.
TEST(Analyser, ChrPartsAndTrainerGamesAreComparedFromWhereTheirDataIs) {
  Fixture f;
  const ByteVector prg = RandomBytes(16 * kKb, 1);
  const ByteVector chr = RandomBytes(8 * kKb, 2);
  WriteGame(f.roms / "trainer.nes", prg, chr, 0x04);
  // CHR lies at 0 and PRG at 0x4000. The windows have the size of the chosen part, 16 KB for PRG
  // and 8 KB for CHR, so both places are aligned for their part.
  test::WriteBytes(f.dump, Concat({chr, RandomBytes(8 * kKb, 3), prg, RandomBytes(16 * kKb, 4)}));
  EXPECT_EQ(Search(f.dump, f.roms), (std::vector<FoundRow>{UncoveredRow(0, 0x3FFF),
                                                          ExactRow(0x4000, 0x7FFF, "trainer.nes"),
                                                          UncoveredRow(0x8000, 0xBFFF)}));
  EXPECT_EQ(Search(f.dump, f.roms, kExactOnly, ChipPart::Chr),
            (std::vector<FoundRow>{ExactRow(0, 0x1FFF, "trainer.nes"),
                                   UncoveredRow(0x2000, 0xBFFF)}));
}

// 12.5 % tells the kinds of rounding apart: half to even gives 12, half up would give 13. The row
// must therefore show at tolerance 12 and be gone at 13.
TEST(Analyser, NearMatchesRoundHalvesToEvenAndOnlyShowWithATolerance) {
  Fixture f;
  const ByteVector game = RandomBytes(16 * kKb, 1);
  WriteGame(f.roms / "g.nes", game);
  // 93.75 % and 12.5 % of the bytes equal.
  const ByteVector high = Spoil(game, 1024);
  const ByteVector low = Spoil(game, 14 * kKb);
  // The third window differs from the game in every byte, so it has 0 % and appears only at
  // tolerance 0.
  test::WriteBytes(f.dump, Concat({high, low, Spoil(game, 16 * kKb)}));
  EXPECT_TRUE(Search(f.dump, f.roms).empty());
  EXPECT_EQ(Search(f.dump, f.roms, 90),
            (std::vector<FoundRow>{NearRow(0, 0x3FFF, "g.nes", 94), UncoveredRow(0x4000, 0xBFFF)}));
  // The rows are the near match of 94 %, the one of 12 % and the stretch from 0x8000.
  const auto rows = Search(f.dump, f.roms, 12);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (NearRow(0x4000, 0x7FFF, "g.nes", 12)));
  EXPECT_EQ(Search(f.dump, f.roms, 13).size(), 2u);
  EXPECT_EQ(Search(f.dump, f.roms, 0).size(), 3u);  // every window, the spoilt one at 0 %
  EXPECT_EQ(RoundHalfEven(93.75), 94);
  EXPECT_EQ(RoundHalfEven(12.5), 12);
  EXPECT_EQ(RoundHalfEven(13.5), 14);
}

TEST(Analyser, AtOneOffsetExactRowsComeFirstThenFallingPercentages) {
  Fixture f;
  const ByteVector big = RandomBytes(32 * kKb, 1);
  const ByteVector half = Slice(big, 0, 16 * kKb);
  // The names run against the percentages: a95.nes comes first by name but must follow b97.nes, so
  // an order by name alone would fail.
  WriteGame(f.roms / "a95.nes", Spoil(half, 800));   // 95.1 %
  WriteGame(f.roms / "b97.nes", Spoil(half, 480));   // 97.1 %
  WriteGame(f.roms / "c-exact.nes", half);
  WriteGame(f.roms / "d-big.nes", big);
  test::WriteBytes(f.dump, Concat({big, RandomBytes(32 * kKb, 2)}));
  // The 16 KB rows end at 0x3FFF, so the stretch after them counts as unknown even
  // though the 32 KB game covers it.
  const std::vector<FoundRow> want = {
      ExactRow(0, 0x3FFF, "c-exact.nes"), ExactRow(0, 0x7FFF, "d-big.nes"),
      NearRow(0, 0x3FFF, "b97.nes", 97),     NearRow(0, 0x3FFF, "a95.nes", 95),
      UncoveredRow(0x4000, 0xFFFF)};
  EXPECT_EQ(Search(f.dump, f.roms, 90), want);
}

TEST(Analyser, NoMatchLeavesTheListEmptyAndOtherFilesDoNotCount) {
  Fixture f;
  WriteGame(f.roms / "a.nes", RandomBytes(16 * kKb, 1));
  WriteGame(f.roms / "B.NES", RandomBytes(16 * kKb, 2));
  WriteGame(f.roms / "c.bin", RandomBytes(16 * kKb, 3));
  WriteGame(f.roms / "d.nes.bak", RandomBytes(16 * kKb, 4));
  fs::create_directory(f.roms / "folder.nes");
  test::WriteBytes(f.dump, RandomBytes(64 * kKb, 5));

  struct Recorder : Progress {
    // Both start at -1, which tells a method that was not called from one called with 0.
    int games = -1;
    int last_done = -1;
    void Start(int n) override { games = n; }
    void Update(int done, std::string_view) override { last_done = done; }
  } fast_progress, plain_progress;
  AnalyseRequest request{f.dump, f.roms};
  AnalyseResult result;
  Analyse(request, result, &fast_progress);
  // Without a match there is not even an uncovered row for the whole dump, and so nothing to save.
  EXPECT_TRUE(result.rows.empty());
  EXPECT_FALSE(result.save_enabled());
  EXPECT_EQ(fast_progress.games, 2);
  EXPECT_EQ(fast_progress.last_done, 2);
  AnalyseReference(request, result, &plain_progress);
  EXPECT_EQ(plain_progress.games, 2);
  EXPECT_EQ(plain_progress.last_done, 2);
}

// Cancelled() answers from the count last given to Update. With `after` 0 it is true from the
// first question, before any game is finished; with 1 it turns true once one game is reported.
TEST(Analyser, ACancelStopsBeforeTheNextGameAndOrdersWhatWasFound) {
  Fixture f;
  const ByteVector game = RandomBytes(16 * kKb, 1);
  WriteGame(f.roms / "a.nes", game);
  WriteGame(f.roms / "b.nes", game);
  test::WriteBytes(f.dump, Concat({RandomBytes(16 * kKb, 2), game}));
  struct CancelAfter : Progress {
    int after;
    int done = 0;
    explicit CancelAfter(int n) : after(n) {}
    void Update(int d, std::string_view) override { done = d; }
    bool Cancelled() override { return done >= after; }
  };
  AnalyseRequest request{f.dump, f.roms};
  for (int threads : {1, 3}) {
    for (const Tolerance tolerance : {kExactOnly, Tolerance(90)}) {
      request.threads = threads;
      request.tolerance = tolerance;
      CancelAfter at_once(0);
      AnalyseResult result;
      Analyse(request, result, &at_once);
      EXPECT_TRUE(result.cancelled);
      EXPECT_TRUE(result.rows.empty());
      EXPECT_EQ(result.done, 0);
      EXPECT_EQ(result.counts, AnalyseCounts{});
    }
  }
  request.tolerance = kExactOnly;
  // Only the plain search is stopped midway, after a.nes. b.nes has the same data and would add a
  // second row at 0x4000, so its absence shows the stop, while the uncovered row shows that a
  // cancelled list is still completed.
  CancelAfter after_one(1);
  AnalyseResult result;
  AnalyseReference(request, result, &after_one);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.rows, (std::vector<FoundRow>{UncoveredRow(0, 0x3FFF),
                                                ExactRow(0x4000, 0x7FFF, "a.nes")}));
}

// The near search finishes its games a batch at a time in the search's order (part
// sizes, then names) and polls the cancel after each: a cancel seen once the 16 KB games
// are reported done keeps exactly those, whatever the workers had compared by then.
TEST(Analyser, ANearSearchCancelledAfterTheSmallGamesKeepsThoseGamesOnly) {
  Fixture f;
  struct CancelAfter : Progress {
    int after = 0;
    int done = 0;
    void Update(int d, std::string_view) override { done = d; }
    bool Cancelled() override { return done >= after; }
  };
  constexpr int kSmall = 6;
  std::vector<ByteVector> parts;
  std::vector<FoundRow> small_rows;
  std::uint64_t at = 0;
  for (int i = 0; i < 3 * kSmall; ++i) {
    const std::size_t kb = i < kSmall ? 16 : i < 2 * kSmall ? 32 : 64;
    const std::string name = "g" + std::to_string(10 + i) + ".nes";
    parts.push_back(RandomBytes(kb * kKb, 50 + static_cast<std::uint32_t>(i)));
    WriteGame(f.roms / name, parts.back());
    // Each game at an offset its size divides.
    at = (at + kb * kKb - 1) / (kb * kKb) * (kb * kKb);
    if (i < kSmall) small_rows.push_back(ExactRow(at, at + kb * kKb - 1, name));
    at += kb * kKb;
  }
  ByteVector dump;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t kb = parts[i].size() / kKb;
    dump.resize((dump.size() + kb * kKb - 1) / (kb * kKb) * (kb * kKb), 0);
    dump.insert(dump.end(), parts[i].begin(), parts[i].end());
  }
  test::WriteBytes(f.dump, dump);
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    AnalyseRequest request{f.dump, f.roms, ChipPart::Prg, Tolerance(90)};
    request.threads = threads;
    AnalyseResult whole;
    Analyse(request, whole);
    ASSERT_EQ(whole.done, 3 * kSmall);
    CancelAfter cancel;
    cancel.after = kSmall;
    AnalyseResult result;
    Analyse(request, result, &cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.done, kSmall);
    EXPECT_EQ(result.counts.searched, kSmall);
    std::vector<FoundRow> found;
    for (const FoundRow& row : result.rows)
      if (row.kind != RowKind::Uncovered) found.push_back(row);
    EXPECT_EQ(found, small_rows);
  }
}

// A game cut short after the folder was listed cannot be read; the search goes on.
TEST(Analyser, AnUnreadableGameIsCountedAndNamedAndTheOthersAreStillSearched) {
  // Start runs after the folder was listed, so b.nes passes the check of its length there and
  // fails only when its data are read. Cut to 100 bytes it keeps its header, which still promises
  // 16 KB.
  Fixture f;
  const ByteVector game = RandomBytes(16 * kKb, 1);
  WriteGame(f.roms / "a.nes", game);
  WriteGame(f.roms / "b.nes", game);
  WriteGame(f.roms / "c.nes", game);
  test::WriteBytes(f.dump, Concat({RandomBytes(16 * kKb, 2), game}));
  struct CutAtStart : Progress {
    fs::path victim;
    void Start(int) override { fs::resize_file(victim, 100); }
  } cut;
  cut.victim = f.roms / "b.nes";
  for (const Tolerance tolerance : {kExactOnly, Tolerance(90)}) {
    for (const auto search : {&Analyse, &AnalyseReference}) {
      // The pass before left b.nes cut, so it is written whole again for each search.
      WriteGame(f.roms / "b.nes", game);
      AnalyseResult result;
      search({f.dump, f.roms, ChipPart::Prg, tolerance}, result, &cut);
      EXPECT_EQ(result.rows, (std::vector<FoundRow>{UncoveredRow(0, 0x3FFF),
                                                    ExactRow(0x4000, 0x7FFF, "a.nes"),
                                                    ExactRow(0x4000, 0x7FFF, "c.nes")}));
      EXPECT_EQ(result.counts, (AnalyseCounts{.searched = 2, .unreadable = 1}));
      ASSERT_EQ(result.unreadable.size(), 1u);
      EXPECT_EQ(result.unreadable[0].path, f.roms / "b.nes");
      EXPECT_NE(result.unreadable[0].message.find("b.nes"), std::string::npos);
      // An unreadable game counts as done though not as searched: 3 done, 2 searched.
      EXPECT_EQ(result.done, 3);
    }
  }
}

// A dump that cannot be searched is refused before anything is searched: a FIFO is
// not waited on, and a file of /proc, which calls itself regular but has no size, is
// refused as every other command refuses it.
TEST(Analyser, ADumpThatIsNoRegularFileOrAFolderThatIsMissingIsRefused) {
  Fixture f;
  WriteGame(f.roms / "a.nes", RandomBytes(16 * kKb, 1));
  test::WriteBytes(f.dump, RandomBytes(32 * kKb, 2));
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((f.dir / "fifo.bin").c_str(), 0644), 0);
  const struct {
    fs::path dump;
    fs::path folder;
    const char* reason;
  } cases[] = {
      {f.dir / "missing.bin", f.roms, kFileNotFound},
      {f.dump, f.dir / "missing", kFolderNotFound},
      {f.roms, f.roms, kIsDirectory},
      {f.dir / "fifo.bin", f.roms, kNotRegularFile},
      {"/proc/self/status", f.roms, kNotRegularFile},
      {"/proc/version", f.roms, kNotRegularFile},
  };
  for (const auto& c : cases) {
    for (const auto search : {&Analyse, &AnalyseReference}) {
      AnalyseResult result;
      // The reason is compared as well as the type, hence a try block instead of EXPECT_THROW. The
      // nullptr is spelled out because default arguments do not apply through a function pointer.
      try {
        search({c.dump, c.folder}, result, nullptr);
        ADD_FAILURE() << c.dump << " searched";
      } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), c.reason) << c.dump;
      }
      EXPECT_TRUE(result.rows.empty());
    }
  }
}

// The dump is cut, written or replaced at the search's first progress report, once it
// is open and before any of it is read. The search ends without rows and says why;
// reads past a cut end do not bring the process down.
TEST(Analyser, ADumpChangedDuringTheSearchEndsItWithNoRows) {
  Fixture f;
  const ByteVector game = RandomBytes(16 * kKb, 1);
  WriteGame(f.roms / "a.nes", game);
  WriteGame(f.roms / "b.nes", Spoil(game, 4 * kKb));
  WriteGame(f.roms / "c.nes", RandomBytes(32 * kKb, 2));
  // 240 KB with the game at 0x4000 and 0x38000. Matches on both sides of the middle mean that a
  // cut to half loses only one of them, and still no row may remain.
  const ByteVector dump = Concat({RandomBytes(16 * kKb, 3), game, RandomBytes(192 * kKb, 4), game});
  const ByteVector other = RandomBytes(dump.size(), 5);
  const auto write = [](const fs::path& path, const ByteVector& bytes) {
    test::WriteBytes(path, bytes);
  };
  // The cases cover size, contents and identity. The rewrite with the same bytes and the rename
  // leave the same data under the path, so comparing contents could not reveal them; both must
  // still count as a change.
  const struct {
    const char* label;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"cut in half", [&](const fs::path& p) { fs::resize_file(p, dump.size() / 2); }},
      {"cut to nothing", [&](const fs::path& p) { fs::resize_file(p, 0); }},
      {"one byte less", [&](const fs::path& p) { fs::resize_file(p, dump.size() - 1); }},
      {"rewritten as cp does, same size", [&](const fs::path& p) { write(p, other); }},
      {"rewritten with the same bytes", [&](const fs::path& p) { write(p, dump); }},
      {"grown", [&](const fs::path& p) { fs::resize_file(p, dump.size() + 1); }},
      {"replaced by a rename",
       [&](const fs::path& p) {
         write(f.dir / "new.bin", dump);
         fs::rename(f.dir / "new.bin", p);
       }},
  };
  struct ChangeAtStart : Progress {
    std::function<void()> change;
    void Update(int, std::string_view) override {
      // std::exchange empties `change` before the call, so the dump is altered at the first report
      // only and later ones do nothing.
      if (change) std::exchange(change, nullptr)();
    }
  };
  for (const Tolerance tolerance : {kExactOnly, Tolerance(50)}) {
    for (const int threads : {1, 4}) {
      AnalyseRequest request{f.dump, f.roms, ChipPart::Prg, tolerance, threads};
      request.banks = true;
      // A first search of the untouched dump proves that the setup has rows, health and banks to
      // lose; otherwise the empty results below would prove little.
      write(f.dump, dump);
      AnalyseResult unchanged;
      Analyse(request, unchanged);
      // The exact search gives two matches of a.nes and two stretches between them. b.nes is 75 %
      // equal, so tolerance 50 adds a near match at each of the two offsets and makes 6.
      ASSERT_EQ(unchanged.rows.size(), tolerance ? 6u : 4u);
      EXPECT_FALSE(unchanged.dump_changed);
      EXPECT_TRUE(unchanged.health);
      // Only the first 4 KB of b.nes are spoilt, so its second 8 KB bank is still in the dump as
      // it is.
      EXPECT_EQ(unchanged.banks.size(), 2u);  // a.nes and b.nes
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", " + test::ToleranceText(tolerance) + ", " +
                     std::to_string(threads) + " threads");
        // Each case starts from the original dump, since the one before it altered or replaced the
        // file.
        write(f.dump, dump);
        // Dated back, so a write within the clock tick of the one above still shows.
        fs::last_write_time(f.dump, fs::last_write_time(f.dump) - std::chrono::hours(24));
        ChangeAtStart progress;
        progress.change = [&] { c.change(f.dump); };
        AnalyseResult result;
        Analyse(request, result, &progress);
        EXPECT_TRUE(result.dump_changed);
        EXPECT_TRUE(result.rows.empty());
        // A changed dump is an outcome of its own, neither a cancel nor a fault of the games,
        // which is why nothing is counted as unreadable. How many games were searched before the
        // change was noticed is left open, up to all 3.
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.save_enabled());
        EXPECT_LE(result.counts.searched, 3);
        EXPECT_EQ(result.counts.unreadable, 0);
        // Facts of a dump that changed may be of neither its old bytes nor its new ones.
        EXPECT_FALSE(result.health);
        EXPECT_TRUE(result.banks.empty());
      }
    }
  }
}

// Rows that tie on begin, exactness and percentage stand in the listing's name order:
// the name without its extension, letters folded, a proper prefix first; names equal
// after folding by their bytes.
TEST(Analyser, TiedRowsStandInTheListingsNameOrder) {
  // The nine copies of one game tie on everything but the name, so the name alone decides their
  // order. They are written in a mixed order, so that the order of creation is not the one
  // expected.
  Fixture f;
  const ByteVector game = RandomBytes(16 * kKb, 1);
  const ByteVector near = Spoil(game, 2 * kKb);  // 87.5 %
  const std::vector<std::string> names = {"b.nes",  "a b.nes",      "Game (E).nes", "a.nes",
                                          "B.nes",  "Game.nes",     "a.NES",        "a_.nes",
                                          "a.b.nes"};
  for (const std::string& name : names) WriteGame(f.roms / name, game);
  WriteGame(f.roms / "n b.nes", near);
  WriteGame(f.roms / "n.nes", near);
  test::WriteBytes(f.dump, Concat({game, RandomBytes(16 * kKb, 2)}));
  // Leaving out the extension matters for "Game.nes" and "Game (E).nes": as whole file names the
  // space would sort before the dot and put them the other way round. Between a.NES and a.nes the
  // bytes decide, and "N" is less than "n".
  const std::vector<std::string> listed = {"a.NES",   "a.nes",    "a b.nes",  "a.b.nes",
                                           "a_.nes",  "B.nes",    "b.nes",    "Game.nes",
                                           "Game (E).nes"};
  // The listing of the folder shows them so, but for names equal after folding, which
  // it keeps in the order the folder delivers them.
  const auto folded_twin = [](const std::string& file) {
    // The listing promises no order between such twins, so they are left out of both lists before
    // these are compared.
    return file == "a.NES" || file == "a.nes" || file == "B.nes" || file == "b.nes";
  };
  std::vector<std::string> shown, want_shown;
  for (const tf_list& entry : ListFolder(f.roms, true).items)
    if (entry.kind == EntryKind::Nes && entry.file[0] != 'n' && !folded_twin(entry.file))
      shown.push_back(entry.file);
  std::copy_if(listed.begin(), listed.end(), std::back_inserter(want_shown),
               [&](const std::string& file) { return !folded_twin(file); });
  EXPECT_EQ(shown, want_shown);
  for (const Tolerance tolerance : {kExactOnly, Tolerance(80)}) {
    std::vector<std::string> order;
    for (const FoundRow& row : Search(f.dump, f.roms, tolerance)) order.push_back(NameText(row));
    std::vector<std::string> want = listed;
    // The near copies have 87.5 % and follow all exact rows whatever their names. Without the
    // extension "n" is a prefix of "n b" and comes first.
    if (tolerance) want.insert(want.end(), {"n.nes", "n b.nes"});
    want.push_back("unknown");
    EXPECT_EQ(order, want);
  }
}

// Random folders with everything that makes ties: duplicate games, games sharing
// windows, near copies, games as large as the dump, short files, tolerance 0.
TEST(Analyser, FastAndPlainSearchesGiveTheSameRowsInTheSameOrder) {
  // The fixed seed lets a failing round be repeated. The generator's numbers are fixed by the
  // standard, but the distribution may map them differently from one standard library to another.
  std::mt19937 rng(2024);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 24; ++round) {
    Fixture f;
    // Dumps have 32 to 192 KB. Every third round adds 5 KB, a tail shorter than any game's PRG
    // data.
    const std::size_t dump_kb = static_cast<std::size_t>(16 * pick(2, 12) + (round % 3 == 0 ? 5 : 0));
    ByteVector dump = RandomBytes(dump_kb * kKb, static_cast<std::uint32_t>(rng()));
    const int games = pick(3, 10);
    ByteVector previous;
    for (int g = 0; g < games; ++g) {
      const std::size_t prg = 16 * kKb * static_cast<std::size_t>(pick(1, 4));
      const std::size_t chr = 8 * kKb * static_cast<std::size_t>(pick(0, 2));
      ByteVector data = RandomBytes(prg + chr, static_cast<std::uint32_t>(rng()));
      // Kind 0 takes its data from the previous game if that is long enough, kind 2 leaves a near
      // copy in the dump, kind 4 takes its PRG from the dump's start and kind 5 is cut to half its
      // file. Kinds 0 to 3 are planted in the dump if a window fits.
      const int kind = pick(0, 5);
      if (kind == 0 && previous.size() >= prg + chr) data = Slice(previous, 0, prg + chr);
      ByteVector rom_prg = Slice(data, 0, prg);
      const ByteVector rom_chr = Slice(data, prg, chr);
      // Put the PRG data, or a near copy, into the dump at an aligned window.
      const std::size_t windows = dump.size() / prg;
      if (windows > 0 && kind <= 3) {
        const std::size_t at = prg * static_cast<std::size_t>(pick(0, static_cast<int>(windows) - 1));
        // Between 1/8 and 1/40 of the bytes are altered, so a near copy is 87.5 to 97.5 % equal
        // and tolerance 90 separates some from others. A later game may overwrite an earlier one's
        // window; only agreement of the two searches is asked for.
        const ByteVector copy = kind == 2 ? Spoil(rom_prg, prg / pick(8, 40)) : rom_prg;
        std::copy(copy.begin(), copy.end(), dump.begin() + static_cast<std::ptrdiff_t>(at));
      }
      // The size is rounded down to whole 16 KB units, held to the 255 that one header byte can
      // state. Without a tail the game is as large as the dump and is skipped; with the 5 KB tail
      // it is slightly smaller and is searched.
      if (kind == 4) rom_prg = Slice(dump, 0, std::min(dump.size() / (16 * kKb), std::size_t{255}) * 16 * kKb);
      const auto path = f.roms / ("game" + std::to_string(g) + (g % 4 == 0 ? ".NES" : ".nes"));
      WriteGame(path, rom_prg, rom_chr, g % 5 == 4 ? 0x04 : 0);
      if (kind == 5) fs::resize_file(path, fs::file_size(path) / 2);
      // Copied after any cut, so the duplicate of a short game is short too.
      if (g == 0) test::WriteBytes(f.roms / "dup-of-0.nes", test::ReadBytes(path));
      previous = data;
    }
    test::WriteBytes(f.roms / "short.nes", {'N', 'E', 'S', 0x1A, 1});
    test::WriteBytes(f.dump, dump);
    // Tolerance, part and threads change with periods of 5, 4 and 3, which share no factor, so the
    // settings keep meeting in new combinations over the 24 rounds.
    const Tolerance tolerance =
        std::array<Tolerance, 5>{kExactOnly, 0, 1, 50, 90}[static_cast<std::size_t>(round % 5)];
    const ChipPart part = round % 4 == 3 ? ChipPart::Chr : ChipPart::Prg;

    AnalyseRequest request{f.dump, f.roms, part, tolerance};
    request.threads = 1 + round % 3;
    AnalyseResult fast, plain;
    Analyse(request, fast);
    AnalyseReference(request, plain);
    // Equal sizes must be certain before the loop indexes both lists. Comparing row by row then
    // names the first difference.
    ASSERT_EQ(fast.rows.size(), plain.rows.size()) << "round " << round;
    for (std::size_t i = 0; i < fast.rows.size(); ++i)
      ASSERT_EQ(fast.rows[i], plain.rows[i]) << "round " << round << " row " << i;
    EXPECT_EQ(fast.done, plain.done);
    EXPECT_EQ(fast.counts, plain.counts);
  }
}

// Like real games: each bank some code, then 0xFF to its end (about 80 % padding).
ByteVector Padded(std::size_t banks, std::size_t bank_size, std::mt19937& rng) {
  ByteVector bytes;
  for (std::size_t b = 0; b < banks; ++b) {
    // The code takes 5 to 35 % of the bank: for 16 KB between 819 and 5734 bytes.
    const std::size_t code = bank_size * (5 + rng() % 31) / 100;
    ByteVector bank = RandomBytes(code, static_cast<std::uint32_t>(rng()));
    bank.resize(bank_size, 0xFF);
    bytes.insert(bytes.end(), bank.begin(), bank.end());
  }
  return bytes;
}

// Two banks padded like this agree at least in their last 65 %, so at tolerance 50 unrelated games
// turn up as near matches too, and many rows compete for the same offsets.
TEST(Analyser, FastAndPlainSearchesAgreeOnPaddedGamesAtEveryTolerance) {
  std::mt19937 rng(77);
  Fixture f;
  ByteVector dump = Padded(32, 16 * kKb, rng);  // 512 KB
  for (int g = 0; g < 24; ++g) {
    const std::size_t banks = 1 + rng() % 3;
    ByteVector prg = Padded(banks, 16 * kKb, rng);
    // A multiple of the game's size, since a copy elsewhere would not be compared as a whole.
    const std::size_t at = (rng() % (dump.size() / prg.size())) * prg.size();
    // Of every three games one is planted unchanged, one with up to 39 % of its bytes altered, and
    // one not at all.
    if (g % 3 != 2) {
      const ByteVector copy = g % 3 == 0 ? prg : Spoil(prg, prg.size() * (rng() % 40) / 100);
      std::copy(copy.begin(), copy.end(), dump.begin() + static_cast<std::ptrdiff_t>(at));
    }
    WriteGame(f.roms / ("p" + std::to_string(g % 7) + "-" + std::to_string(g) + ".nes"), prg);
  }
  WriteGame(f.roms / "all-ff.nes", ByteVector(16 * kKb, 0xFF));
  test::WriteBytes(f.dump, dump);
  for (const Tolerance tolerance : {kExactOnly, Tolerance(0), Tolerance(50), Tolerance(70),
                                    Tolerance(90)}) {
    const auto rows = Search(f.dump, f.roms, tolerance);
    EXPECT_FALSE(rows.empty()) << test::ToleranceText(tolerance);
  }
}

// An NES 2.0 part of 3 KB (2^10 x 3) holds no whole 8 KB block: its windows are hashed
// from their bytes, not from the block hashes of the pass over the dump, and its one
// short bank is looked for at the start of every block.
TEST(Analyser, PartsOfNoWhole8KbBlocksAreFoundAsOthersAre) {
  Fixture f;
  constexpr std::size_t kPart = 3 * kKb;
  const ByteVector prg = RandomBytes(kPart, 1);
  // Sized first: GCC 12 in Release sees an insert into the 16-byte list as out of bounds.
  ByteVector rom(16 + kPart);
  const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, (10 << 2) | 1, 0, 0, 0x08, 0, 0x0F};
  std::copy(std::begin(header), std::end(header), rom.begin());
  std::copy(prg.begin(), prg.end(), rom.begin() + 16);
  test::WriteBytes(f.roms / "odd.nes", rom);
  ByteVector dump = RandomBytes(11 * kPart, 2);
  std::copy(prg.begin(), prg.end(), dump.begin() + 8 * kPart);  // 0x6000, a block's start
  const ByteVector near = Spoil(prg, 300);
  std::copy(near.begin(), near.end(), dump.begin() + 2 * kPart);
  test::WriteBytes(f.dump, dump);
  const FoundRow exact = ExactRow(8 * kPart, 9 * kPart - 1, "odd.nes");
  auto rows = Search(f.dump, f.roms);
  EXPECT_NE(std::find(rows.begin(), rows.end(), exact), rows.end());
  rows = Search(f.dump, f.roms, 80);
  EXPECT_EQ(rows.size(), 5u);  // unknown, the near copy, unknown, the copy, unknown
  AnalyseRequest request{f.dump, f.roms};
  request.banks = true;
  AnalyseResult result;
  Analyse(request, result);
  ASSERT_EQ(result.banks.size(), 1u);
  EXPECT_EQ(result.banks[0].banks, (std::vector<BankPlace>{{8 * kPart, false}}));
}

// Games and dumps of runs of several fill values and of code, the runs not aligned to
// anything: chunks of one value are counted, not compared, and must count the same.
TEST(Analyser, FastAndPlainSearchesAgreeOnRunsOfManyFillValues) {
  std::mt19937 rng(78);
  // Runs have 200 to 1599 bytes. Of six kinds five are fill, with 0xFF standing twice in the
  // table, and one is random code. The last run overshoots, so the result is cut to n at the end.
  const auto runs = [&](std::size_t n) {
    ByteVector bytes;
    while (bytes.size() < n) {
      const std::size_t run = 200 + rng() % 1400;
      const unsigned kind = rng() % 6;
      if (kind == 5) {
        const ByteVector code = RandomBytes(run, static_cast<std::uint32_t>(rng()));
        bytes.insert(bytes.end(), code.begin(), code.end());
      } else {
        bytes.insert(bytes.end(), run,
                     (std::array<std::uint8_t, 5>{0xFF, 0x00, 0xEA, 0x01, 0xFF})[kind]);
      }
    }
    bytes.resize(n);
    return bytes;
  };
  Fixture f;
  ByteVector dump = runs(512 * kKb);
  for (int g = 0; g < 16; ++g) {
    const ByteVector prg = runs((1 + rng() % 2) * 16 * kKb);
    // Every second game is planted, with up to 49 % of it altered from the front, so its
    // percentages spread over the tolerances tried below.
    if (g % 2 == 0) {
      const std::size_t at = (rng() % (dump.size() / prg.size())) * prg.size();
      const ByteVector copy = Spoil(prg, prg.size() * (rng() % 50) / 100);
      std::copy(copy.begin(), copy.end(), dump.begin() + static_cast<std::ptrdiff_t>(at));
    }
    WriteGame(f.roms / ("r" + std::to_string(g) + ".nes"), prg);
  }
  test::WriteBytes(f.dump, dump);
  for (const int tolerance : {0, 30, 50, 70, 90}) {
    const auto rows = Search(f.dump, f.roms, tolerance);
    EXPECT_FALSE(rows.empty()) << tolerance;
  }
}

// Tolerance 0 lists every window of every game: 800 games x 128 windows, most of them
// tying on begin and percentage, so the games' name order decides.
TEST(Analyser, FastAndPlainSearchesAgreeOnMoreThan100000Rows) {
  Fixture f;
  const ByteVector dump = RandomBytes(1024 * kKb, 3);
  const ByteVector prg = RandomBytes(16 * kKb, 5);
  std::vector<ByteVector> chrs;
  // 97 CHR parts shared by nearly 800 games make several games equal in all but their name.
  for (std::uint32_t seed = 1000; seed < 1097; ++seed) chrs.push_back(RandomBytes(8 * kKb, seed));
  for (std::size_t g = 0; g < 800; ++g) {
    char name[16];
    // The names count down while g counts up, so neither the order of writing nor that of g can
    // pass for the name order.
    std::snprintf(name, sizeof name, "g%03zu.nes", 799 - g);
    WriteGame(f.roms / name, prg,
              g % 50 == 0 ? Slice(dump, 8 * kKb * (g / 50), 8 * kKb) : chrs[g % 97]);
  }
  test::WriteBytes(f.dump, dump);
  const auto rows = Search(f.dump, f.roms, 0, ChipPart::Chr);
  EXPECT_EQ(rows.size(), 800u * 128u);
  // g799.nes is g = 0, whose CHR is the dump's first 8 KB. Its name is the last of all, yet its
  // exact row leads the 800 rows at offset 0.
  EXPECT_EQ(rows[0], (ExactRow(0, 0x1FFF, "g799.nes")));
}

// More games of one part size than the near search holds at once: batch after batch
// is read into the same few buffers while the ones before are still compared, on one
// thread and on several. Near copies of games of the first and the last batches and an
// exact one of a middle batch are found as the plain search finds them.
TEST(Analyser, FastAndPlainSearchesAgreeWhenTheGamesFillTheBuffersManyTimesOver) {
  Fixture f;
  constexpr std::size_t kPart = 64 * kKb;
  constexpr int kGames = 360;  // five batches of 64 KB games
  ByteVector dump = RandomBytes(4 * kPart, 7);
  std::vector<ByteVector> prgs;
  for (int g = 0; g < kGames; ++g) {
    prgs.push_back(RandomBytes(kPart, 100 + static_cast<std::uint32_t>(g)));
    char name[16];
    std::snprintf(name, sizeof name, "g%03d.nes", g);
    WriteGame(f.roms / name, prgs.back());
  }
  const ByteVector placed[] = {Spoil(prgs[5], kPart / 50), prgs[200], Spoil(prgs[300], kPart / 20),
                               Spoil(prgs[359], kPart / 40)};
  for (std::size_t w = 0; w < 4; ++w)
    std::copy(placed[w].begin(), placed[w].end(), dump.begin() + static_cast<std::ptrdiff_t>(w * kPart));
  test::WriteBytes(f.dump, dump);
  for (const Tolerance tolerance : {Tolerance(90), Tolerance(50)}) {
    AnalyseRequest request{f.dump, f.roms, ChipPart::Prg, tolerance};
    AnalyseResult plain;
    AnalyseReference(request, plain);
    ASSERT_EQ(plain.rows.size(), 4u);
    for (const int threads : {1, 4}) {
      request.threads = threads;
      AnalyseResult fast;
      Analyse(request, fast);
      EXPECT_EQ(fast.rows, plain.rows) << threads << " threads";
      EXPECT_EQ(fast.counts, plain.counts);
      EXPECT_EQ(fast.done, kGames);
    }
  }
}

// Each kernel the processor runs counts as the plain loop does, at every length around
// its steps and from unaligned starts; the search then uses the fastest again.
TEST(Analyser, EveryCompareKernelCountsLikeThePlainLoop) {
  const ByteVector a = RandomBytes(6000, 1);
  ByteVector b = a;
  std::mt19937 rng(2);
  // Changes lie 1 to 3 bytes apart, so a vector step sees equal and different bytes mixed.
  for (std::size_t i = 0; i < b.size(); i += 1 + rng() % 3) b[i] ^= 0x5A;
  ByteVector values(6000);
  for (auto& v : values) v = rng() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
  const std::vector<CompareLevel> levels = CompareLevels();
  for (const CompareLevel level : levels) {
    // The choice of kernel outlasts this call. The checks inside the loop are EXPECT, so a failure
    // does not return early and the last line still restores the choice.
    UseCompareLevel(level);
    // The lengths lie on and beside 16, 32, 64 and 512, where a kernel passes from whole steps to
    // its remainder. The farthest byte read is below 33 + 1 + 5000, inside the 6000 of each
    // buffer.
    for (const std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 512, 513, 5000}) {
      for (const std::size_t at : {0, 1, 7, 33}) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + ", " + std::to_string(n) +
                     " bytes at " + std::to_string(at));
        const auto plain = [&](const std::uint8_t* x, const std::uint8_t* y) {
          std::size_t m = 0;
          for (std::size_t i = 0; i < n; ++i) m += x[i] == y[i];
          return m;
        };
        const std::uint8_t* x = a.data() + at;
        EXPECT_EQ(CountEqual(x, b.data() + at, n), plain(x, b.data() + at));
        // The four differ in kind: a copy with changes, `a` itself with all n bytes equal, the
        // copy shifted by one byte, and unrelated values. Mixed-up counters would therefore show.
        const std::uint8_t* four[4] = {b.data() + at, a.data() + at, b.data() + at + 1,
                                       values.data() + at};
        std::size_t equal[4];
        CountEqual4(x, four, n, equal);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(equal[k], plain(x, four[k])) << k;
        std::size_t ff = 0;
        for (std::size_t i = 0; i < n; ++i) ff += values[at + i] == 0xFF;
        EXPECT_EQ(CountValue(values.data() + at, 0xFF, n), ff);
      }
    }
  }
  UseCompareLevel(levels.back());
}

TEST(Analyser, TheEarlyStoppingCountAgreesWithTheFullCountAtTheThreshold) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + rng() % 5000;
    const ByteVector a = RandomBytes(n, static_cast<std::uint32_t>(rng()));
    ByteVector b = a;
    const std::size_t changes = rng() % (n + 1);
    // The same position may be drawn twice, and a second XOR restores the byte, so the number of
    // equal bytes must be counted and not taken as n - changes.
    for (std::size_t i = 0; i < changes; ++i) b[rng() % n] ^= 0x5A;
    const std::size_t full = CountEqual(a.data(), b.data(), n);
    std::size_t plain = 0;
    for (std::size_t i = 0; i < n; ++i) plain += a[i] == b[i];
    ASSERT_EQ(full, plain);
    const int tolerance = static_cast<int>(rng() % 100);
    // The smallest count that reaches the tolerance: it must reach it, and one byte less must not.
    // At tolerance 0 it can be 0, where subtracting 1 would wrap round.
    const std::uint64_t needed = MinEqualFor(n, tolerance);
    ASSERT_GE(MatchPercent(needed, n), tolerance);
    if (needed > 0) {
      ASSERT_LT(MatchPercent(needed - 1, n), tolerance);
    }
    // The early stop may return any number below `needed` when the threshold is out of reach; only
    // a count that reaches it has to be exact.
    const std::size_t counted = CountEqualAtLeast(a.data(), b.data(), n, needed);
    if (full >= needed) {
      ASSERT_EQ(counted, full);
    } else {
      ASSERT_LT(counted, needed);
    }
  }
}

TEST(Analyser, TimeLeftIsEstimatedOnceASecondFromTheFilesFinished) {
  EXPECT_EQ(TimeLeftText(3725), "01:02:05");
  EXPECT_EQ(TimeLeftText(0), "00:00:00");
  EXPECT_EQ(TimeLeftText(360000), "100:00:00");
  // Ten files, started at 5000 ms. The rate is taken in whole seconds since the last estimate
  // given, so 2.5 s count as 2. Calls that give none do not move that point: the last call
  // measures from 7500, not from 9000, which is 5 s for one file.
  TimeLeftEstimator estimate(10, 5000);
  EXPECT_FALSE(estimate.Update(5999, 3));            // not yet a second
  EXPECT_FALSE(estimate.Update(7000, 0));            // nothing finished
  EXPECT_EQ(estimate.Update(7500, 2), "00:00:08");   // 2 s / 2 files x 8 left
  EXPECT_FALSE(estimate.Update(9000, 2));            // nothing finished since
  EXPECT_EQ(estimate.Update(13000, 3), "00:00:35");  // 5 s per file x 7
}

TEST(Analyser, OffsetTextsReadBack) {
  EXPECT_EQ(OffsetText(0x8000), "0x00008000");
  // The largest 32-bit offset must survive both ways, which a signed 32-bit conversion would not
  // manage.
  EXPECT_EQ(OffsetText(0xFFFFFFFF), "0xFFFFFFFF");
  EXPECT_EQ(OffsetFromText("0x0000FFFF"), 0xFFFFu);
  EXPECT_EQ(OffsetFromText("0xFFFFFFFF"), 0xFFFFFFFFu);
  // Text without a readable number gives 0, which the caller cannot tell from a real offset 0.
  EXPECT_EQ(OffsetFromText("0xZZ"), 0u);
  EXPECT_EQ(OffsetFromText(""), 0u);
}

TEST(UnreadableGamesText, TheFirstTenMessagesThenHowManyMore) {
  std::vector<GameFailure> failed;
  EXPECT_EQ(UnreadableGamesText(failed), "");
  for (int i = 1; i <= 12; ++i) failed.push_back({{}, "g" + std::to_string(i) + ": unreadable"});
  const std::vector<GameFailure> one(failed.begin(), failed.begin() + 1);
  EXPECT_EQ(UnreadableGamesText(one), "g1: unreadable");
  const std::vector<GameFailure> ten(failed.begin(), failed.begin() + 10);
  std::string want_ten;
  for (int i = 1; i <= 10; ++i) want_ten += (i > 1 ? "\n" : "") + ("g" + std::to_string(i)) + ": unreadable";
  EXPECT_EQ(UnreadableGamesText(ten), want_ten);
  EXPECT_EQ(UnreadableGamesText(failed), want_ten + "\n... and 2 more");
}

}  // namespace
}  // namespace kestrel
