// A database reader on any text (built once per format: clrmamepro DATs, the NES 2.0
// database, MAME software lists; other texts are passed by): what it reads is a whole
// index. Every entry is found again by its own keys, the line of each entry left out is
// in the file, a DAT whose every rom was verified lacks nothing, and the fixdat of a DAT
// reads back as its games.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_error.h"
#include "tools/database/chip_match.h"
#include "tools/database/database.h"
#include "tools/database/db_line.h"
#include "tools/database/db_reader.h"
#include "tools/database/identify.h"
#include "tools/database/missing.h"

namespace {
using namespace kestrel;
using namespace kestrel::db;

bool OfThisFormat(std::string_view text) {
#if KESTREL_FUZZ_FORMAT == 'c'
  return reader::LooksLikeClrmamepro(text);
#elif KESTREL_FUZZ_FORMAT == 'n'
  return text.find("<nes20db") != std::string_view::npos && !reader::LooksLikeClrmamepro(text);
#else
  return text.find("<softwarelist") != std::string_view::npos && !reader::LooksLikeClrmamepro(text);
#endif
}

KeyDigest DigestOf(const DbEntry& e) {
  KeyDigest k;
  k.valid = true;
  k.has_sha1 = e.has_sha1;
  k.has_crc = e.has_crc;
  k.sha1 = e.sha1;
  k.crc = e.crc;
  k.length = e.has_size ? e.size : 1;
  return k;
}

// The keys a ROM of `e` has, as the readers' digests would give them.
RomKeys KeysOf(const Database& db, std::uint32_t index) {
  const DbEntry& e = db.entries()[index];
  RomKeys keys;
  keys.size = 16 + e.size;
  keys.key[static_cast<int>(db.key_kind())] = DigestOf(e);
  if (db.keys_whole_file()) keys.key[static_cast<int>(KeyKind::WholeFile)] = DigestOf(e);
  for (const DbCutEntry& cut : db.cut_entries()) {
    if (cut.entry != index) continue;
    CutDigest d;
    d.prg_size = cut.prg.size;
    d.chr_size = cut.chr.size;
    d.prg = {true, cut.prg.sha1, cut.prg.crc};
    d.chr = {cut.chr.size > 0, cut.chr.sha1, cut.chr.crc};
    keys.cuts.push_back(d);
  }
  if (db.chip_index()) {
    ChipKeys& c = keys.chips;
    c.rom = true;
    for (const DbChip& chip : e.chips) {
      const bool chr = chip.area == "chr";
      if (!chr && chip.area != "prg") continue;
      std::uint64_t& at = chr ? c.chr_size : c.prg_size;
      (chr ? c.chr : c.prg).push_back({at, chip.size, chip.sha1, chip.crc});
      at += chip.size;
    }
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!OfThisFormat(text)) return 0;
  std::vector<Database> dbs;
  try {
    dbs.push_back(Database::Parse("fuzz.db", text));
  } catch (const IoError&) {
    return 0;
  }
  const DbSet set(std::move(dbs));
  const Database& db = set.databases()[0];
  const auto lines = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n') + 1);
  for (const IgnoredEntry& ignored : db.ignored())
    if (ignored.line < 1 || ignored.line > lines || ignored.reason.empty()) __builtin_trap();
  for (const auto& [prg, chrs] : db.cut_plan().prg_chr)
    if (prg == 0 || chrs.empty()) __builtin_trap();

  DatTally tally(set);
  const std::size_t games = ListsGames(db.format()) ? GamesOf(db).size() : 0;
  for (std::uint32_t i = 0; i < db.entries().size(); ++i) {
    const DbEntry& e = db.entries()[i];
    // db show finds each entry (or one of the same hash) by either digest.
    if (e.has_sha1 && (!db.FindSha1(e.sha1) || db.FindSha1(e.sha1)->sha1 != e.sha1)) __builtin_trap();
    if (e.has_crc && (!db.FindCrc(e.crc) || db.FindCrc(e.crc)->crc != e.crc)) __builtin_trap();
    if (const ChipIndex* chips = db.chip_index()) {
      for (const DbChip& chip : e.chips) {
        const ChipHit by_sha1 = chips->FindSha1(db.entries(), chip.sha1);
        if (chip.has_sha1 && (!by_sha1.chip || by_sha1.chip->sha1 != chip.sha1)) __builtin_trap();
        const ChipHit by_crc = chips->FindCrc(db.entries(), chip.crc, 0);
        if (chip.has_crc && (!by_crc.chip || by_crc.chip->crc != chip.crc)) __builtin_trap();
        if (by_sha1.chip && (by_sha1.number < 1 || by_sha1.number > by_sha1.count)) __builtin_trap();
        (void)ChipText(by_sha1);
      }
    }
    // A ROM with the entry's keys is found, by this entry or one of the same keys.
    const RomKeys keys = KeysOf(db, i);
    const Identification id = Identify(keys, set);
    if (!id.entry || id.db != &db) __builtin_trap();
    (void)StatusText(id);
    (void)TitleText(id);
    (void)LineOf(id).Text();
    (void)ImpliedHeader(id.entry->cart, &id.header);
    tally.Add(keys);
    // The same chips as another cut of the data than the header's.
    if (db.chip_index()) {
      RomKeys resplit = keys;
      resplit.chips.rom = false;
      resplit.chips.splits.push_back({keys.chips.prg_size, keys.chips.chr_size, keys.chips.prg, keys.chips.chr});
      if (!MatchIn(db, resplit)) __builtin_trap();
    }
  }
  // A ROM hashed in one pass at every cut this database asks for.
  static const std::vector<std::uint8_t> rom = [] {
    std::vector<std::uint8_t> bytes(16 + 40960);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    const std::uint8_t header[16] = {'N', 'E', 'S', 0x1A, 1, 3, 0x01};
    std::copy(header, header + 16, bytes.begin());
    return bytes;
  }();
  KeyReader reader(NeedsOf(set));
  const Identification id = Identify(reader.OfBytes(rom, "rom.nes"), set);
  (void)LineOf(id).Text();
  if (ListsGames(db.format())) {
    // Every rom was verified: the DAT lacks nothing.
    const std::vector<DatSummary> all = tally.Summaries();
    if (all.size() != 1 || all[0].missing != 0 || all[0].have != games) __builtin_trap();
    // Nothing verified: the fixdat lists every game, and reads back as those games.
    const std::vector<DatSummary> none = DatTally(set).Summaries();
    if (none[0].missing != games || none[0].have != 0) __builtin_trap();
    const std::string xml = FixdatXml(none, "roms", "20270103");
    try {
      const Database back = Database::Parse("fix.dat", xml);
      if (back.format() != DbFormat::Logiqx || !back.ignored().empty() ||
          back.entries().size() != db.entries().size() || GamesOf(back).size() != games)
        __builtin_trap();
    } catch (const IoError&) {
      __builtin_trap();
    }
  }
  return 0;
}
