#pragma once
// What a DAT has of a collection: its games found, its games missing, the ROMs it does
// not know; and the missing games written as a Logiqx DAT (a fixdat) for the download
// and merge tools collectors feed them to.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "tools/database/database.h"
#include "tools/database/identify.h"

namespace kestrel::db {

// A game of a DAT: its name and roms (entries of the database, in file order).
struct DatGame {
  std::string name;
  std::vector<const DbEntry*> roms;
};

// The games of a database that lists games (ListsGames): one game per run of entries
// of one game number, in file order. A rom the reader left out (a malformed hash) is not there;
// a game all of whose roms were left out is no game.
std::vector<DatGame> GamesOf(const Database& db);

// One DAT against the ROMs verified.
struct DatSummary {
  const Database* db = nullptr;
  std::size_t have = 0;       // games each of whose roms was among the ROMs
  std::size_t missing = 0;    // games with a rom that was not
  std::size_t not_in_it = 0;  // ROMs verified that the DAT does not know
  // The missing games in the DAT's order, each with the roms that were not found: a
  // game of several roms with some found is missing only those.
  std::vector<DatGame> missing_games;
};

// Tallies ROMs against every database of `set` that lists games, on one thread. A ROM
// is found in a DAT when the DAT's lookup (MatchIn) finds it; it then counts for every
// rom of the DAT with that hash (a rom shared by two games counts for both), and a ROM
// found twice counts once.
class DatTally {
 public:
  explicit DatTally(const DbSet& set);  // `set` outlives the tally
  bool empty() const noexcept { return dats_.empty(); }
  void Add(const RomKeys& keys);
  // Per DAT, in the set's order.
  std::vector<DatSummary> Summaries() const;

 private:
  struct Dat {
    const Database* db = nullptr;
    std::vector<std::uint32_t> group;   // per entry: its hash's group
    std::vector<std::uint8_t> found;    // per group
    std::vector<std::size_t> game_end;  // the games: runs of entries ending here
    std::size_t not_in_it = 0;
    // (crc, has size, size) of the groups without a SHA-1, sorted, with each group: a
    // ROM found by a CRC32 is the rom of that CRC32 without a size and of its size.
    std::vector<std::tuple<std::uint32_t, bool, std::uint64_t, std::uint32_t>> crc_groups;
  };
  std::vector<Dat> dats_;
};

// "have N, missing M, not in it K".
std::string DatCountsText(const DatSummary& summary);

// The missing games of `summaries` as a Logiqx DAT: a header naming it a fixdat of
// those DATs for `folder`, then each game with its missing roms (name, size, crc, sha1,
// a bad dump's status). Texts are escaped for XML; control characters, which XML cannot
// hold, become U+FFFD. `date` (YYYYMMDD) is its version.
std::string FixdatXml(std::span<const DatSummary> summaries, const std::string& folder,
                      const std::string& date);

// Refuses (IoError, "The output is one of the inputs") a fixdat `target` that is one of
// the `databases` or a file verify reads in `folder` (a .nes, .zip or .7z there, or
// below with `recursive`), and a target that is a folder or not a regular file. Called
// before the verify too, so nothing is read in vain.
void CheckFixdatTarget(const std::filesystem::path& target,
                       std::span<const std::filesystem::path> databases,
                       const std::filesystem::path& folder, bool recursive);
// Checks `target` again and writes FixdatXml into it atomically (today's date, UTC).
void WriteFixdat(const std::filesystem::path& target, std::span<const DatSummary> summaries,
                 std::span<const std::filesystem::path> databases,
                 const std::filesystem::path& folder, bool recursive);

}  // namespace kestrel::db
