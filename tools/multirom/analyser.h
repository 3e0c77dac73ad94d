#pragma once
// The multi-ROM analyser: finds the games of a folder inside a multi-game chip dump,
// at windows aligned to each game's part size, exactly or within a tolerance, and
// lists the findings by offset with the stretches nothing covers.
//
// Analyse() is the fast search: the dump is mapped (a DumpView), not copied; exact matches by
// hashing aligned windows, near ones by an early-stopping equal-byte count over tiles
// of games and windows that stay in cache, spread over all cores.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/chips.h"
#include "core/ines.h"
#include "tools/multirom/bank_search.h"
#include "tools/multirom/dump_health.h"

namespace kestrel {

inline constexpr const char* kExactText = "OK";
inline constexpr const char* kUncoveredName = "unknown";
inline constexpr const char* kUncoveredText = "NO";
inline constexpr const char* kReplacedText = "R";
inline constexpr const char* kNoEstimateText = "--:--:--";
// The end of a search whose dump was cut or written while it ran.
inline constexpr const char* kDumpChanged = "the dump changed during the search";
inline constexpr std::array<const char*, 4> kGridTitles = {"Begin offset", "End offset", "ROM Name",
                                                           "%"};

// One result row. begin and end are offsets in the dump, end inclusive.
struct FoundRow {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::string name;     // "ROM Name": the game's file name, "unknown", or a replacement
  std::string percent;  // "%": "OK", a whole percentage, "NO" or "R"
  bool operator==(const FoundRow&) const = default;
};

// "0x" and 8 upper-case hex digits: 0x00008000.
std::string OffsetText(std::uint64_t offset);
// A grid offset text read back: the text after "0x" as hex (malformed gives 0).
std::uint64_t OffsetFromText(std::string_view text);
// The grid's four texts of a row: begin, end, ROM Name, %.
std::array<std::string, 4> GridTexts(const FoundRow& row);

struct AnalyseRequest {
  std::filesystem::path dump;    // the multi-ROM part
  std::filesystem::path folder;  // the ROM folder, top level only
  ChipPart part = ChipPart::Prg;
  bool exact_only = true;  // "Full ROM search"
  int tolerance = 90;      // whole percent 0-99, used when !exact_only
  int threads = 0;         // 0: one per core
  bool banks = false;      // "Banks anywhere": each searched game's 8 KB banks looked up too
};

// What the search tells its caller while it runs. Every call comes from the thread
// that called Analyse (any thread may); the window forwards them with queued signals.
// Update comes at least twice a second and Cancelled is polled every 50 ms or sooner.
struct AnalyseProgress {
  virtual ~AnalyseProgress() = default;
  // The bar's range: the number of .nes files; the time left is kNoEstimateText.
  virtual void Start(int games) { (void)games; }
  // `done` games finished (or the same fraction of the work); `time_left` as
  // "01:02:05" once estimated.
  virtual void Update(int done, const std::string& time_left) {
    (void)done;
    (void)time_left;
  }
  // Polled; true stops the search within a tenth of a second. The rows of the games
  // finished by then are ordered and completed as usual.
  virtual bool Cancelled() { return false; }
};

// What became of the folder's .nes entries. searched + skipped() + unreadable is
// every entry the search reached.
struct AnalyseCounts {
  int searched = 0;     // compared with the dump
  int no_data = 0;      // part size 0, or no 16-byte header at all
  int short_file = 0;   // the file ends before the part the header announces
  int as_large = 0;     // the part is not smaller than the dump
  int not_regular = 0;  // a FIFO, a device, a folder, a dangling link
  int unreadable = 0;   // could not be opened or read
  int skipped() const { return no_data + short_file + as_large + not_regular; }
  bool operator==(const AnalyseCounts&) const = default;
};
// "searched N games; skipped M: A no data, B shorter than the header says, C as large
// as the dump, D not a regular file; U unreadable", shown after the rows.
std::string CountLineText(const AnalyseCounts& counts);

// A game that could not be read; the search went on without it.
struct GameFailure {
  std::filesystem::path path;
  std::string message;  // the IoError's text, path included
};

struct AnalyseResult {
  std::vector<FoundRow> rows;
  std::uint64_t dump_size = 0;
  int games = 0;  // regular .nes files in the folder
  int done = 0;   // of them finished, skipped and unreadable ones included
  bool cancelled = false;
  // The dump was cut, written or replaced while it was searched: no rows, and the
  // counts of what was done by then.
  bool dump_changed = false;
  AnalyseCounts counts;
  std::vector<GameFailure> unreadable;  // in name order
  // From the pass that reads the dump; none for a cancel before it ended or a dump
  // that changed.
  std::optional<DumpHealth> health;
  // With request.banks: the searched games with a bank found (BankResult::listed), in
  // name order.
  std::vector<BankResult> banks;
  bool save_enabled() const { return !rows.empty(); }
};

// A dump that cannot be opened, is not a regular file, or a folder that cannot be
// listed throws IoError. A game that cannot be read is counted in `unreadable` and
// the search goes on. A dump cut, written or replaced during the search ends it with
// `dump_changed` (kDumpChanged) and no rows. Safe to call from a worker thread.
void Analyse(const AnalyseRequest& request, AnalyseResult& result,
             AnalyseProgress* progress = nullptr);

// ---- Building blocks, shared by both searches.

struct GameFile {
  std::filesystem::path path;
  std::string name;        // file name with its extension
  std::uint64_t size = 0;  // as the enumeration reports it
};
// The regular .nes files of `folder` (extension from the last ".", any case), in the
// listing's name order (ListingNameLessThenBytes: "Game.nes" before "Game (E).nes");
// `not_regular` counts the other .nes entries. Throws IoError "Folder not found" for a
// missing folder.
std::vector<GameFile> ListGameFiles(const std::filesystem::path& folder,
                                    int* not_regular = nullptr);

enum class SkipReason { kNone, kNoData, kShortFile, kAsLarge };
// Where a game's part lies in its file, and whether it is searched at all: not when
// it is empty, not wholly inside the file, or not smaller than the dump.
struct GamePart {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool searched = false;
  SkipReason skip = SkipReason::kNone;
};
GamePart LocateGamePart(const NES_class& header, ChipPart part, std::uint64_t file_size,
                        std::uint64_t dump_size);
// Counts a game skipped for `reason` in `counts`.
void CountSkip(AnalyseCounts& counts, SkipReason reason);

// Nearest whole number, halves to the even neighbour (93.75 -> 94, 12.5 -> 12).
long RoundHalfEven(double value);
// The match percentage of `equal` of `length` bytes, as the search computes it.
double MatchPercent(std::uint64_t equal, std::uint64_t length);
// The fewest equal bytes whose percentage reaches `tolerance`.
std::uint64_t MinEqualFor(std::uint64_t length, int tolerance);

// Equal bytes of a and b over n bytes.
std::size_t CountEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
// The same, but gives up (returns a value below `needed`) as soon as the bytes left
// cannot bring the count to `needed`.
std::size_t CountEqualAtLeast(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                              std::size_t needed);

// The order of rows: ascending begin; among equal begins the exact matches first,
// then the near ones by falling percentage. A stable sort: rows that tie keep the
// order they come in, which both searches make the games' name order (ListGameFiles).
void OrderRows(std::vector<FoundRow>& rows);
// A saved list has no escape for a TAB or a line feed in a name: IoError naming
// `target` and the first such name.
void CheckListNames(const std::vector<FoundRow>& rows, const std::filesystem::path& target);

// Adds the "unknown"/"NO" rows for the gaps between ordered rows and at both ends.
// Each row is compared with its successor only.
void AddUncoveredRows(std::vector<FoundRow>& rows, std::uint64_t dump_size);

// "01:02:05" for 3725 seconds.
std::string TimeLeftText(std::int64_t seconds);
// The time-left estimate: at most once a second, from the files finished since the
// last estimate, seconds per file times the files still to do.
class TimeLeftEstimator {
 public:
  TimeLeftEstimator(int total, std::int64_t start_ms) : total_(total), last_ms_(start_ms) {}
  // A new text when due, else nothing.
  std::optional<std::string> Update(std::int64_t now_ms, int done);

 private:
  int total_;
  std::int64_t last_ms_;
  int last_done_ = 0;
};

}  // namespace kestrel
