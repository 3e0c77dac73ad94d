/*
 * Measures a collection against each DAT that lists games and writes what is missing as a new DAT.
 * DatTally sorts a DAT's entries into groups of equal hashes when built; Add then marks the groups
 * a ROM matches, and Summaries walks the games to see which still have unmarked roms. FixdatXml
 * turns those summaries into text, and WriteFixdat checks the target before saving it. Games and
 * summaries point into the databases, which must outlive them.
 */
#include "tools/database/missing.h"

#include <algorithm>
#include <ctime>
#include <numeric>
#include <system_error>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel::db {
namespace fs = std::filesystem;
namespace {

// Where each game of `db` ends: runs of entries of one game number. Not of one title:
// two games may share a name (an nes20db file name in two folders, a DAT's games).
std::vector<std::size_t> GameEnds(const Database& db) {
  // Each end is one past the game's last entry: game numbers 0, 0, 1 give 2 and 3. Callers start
  // at 0 and take each end as the next begin, so no game is empty.
  const Database::Entries entries = db.entries();
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i + 1 == entries.size() || entries[i + 1].game != entries[i].game) ends.push_back(i + 1);
  return ends;
}

// Entries of one hash share a group: the SHA-1 where the entry has one, else the CRC32
// and size.
bool SameRom(const DbEntry& a, const DbEntry& b) {
  // An entry with a SHA-1 never matches one without, even when their CRC32s agree; Add covers that
  // case for the second kind.
  if (a.has_sha1 || b.has_sha1) return a.has_sha1 && b.has_sha1 && a.sha1 == b.sha1;
  return a.crc == b.crc && a.has_size == b.has_size && a.size == b.size;
}
// Must order by the same fields SameRom compares, so that equal roms end up side by side after
// sorting. DatTally compares neighbours only and would otherwise split a group.
bool RomLess(const DbEntry& a, const DbEntry& b) {
  if (a.has_sha1 != b.has_sha1) return a.has_sha1;
  if (a.has_sha1) return a.sha1 < b.sha1;
  if (a.crc != b.crc) return a.crc < b.crc;
  if (a.has_size != b.has_size) return a.has_size;
  return a.size < b.size;
}

// Text for XML character data and attribute values.
std::string Xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Tab and line breaks become character references because an XML parser turns raw ones inside
    // an attribute value into spaces.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is
        // signed, and would be replaced as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

bool VerifyReadsName(const fs::path& path) {
  const std::string name = path.filename().string();
  return EndsWithIgnoringCase(name, ".nes") || EndsWithIgnoringCase(name, ".zip") ||
         EndsWithIgnoringCase(name, ".7z");
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

}  // namespace

// Each game takes the title of its first entry, and its roms are pointers to the database's
// entries rather than copies.
std::vector<DatGame> GamesOf(const Database& db) {
  std::vector<DatGame> games;
  std::size_t begin = 0;
  for (const std::size_t end : GameEnds(db)) {
    DatGame game;
    game.name = db.entries()[begin].title;
    for (std::size_t i = begin; i < end; ++i) game.roms.push_back(&db.entries()[i]);
    games.push_back(std::move(game));
    begin = end;
  }
  return games;
}

DatTally::DatTally(const DbSet& set) {
  for (const Database& db : set.databases()) {
    if (!ListsGames(db.format())) continue;
    Dat dat;
    dat.db = &db;
    const Database::Entries entries = db.entries();
    // Indexes are sorted instead of the entries, as the games depend on file order. For hashes A,
    // B, A the sorted order is 0, 2, 1 and `group` becomes 0, 1, 0.
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return RomLess(entries[a], entries[b]); });
    dat.group.resize(entries.size());
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const DbEntry& e = entries[order[i]];
      const bool first = i == 0 || !SameRom(e, entries[order[i - 1]]);
      if (i > 0 && first) ++groups;
      dat.group[order[i]] = groups;
      // One tuple per group is enough. A missing size is stored as 0 to equal the key Add searches
      // for.
      if (first && !e.has_sha1) dat.crc_groups.emplace_back(e.crc, e.has_size, e.has_size ? e.size : 0, groups);
    }
    std::sort(dat.crc_groups.begin(), dat.crc_groups.end());
    // `groups` is the last group's number, not the count, hence the + 1; a DAT without entries has
    // no groups at all.
    dat.found.assign(entries.empty() ? 0 : groups + 1, 0);
    dat.game_end = GameEnds(db);
    dats_.push_back(std::move(dat));
  }
}

// Each DAT is tallied on its own, so one ROM may be found in one and counted as unknown in
// another. A found mark is merely set again for a repeated ROM, but `not_in_it` grows with every
// call that finds no entry.
void DatTally::Add(const RomKeys& keys) {
  for (Dat& dat : dats_) {
    MatchedBy by = MatchedBy::None;
    const DbEntry* entry = MatchIn(*dat.db, keys, by);
    if (!entry) {
      ++dat.not_in_it;
      continue;
    }
    const std::size_t at = dat.db->IndexOf(*entry);
    if (at < dat.group.size()) dat.found[dat.group[at]] = 1;
    // The lookup gives the first rom that matches; the roms without a SHA-1 that the
    // key's CRC32 matches too (one without a size, one of the key's length) are this
    // ROM as well, whichever came first.
    if (by != MatchedBy::WholeFile && by != MatchedBy::AfterHeader) continue;
    // The CRC32 and length must come from the same form of the ROM that the lookup matched, with
    // or without its header.
    const KeyDigest& key = keys[by == MatchedBy::WholeFile ? KeyKind::WholeFile : KeyKind::AfterHeader];
    if (!key.has_crc) continue;
    for (const auto& [has_size, size] : {std::pair<bool, std::uint64_t>{false, 0}, {true, key.length}}) {
      // Group 0 is the lowest possible last field, so the search lands on the first tuple with
      // this CRC32 and size, if there is one. Otherwise it lands on a later tuple or the end,
      // which the next test rejects.
      const auto it = std::lower_bound(dat.crc_groups.begin(), dat.crc_groups.end(),
                                       std::make_tuple(key.crc, has_size, size, 0u));
      if (it != dat.crc_groups.end() && std::get<0>(*it) == key.crc && std::get<1>(*it) == has_size &&
          std::get<2>(*it) == size)
        dat.found[std::get<3>(*it)] = 1;
    }
  }
}

// Changes nothing in the tally, so it may be called between calls of Add.
std::vector<DatSummary> DatTally::Summaries() const {
  std::vector<DatSummary> out;
  for (const Dat& dat : dats_) {
    DatSummary s;
    s.db = dat.db;
    s.not_in_it = dat.not_in_it;
    const Database::Entries entries = dat.db->entries();
    std::size_t begin = 0;
    for (const std::size_t end : dat.game_end) {
      DatGame lost;
      // A game with three roms of which two were found counts as missing and lists just the third.
      for (std::size_t i = begin; i < end; ++i)
        if (!dat.found[dat.group[i]]) lost.roms.push_back(&entries[i]);
      if (lost.roms.empty()) {
        ++s.have;
      } else {
        ++s.missing;
        // The name comes from the game's first entry, even if that rom was found and is not
        // listed.
        lost.name = entries[begin].title;
        s.missing_games.push_back(std::move(lost));
      }
      begin = end;
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string DatCountsText(const DatSummary& s) {
  return "have " + std::to_string(s.have) + ", missing " + std::to_string(s.missing) +
         ", not in it " + std::to_string(s.not_in_it);
}

std::string FixdatXml(std::span<const DatSummary> summaries, const std::string& folder,
                      const std::string& date) {
  std::string names;
  for (const DatSummary& s : summaries)
    names += (names.empty() ? "" : ", ") + s.db->path().filename().string();
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
      "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
      "<datafile>\n"
      "\t<header>\n"
      "\t\t<name>fixdat of " + Xml(names) + "</name>\n"
      "\t\t<description>fixdat: the games of " + Xml(names) + " missing from " + Xml(folder) +
      "</description>\n"
      "\t\t<version>" + Xml(date) + "</version>\n"
      "\t\t<author>kestrel-cli</author>\n"
      "\t</header>\n";
  // Games are written DAT by DAT without merging, so one missing from two DATs appears twice.
  for (const DatSummary& s : summaries) {
    for (const DatGame& game : s.missing_games) {
      xml += "\t<game name=\"" + Xml(game.name) + "\">\n\t\t<description>" + Xml(game.name) +
             "</description>\n";
      for (const DbEntry* rom : game.roms) {
        // A rom without a name of its own takes the game's name.
        const std::string name = rom->rom_name.empty() ? game.name + ".nes" : rom->rom_name;
        xml += "\t\t<rom name=\"" + Xml(name) + "\"";
        // Only the values the entry has are written, so an absent size or hash is not shown as 0.
        if (rom->has_size) xml += " size=\"" + std::to_string(rom->size) + "\"";
        if (rom->has_crc) xml += " crc=\"" + HexOf(rom->crc) + "\"";
        if (rom->has_sha1) xml += " sha1=\"" + HexOf(rom->sha1) + "\"";
        if (rom->dump == DumpKind::Bad) xml += " status=\"baddump\"";
        xml += "/>\n";
      }
      xml += "\t</game>\n";
    }
  }
  xml += "</datafile>\n";
  return xml;
}

void CheckFixdatTarget(const fs::path& target, std::span<const fs::path> databases,
                       const fs::path& folder, bool recursive) {
  RefuseOutputIsInput(target, databases);
  std::error_code ec;
  // Follows links, so a link is judged by what it points to.
  const fs::file_status status = fs::status(target, ec);
  if (!fs::exists(status)) return;  // a new file, made after the verify
  if (fs::is_directory(status)) throw IoError(target, kIsDirectory);
  if (!fs::is_regular_file(status)) throw IoError(target, kNotRegularFile);
  // An existing ROM or archive the verify reads, under this name or through a link.
  const fs::path real = fs::canonical(target, ec);
  const fs::path dir = fs::canonical(folder, ec);
  if (real.empty() || dir.empty() || !VerifyReadsName(real)) return;
  const fs::path parent = real.parent_path();
  // Paths are compared by whole components: /roms/a is below /roms, since every part of the folder
  // matches, but /roms2 is not.
  const auto [end, _] = std::mismatch(dir.begin(), dir.end(), parent.begin(), parent.end());
  const bool below = end == dir.end();
  if (parent == dir || (recursive && below)) throw IoError(target, kOutputIsInput);
}

void WriteFixdat(const fs::path& target, std::span<const DatSummary> summaries,
                 std::span<const fs::path> databases, const fs::path& folder, bool recursive) {
  // Checked again because the target may have changed since the check made before the verify.
  CheckFixdatTarget(target, databases, folder, recursive);
  AtomicFile out(target, databases);
  out.Write(FixdatXml(summaries, folder.string(), Today()));
  // Comes last, so a failure while building or writing the text leaves without committing.
  out.Commit();
}

}  // namespace kestrel::db
