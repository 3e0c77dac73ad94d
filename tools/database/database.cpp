#include "tools/database/database.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <span>
#include <system_error>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "core/worker_pool.h"
#include "platform/os.h"
#include "tools/database/chip_match.h"
#include "tools/database/db_cache.h"
#include "tools/database/softlist_reader.h"
#include "tools/database/db_reader.h"

namespace kestrel::db {
namespace fs = std::filesystem;
namespace {

// NES 2.0 states 12-bit mappers; anything above is no mapper at all.
constexpr std::int64_t kMaxMapper = 4095;
// No cartridge holds more; a larger size is a broken entry, not a large game.
constexpr std::uint64_t kMaxRomBytes = 1ull << 32;

// Hex digits of either case; -1 for any other byte. A table: the installed databases
// hold 20,000 SHA-1s.
constexpr auto kHexValue = [] {
  std::array<std::int8_t, 256> table{};
  // The filler is -1 because 0 is a digit's value. 'b' and 'B' both end up as 11.
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
    table[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

// A plain char may be negative for bytes above 127 and would then index outside the table.
int HexDigit(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// NstDatabase sizes: "256k".
bool ParseKb(std::string_view text, std::uint64_t& bytes) {
  if (text.size() < 2 || (text.back() != 'k' && text.back() != 'K')) return false;
  std::uint64_t kb = 0;
  if (!reader::ParseNumber(text.substr(0, text.size() - 1), kMaxRomBytes / 1024, kb)) return false;
  bytes = kb * 1024;
  return true;
}

using reader::Quoted;

using Lines = reader::LineCounter;

// Collects the entries of one file; an entry that cannot be used is counted instead.
struct Reader {
  Lines lines;
  std::vector<DbEntry> entries;
  std::vector<IgnoredEntry> ignored;
  // Or the entries as records (a DAT), and their keys as they come.
  std::unique_ptr<EntryRecords> records;
  std::vector<std::pair<Sha1, std::uint32_t>> sha1_keys;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> crc_keys;

  // Reads the crc/sha1 attribute values; false (with `why`) for a malformed or missing
  // pair.
  static bool Hashes(std::string_view crc, std::string_view sha1, const char* crc_name, DbEntry& e,
                     std::string& why) {
    return reader::ReadHashes(crc, sha1, crc_name, e.has_crc, e.crc, e.has_sha1, e.sha1, why);
  }
  static bool Hashes(const pugi::xml_node& node, const char* crc_name, DbEntry& e,
                     std::string& why) {
    return Hashes(node.attribute(crc_name).value(), node.attribute("sha1").value(), crc_name, e, why);
  }

  void Keep(DbEntry&& e) {
    if (!records) {
      entries.push_back(std::move(e));
      return;
    }
    const auto i = static_cast<std::uint32_t>(records->size());
    if (e.has_sha1)
      sha1_keys.emplace_back(e.sha1, i);
    else if (e.has_crc)
      crc_keys.emplace_back(e.crc, i);
    records->Add(e);
  }
  void Ignore(const pugi::xml_node& node, std::string why) {
    ignored.push_back({lines.Of(node), std::move(why)});
  }
};

bool IsFourScreenBoard(std::string_view board) {
  return board == "NES-TR1ROM" || board == "NES-TVROM" || board == "NES-DRROM" ||
         board == "TENGEN-800004";
}

// Sums the size attributes of `board`'s children named `name`; false for a bad one.
bool SumSizes(const pugi::xml_node& board, const char* name, std::uint64_t& total,
              std::string& why) {
  // Two prg parts of "128k" make 262144. With no such child the total is 0 and the result still
  // true: the caller decides whether zero is acceptable.
  total = 0;
  for (const pugi::xml_node part : board.children(name)) {
    std::uint64_t bytes = 0;
    const std::string_view size = part.attribute("size").value();
    if (!ParseKb(size, bytes)) {
      why = std::string(name) + " size " + Quoted(size) + " is not a size in k";
      return false;
    }
    total += bytes;
  }
  // ParseKb limits one part, so the sum needs a test of its own.
  if (total > kMaxRomBytes) {
    why = std::string(name) + " size is larger than 4 GB";
    return false;
  }
  return true;
}

bool ReadNstEntry(const pugi::xml_node& node, DbEntry& e, std::string& why) {
  e.system = node.attribute("system").value();
  e.status = node.attribute("dump").value();
  e.dump = e.status == "bad" ? DumpKind::Bad : DumpKind::Good;
  if (!Reader::Hashes(node, "crc", e, why)) return false;
  const pugi::xml_node board = node.child("board");
  if (!board) {
    why = "no <board>";
    return false;
  }
  e.board = board.attribute("type").value();
  DbCartridge& c = e.cart;
  c.known = true;
  if (const pugi::xml_attribute mapper = board.attribute("mapper")) {
    std::uint64_t number = 0;
    if (!reader::ParseNumber(mapper.value(), kMaxMapper, number)) {
      why = "mapper " + Quoted(mapper.value()) + " is not 0-4095";
      return false;
    }
    c.mapper = static_cast<std::int32_t>(number);
  }
  std::uint64_t vram = 0;
  if (!SumSizes(board, "prg", c.prg_bytes, why) || !SumSizes(board, "chr", c.chr_bytes, why) ||
      !SumSizes(board, "vram", vram, why))
    return false;
  if (c.prg_bytes == 0) {
    why = "PRG size 0";
    return false;
  }
  for (const pugi::xml_node wram : board.children("wram")) {
    std::uint64_t bytes = 0;
    const std::string_view size = wram.attribute("size").value();
    if (!ParseKb(size, bytes)) {
      why = "wram size " + Quoted(size) + " is not a size in k";
      return false;
    }
    const bool battery = std::string_view(wram.attribute("battery").value()) == "1";
    (battery ? c.prg_nvram_bytes : c.prg_ram_bytes) += bytes;
    c.battery = c.battery || battery;
  }
  c.gives_prg_ram = true;
  for (const pugi::xml_node chip : board.children("chip"))
    c.battery = c.battery || std::string_view(chip.attribute("battery").value()) == "1";
  if (const pugi::xml_node pad = board.child("pad")) {
    const std::string_view h = pad.attribute("h").value();
    const std::string_view v = pad.attribute("v").value();
    if (h == "1" && v != "1") c.mirroring = DbMirroring::Vertical;
    if (v == "1" && h != "1") c.mirroring = DbMirroring::Horizontal;
  }
  const bool vs = e.system == "VS-Unisystem";
  // On these boards and the VS system the extra RAM holds the four nametables.
  c.four_screen = vs || IsFourScreenBoard(e.board);
  // Elsewhere it is CHR RAM, also beside CHR ROM (TQROM and its kin switch between them).
  if (vram > 0 && !c.four_screen)
    c.chr_ram_bytes = vram;
  else if (c.chr_bytes == 0)
    c.chr_ram_bytes = 8192;
  c.timing = e.system.starts_with("NES-PAL") ? 1 : e.system == "Dendy" ? 3 : 0;
  c.console_type = vs ? 1 : e.system == "Playchoice-10" ? 2 : 0;
  return true;
}

// A game can hold several cartridges, and each becomes an entry of its own. Children with other
// names are passed over and not counted as ignored.
void ReadNst(const pugi::xml_node& root, Reader& r) {
  for (const pugi::xml_node game : root.children("game")) {
    for (const pugi::xml_node node : game.children()) {
      const std::string_view name = node.name();
      if (name != "cartridge" && name != "arcade") continue;
      DbEntry e;
      std::string why;
      if (ReadNstEntry(node, e, why))
        r.Keep(std::move(e));
      else
        r.Ignore(node, why);
    }
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// nes.hsi's extrainfo: "MAPPER FLAGS PRG16 CHR8".
bool ReadExtraInfo(std::string_view text, DbCartridge& c, std::string& why) {
  std::uint64_t values[4] = {};
  int count = 0;
  bool good = true;
  for (std::size_t pos = 0; good;) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos == text.size()) break;
    std::size_t end = pos;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    good = count < 4 && reader::ParseNumber(text.substr(pos, end - pos), 0xFFFF, values[count]);
    ++count;
    pos = end;
  }
  if (!good || count != 4) {
    why = "extrainfo " + Quoted(text) + " is not MAPPER FLAGS PRG16 CHR8";
    return false;
  }
  if (values[0] > kMaxMapper) {
    why = "mapper " + std::to_string(values[0]) + " is not 0-4095";
    return false;
  }
  if (values[2] == 0) {
    why = "PRG size 0";
    return false;
  }
  c.known = true;
  c.mapper = static_cast<std::int32_t>(values[0]);
  const std::uint64_t flags = values[1];  // byte 6's low nibble; the rest is not header
  c.mirroring = (flags & 0x01) ? DbMirroring::Vertical : DbMirroring::Horizontal;
  c.battery = (flags & 0x02) != 0;
  c.four_screen = (flags & 0x08) != 0;
  c.prg_bytes = values[2] * 16384;
  c.chr_bytes = values[3] * 8192;
  if (c.chr_bytes == 0) c.chr_ram_bytes = 8192;
  return true;
}

void ReadMame(const pugi::xml_node& root, Reader& r) {
  // One pass over each element's attributes and children: the file has 16,000 of them.
  for (pugi::xml_node hash = root.first_child(); hash; hash = hash.next_sibling()) {
    if (std::string_view(hash.name()) != "hash") continue;
    DbEntry e;
    // These views point into the XML document, which Parse keeps alive until the readers are done.
    std::string_view crc, sha1, extra;
    for (pugi::xml_attribute a = hash.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "crc32") crc = a.value();
      else if (name == "sha1") sha1 = a.value();
      else if (name == "name") e.title = a.value();
    }
    for (pugi::xml_node child = hash.first_child(); child; child = child.next_sibling()) {
      const std::string_view name = child.name();
      // The first status and the first extrainfo with any text win; later ones are skipped.
      if (name == "status" && e.status.empty()) e.status = child.child_value();
      else if (name == "extrainfo" && extra.empty()) extra = child.child_value();
    }
    e.dump = e.status == "Known Bad Image"    ? DumpKind::Bad
             : e.status == "Overdumped Image" ? DumpKind::Overdump
                                              : DumpKind::Good;
    std::string why;
    // The checksums are tested first. An entry without extrainfo is kept all the same: it can be
    // matched, but its cartridge data stays unset.
    if (!Reader::Hashes(crc, sha1, "crc32", e, why) ||
        (!extra.empty() && !ReadExtraInfo(extra, e.cart, why))) {
      r.Ignore(hash, why);
      continue;
    }
    r.Keep(std::move(e));
  }
}

void ReadLogiqx(const pugi::xml_node& root, Reader& r) {
  // A DAT can hold a few hundred thousand ROMs: the entries are kept as records (half
  // the memory of DbEntry objects), room made for them at once, and each game's nodes go
  // once it is read, their memory given back now and then, so the document and the
  // entries are not both whole at once.
  std::size_t roms = 0;
  std::uint32_t number = 0;
  for (const pugi::xml_node game : root.children()) {
    const auto game_roms = game.children("rom");
    roms += static_cast<std::size_t>(std::distance(game_roms.begin(), game_roms.end()));
  }
  r.records = std::make_unique<EntryRecords>(roms);
  r.sha1_keys.reserve(roms);
  pugi::xml_node parent = root;
  std::size_t read_games = 0;
  for (pugi::xml_node game = parent.first_child(), next; game; parent.remove_child(game), game = next) {
    next = game.next_sibling();
    if (++read_games % 8192 == 0) ReturnFreedMemory();
    const std::string_view kind = game.name();
    if (kind != "game" && kind != "machine") continue;
    const char* title = game.attribute("name").value();
    const std::uint32_t game_number = number++;
    for (const pugi::xml_node rom : game.children("rom")) {
      DbEntry e;
      e.title = title;
      e.rom_name = rom.attribute("name").value();
      e.game = game_number;
      e.status = rom.attribute("status").value();
      e.dump = e.status == "baddump" ? DumpKind::Bad : DumpKind::Good;
      std::string why;
      bool good = Reader::Hashes(rom, "crc", e, why);
      if (good) {
        if (const pugi::xml_attribute size = rom.attribute("size")) {
          e.has_size = reader::ParseNumber(size.value(), UINT64_MAX, e.size);
          if (!e.has_size) {
            why = "size " + Quoted(size.value()) + " is not a number";
            good = false;
          } else if (e.size == 0) {
            why = "size 0";  // no ROM, and its CRC32 would match every empty key
            good = false;
          }
        }
      }
      if (good)
        r.Keep(std::move(e));
      else
        r.Ignore(rom, why);
    }
  }
}

}  // namespace

const char* FormatText(DbFormat format) {
  switch (format) {
    case DbFormat::NstDatabase: return "NstDatabase";
    case DbFormat::MameHash: return "MAME hash file";
    case DbFormat::Logiqx: return "Logiqx DAT";
    case DbFormat::SoftwareList: return "MAME software list";
    case DbFormat::Nes20Db: return "NES 2.0 database";
    case DbFormat::Clrmamepro: return "clrmamepro DAT";
  }
  return "";
}

bool IsDat(DbFormat format) { return format == DbFormat::Logiqx || format == DbFormat::Clrmamepro; }

// Tells the caller which kind of digest to hand to Match, which does not check the kind itself.
KeyKind KeyKindOf(DbFormat format) {
  return format == DbFormat::NstDatabase ? KeyKind::PrgChr : KeyKind::AfterHeader;
}

bool ListsGames(DbFormat format) {
  return format == DbFormat::Logiqx || format == DbFormat::Clrmamepro || format == DbFormat::Nes20Db;
}

Database Database::Load(const fs::path& path) { return LoadWithIndexCache(path, DefaultIndexCache()); }

Database Database::Parse(const fs::path& path, std::string_view text) {
  std::string buffer(text);
  return ParseInPlace(path, buffer);
}

Database Database::ParseInPlace(const fs::path& path, std::string& text) {
  if (text.empty()) throw IoError(path, "empty file: not a ROM database");
  if (text.size() > kMaxDatabaseBytes) throw IoError(path, "larger than 64 MB: not read as a ROM database");
  if (reader::LooksLikeClrmamepro(text)) {
    reader::ReadOut out;
    reader::ReadClrmamepro(path, text, out);
    return FromReader(path, DbFormat::Clrmamepro, std::move(out));
  }
  Reader reader{Lines(text), {}, {}, {}, {}, {}};  // before the parse writes into the text
  // The NES 2.0 database keeps its games' names in comments: it is read with them. A
  // root the text does not show before the parse is read from a copy, so that it can be
  // read again with its comments.
  const std::string_view peeked = reader::PeekRootName(text);
  const bool with_comments = peeked == "nes20db";
  std::string copy;
  if (peeked.empty()) copy = text;
  pugi::xml_document doc;
  // Only the five predefined entities and character references are expanded: the
  // document type is skipped, so no entity it declares is ever read or expanded. The
  // string's terminating zero goes with it, as in the parser's own copy: the last byte it
  // overwrites is that zero, and offsets at the end stay the same.
  const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
      text.data(), text.size() + 1,
      pugi::parse_minimal | pugi::parse_escapes | (with_comments ? pugi::parse_comments : 0u),
      pugi::encoding_utf8);
  if (!parsed)
    throw IoError(path, "line " + std::to_string(reader.lines.At(static_cast<std::size_t>(parsed.offset))) + ": " +
                            parsed.description());
  const pugi::xml_node root = doc.document_element();
  const std::string_view name = root.name();
  Database db;
  db.path_ = path;
  if (name == "database") {
    db.format_ = DbFormat::NstDatabase;
    ReadNst(root, reader);
  } else if (name == "hashfile") {
    db.format_ = DbFormat::MameHash;
    ReadMame(root, reader);
  } else if (name == "datafile") {
    db.format_ = DbFormat::Logiqx;
    ReadLogiqx(root, reader);
  } else if (name == "softwarelist") {
    db.format_ = DbFormat::SoftwareList;
    SoftlistRead read = ReadSoftwareList(root, reader.lines);
    reader.entries = std::move(read.entries);
    reader.ignored = std::move(read.ignored);
    db.nodump_chips_ = read.nodump_chips;
  } else if (name == "nes20db") {
    reader::ReadOut out;
    if (with_comments) {
      reader::ReadNes20Db(root, reader.lines, out);
    } else {
      doc.reset();
      pugi::xml_document again;
      again.load_buffer(copy.data(), copy.size(),
                        pugi::parse_minimal | pugi::parse_escapes | pugi::parse_comments,
                        pugi::encoding_utf8);
      reader::ReadNes20Db(again.document_element(), reader.lines, out);
    }
    doc.reset();
    std::string().swap(text);
    return FromReader(path, DbFormat::Nes20Db, std::move(out));
  } else {
    throw IoError(path, "line " + std::to_string(reader.lines.Of(root)) +
                            ": not a ROM database: the root element is <" + std::string(name) +
                            ">, not <database> (NstDatabase), <hashfile> (MAME), <datafile> "
                            "(Logiqx), <softwarelist> (MAME) or <nes20db> (NES 2.0 database)");
  }
  if (reader.records) {
    db.cached_entries_ = reader.records->Finish();
    db.by_sha1_ = std::move(reader.sha1_keys);
    db.by_crc_only_ = std::move(reader.crc_keys);
  } else {
    db.parsed_entries_ = std::move(reader.entries);
  }
  db.ignored_ = std::move(reader.ignored);
  // The document and the text go before the index is made: the peak is the larger.
  doc.reset();
  std::string().swap(text);
  db.Index();
  return db;
}

const DbEntry& Database::EntryAt(std::size_t i) const {
  return cached_entries_ ? CachedEntryAt(*cached_entries_, i) : parsed_entries_[i];
}

std::size_t Database::EntryCount() const noexcept {
  return cached_entries_ ? CachedEntryCount(*cached_entries_) : parsed_entries_.size();
}

std::size_t Database::IndexOf(const DbEntry& e) const {
  if (!cached_entries_) return static_cast<std::size_t>(&e - parsed_entries_.data());
  // Each decoded entry is an allocation of its own: it is found by its key, which every
  // entry has.
  const auto is = [&](std::uint32_t i) { return &EntryAt(i) == &e; };
  if (e.has_sha1) {
    for (auto it = std::lower_bound(by_sha1_.begin(), by_sha1_.end(), std::make_pair(e.sha1, 0u));
         it != by_sha1_.end() && it->first == e.sha1; ++it)
      if (is(it->second)) return it->second;
  } else if (e.has_crc) {
    for (auto it = std::lower_bound(by_crc_only_.begin(), by_crc_only_.end(), std::make_pair(e.crc, 0u));
         it != by_crc_only_.end() && it->first == e.crc; ++it)
      if (is(it->second)) return it->second;
  }
  for (std::uint32_t i = 0; i < EntryCount(); ++i)
    if (is(i)) return i;
  return EntryCount();
}

Database Database::FromReader(const fs::path& path, DbFormat format, reader::ReadOut&& out) {
  Database db;
  db.path_ = path;
  db.format_ = format;
  db.parsed_entries_ = std::move(out.entries);
  db.ignored_ = std::move(out.ignored);
  db.cuts_ = std::move(out.cuts);
  db.Index();
  db.IndexCuts();
  return db;
}

void Database::IndexCuts() {
  // By PRG CRC32, then file order: the first entry of a PRG leads.
  std::sort(cuts_.begin(), cuts_.end(), [](const DbCutEntry& a, const DbCutEntry& b) {
    return a.prg.crc != b.prg.crc ? a.prg.crc < b.prg.crc : a.entry < b.entry;
  });
  // Each PRG size is a digest stream over every ROM hashed, each CHR size after it a
  // digest: a file may give any number of them. The sizes most entries have are kept;
  // the entries of the others are found by their <rom> alone, and counted.
  const auto most_used = [](std::vector<std::uint64_t> sizes, std::size_t cap) {
    std::sort(sizes.begin(), sizes.end());
    std::vector<std::pair<std::size_t, std::uint64_t>> counted;  // (entries, size)
    for (std::size_t i = 0; i < sizes.size();) {
      std::size_t j = i;
      while (j < sizes.size() && sizes[j] == sizes[i]) ++j;
      counted.emplace_back(j - i, sizes[i]);
      i = j;
    }
    if (counted.size() > cap) {
      std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      counted.resize(cap);
    }
    std::vector<std::uint64_t> kept;
    for (const auto& [n, size] : counted) kept.push_back(size);
    std::sort(kept.begin(), kept.end());
    return kept;
  };
  std::vector<std::uint64_t> prg_sizes;
  for (const DbCutEntry& cut : cuts_) prg_sizes.push_back(cut.prg.size);
  CutPlan plan;
  for (const std::uint64_t prg : most_used(std::move(prg_sizes), kMaxCutPrgSizes)) {
    std::vector<std::uint64_t> chr_sizes;
    for (const DbCutEntry& cut : cuts_)
      if (cut.prg.size == prg) chr_sizes.push_back(cut.chr.size);
    plan.prg_chr.push_back({prg, most_used(std::move(chr_sizes), kMaxCutChrSizes)});
  }
  cuts_over_limit_ = 0;
  for (const DbCutEntry& cut : cuts_) {
    const auto it = std::lower_bound(plan.prg_chr.begin(), plan.prg_chr.end(), cut.prg.size,
                                     [](const auto& pair, std::uint64_t size) { return pair.first < size; });
    cuts_over_limit_ += it == plan.prg_chr.end() || it->first != cut.prg.size ||
                        !std::binary_search(it->second.begin(), it->second.end(), cut.chr.size);
  }
  cut_plan_ = std::move(plan);
}

namespace {

bool SamePart(const DbPartHash& entry, const CutDigest::Part& rom) {
  return rom.valid && (!entry.has_crc || entry.crc == rom.crc) &&
         (!entry.has_sha1 || entry.sha1 == rom.sha1);
}

}  // namespace

const DbEntry* Database::MatchCut(const std::vector<CutDigest>& cuts) const {
  std::uint32_t best = UINT32_MAX;
  for (const CutDigest& cd : cuts) {
    if (!cd.prg.valid) continue;
    auto it = std::lower_bound(cuts_.begin(), cuts_.end(), cd.prg.crc,
                               [](const DbCutEntry& e, std::uint32_t crc) { return e.prg.crc < crc; });
    for (; it != cuts_.end() && it->prg.crc == cd.prg.crc; ++it) {
      if (it->prg.size != cd.prg_size || it->chr.size != cd.chr_size || !SamePart(it->prg, cd.prg))
        continue;
      if (it->chr.size > 0 && !SamePart(it->chr, cd.chr)) continue;
      best = std::min(best, it->entry);
    }
  }
  return best == UINT32_MAX ? nullptr : &EntryAt(best);
}

void MergeCutPlan(CutPlan& a, const CutPlan& b) {
  for (const auto& [prg, chrs] : b.prg_chr) {
    auto it = std::lower_bound(a.prg_chr.begin(), a.prg_chr.end(), prg,
                               [](const auto& pair, std::uint64_t size) { return pair.first < size; });
    if (it == a.prg_chr.end() || it->first != prg) it = a.prg_chr.insert(it, {prg, {}});
    for (const std::uint64_t chr : chrs) {
      auto c = std::lower_bound(it->second.begin(), it->second.end(), chr);
      if (c == it->second.end() || *c != chr) it->second.insert(c, chr);
    }
  }
}

void Database::Index() {
  // Entries kept as records came with their keys.
  for (std::uint32_t i = 0; !cached_entries_ && i < parsed_entries_.size(); ++i) {
    const DbEntry& e = parsed_entries_[i];
    if (e.has_sha1) by_sha1_.emplace_back(e.sha1, i);
    if (e.has_crc && !e.has_sha1) by_crc_only_.emplace_back(e.crc, i);
  }
  // Pairs sort by key, then by index: the first entry of a key in file order leads.
  // SHA-1s compare by their first 8 bytes as one number first.
  const auto head = [](const Sha1& s) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | s[static_cast<std::size_t>(i)];
    return v;
  };
  std::sort(by_sha1_.begin(), by_sha1_.end(), [&head](const auto& a, const auto& b) {
    const std::uint64_t ha = head(a.first), hb = head(b.first);
    if (ha != hb) return ha < hb;
    return a < b;
  });
  std::sort(by_crc_only_.begin(), by_crc_only_.end());
  const auto distinct = [](const auto& sorted) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
      n += i == 0 || sorted[i].first != sorted[i - 1].first;
    return n;
  };
  distinct_ = distinct(by_sha1_) + distinct(by_crc_only_);
  needs_sha1_ = !by_sha1_.empty();
  needs_crc_ = !by_crc_only_.empty();
  if (format_ == DbFormat::SoftwareList) {
    chips_ = std::make_shared<const ChipIndex>(parsed_entries_);
    distinct_ = chips_->distinct_hashes();
  }
}

const DbEntry* Database::FindSha1(const Sha1& sha1) const {
  const auto it = std::lower_bound(by_sha1_.begin(), by_sha1_.end(), std::make_pair(sha1, 0u));
  return it != by_sha1_.end() && it->first == sha1 ? &EntryAt(it->second) : nullptr;
}

const DbEntry* Database::FindCrc(std::uint32_t crc) const {
  // For `db show` alone: a scan costs less than keeping a second sorted index.
  for (const DbEntry& e : entries())
    if (e.has_crc && e.crc == crc) return &e;
  return nullptr;
}

const DbEntry* Database::Match(const KeyDigest& key) const {
  if (!key.valid) return nullptr;
  if (key.has_sha1)
    if (const DbEntry* e = FindSha1(key.sha1)) return e;
  if (!key.has_crc) return nullptr;
  for (auto it = std::lower_bound(by_crc_only_.begin(), by_crc_only_.end(),
                                  std::make_pair(key.crc, 0u));
       it != by_crc_only_.end() && it->first == key.crc; ++it) {
    const DbEntry& e = EntryAt(it->second);
    if (!e.has_size || e.size == key.length) return &e;
  }
  return nullptr;
}

NoDatabaseError::NoDatabaseError() : std::runtime_error(kNoDatabaseText) {}

std::vector<fs::path> DefaultDatabasePaths() {
  std::vector<fs::path> paths;
  if (const char* list = std::getenv("KESTREL_DATABASES")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view one = rest.substr(0, colon);
      if (!one.empty()) paths.emplace_back(one);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return paths;
  }
  // Debian's places first; other distributions put MAME's hash folder beside it.
  static const char* const kNestopia[] = {"/usr/share/nestopia/NstDatabase.xml",
                                          "/usr/share/games/nestopia/NstDatabase.xml"};
  static const char* const kMame[] = {"/usr/share/games/mame/hash/nes.hsi",
                                      "/usr/share/mame/hash/nes.hsi"};
  static const char* const kSoftwareList[] = {"/usr/share/games/mame/hash/nes.xml",
                                              "/usr/share/mame/hash/nes.xml"};
  for (const auto& places : {std::span<const char* const>(kNestopia), std::span<const char* const>(kMame),
                             std::span<const char* const>(kSoftwareList)}) {
    for (const char* place : places) {
      std::error_code ec;
      if (fs::is_regular_file(place, ec)) {
        paths.emplace_back(place);
        break;
      }
    }
  }
  return paths;
}

DbSet::DbSet(std::vector<Database> databases) : databases_(std::move(databases)) {
  for (const Database& db : databases_) {
    const int kind = static_cast<int>(db.key_kind());
    sha1_[kind] = sha1_[kind] || db.needs_sha1();
    crc_[kind] = crc_[kind] || db.needs_crc();
    if (db.keys_whole_file()) {
      const int whole = static_cast<int>(KeyKind::WholeFile);
      sha1_[whole] = sha1_[whole] || db.needs_sha1();
      crc_[whole] = crc_[whole] || db.needs_crc();
    }
    MergeCutPlan(cut_plan_, db.cut_plan());
  }
}

DbSet DbSet::Load(const std::vector<fs::path>& given) {
  const std::vector<fs::path> paths = given.empty() ? DefaultDatabasePaths() : given;
  if (paths.empty()) throw NoDatabaseError();
  // Each file parsed on a thread of its own; the first that fails in the list's order
  // is the error, as if they were read one after the other.
  std::vector<std::optional<Database>> loaded(paths.size());
  std::vector<std::exception_ptr> errors(paths.size());
  const auto load = [&](std::size_t i) {
    try {
      loaded[i] = Database::Load(paths[i]);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  if (paths.size() == 1) {
    load(0);
  } else {
    const std::atomic<bool> stop{false};
    WorkerPool(static_cast<unsigned>(std::min<std::size_t>(paths.size(), UsableCores())))
        .Run(paths.size(), load, [] {}, stop);
  }
  std::vector<Database> databases;
  databases.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (errors[i]) std::rethrow_exception(errors[i]);
    databases.push_back(std::move(*loaded[i]));
  }
  return DbSet(std::move(databases));
}

std::string HexOf(const Sha1& sha1) { return LowerHex(sha1); }

std::string HexOf(std::uint32_t crc) { return LowerHex(crc); }

bool ParseSha1(std::string_view text, Sha1& out) {
  if (text.size() != 40) return false;
  for (std::size_t i = 0; i < 20; ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    // A bad digit can come after earlier bytes were written, so `out` has meaning after a true
    // result alone. "9f" makes 9 * 16 + 15 = 159.
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool ParseCrc(std::string_view text, std::uint32_t& out) {
  if (text.size() != 8) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    // Eight digits of 4 bits fill the 32 bits exactly, so the length test above ensures that none
    // is shifted out.
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  out = value;
  return true;
}

}  // namespace kestrel::db
