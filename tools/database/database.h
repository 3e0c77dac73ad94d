#pragma once
// The cartridge databases collectors identify ROMs by: Nestopia's NstDatabase.xml,
// MAME's hash/nes.hsi, Logiqx XML DATs (No-Intro and the like), the NES 2.0 XML
// database (nes20db.xml) and clrmamepro's text DATs. Each is read whole,
// its format found from its root element, and every entry indexed by the SHA-1 and
// CRC32 of the bytes its format hashes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::db {
namespace reader {
struct ReadOut;
}

using Sha1 = std::array<std::uint8_t, 20>;

enum class DbFormat { NstDatabase, MameHash, Logiqx, SoftwareList, Nes20Db, Clrmamepro };

// "NstDatabase", "MAME hash file", "Logiqx DAT", "MAME software list", "NES 2.0 database",
// "clrmamepro DAT".
const char* FormatText(DbFormat format);
// Logiqx and clrmamepro: a DAT's entries are games of ROM files, with nothing of the
// header; their hashes may cover the header (a headered DAT) or not.
bool IsDat(DbFormat format);

// Which bytes of a ROM a format's hashes cover: the PRG then CHR data its header states
// (header and trainer excluded, nothing after the CHR), everything after the 16-byte
// header (trainer and trailing bytes included), or the whole file (a headered DAT's
// entries, tried beside the data after the header).
enum class KeyKind { PrgChr = 0, AfterHeader = 1, WholeFile = 2 };
inline constexpr int kKeyKinds = 3;
KeyKind KeyKindOf(DbFormat format);
// Whether a format is a list of named games a collection should have (a Logiqx DAT),
// not a list of known dumps: verify then says which of its games are missing.
bool ListsGames(DbFormat format);

enum class DbMirroring { Unknown, Horizontal, Vertical };

// What an entry says of the cartridge; -1 where it says nothing. A Logiqx entry says
// nothing at all (`known` false).
struct DbCartridge {
  bool known = false;
  std::int32_t mapper = -1;
  std::int32_t submapper = 0;
  std::uint64_t prg_bytes = 0;
  std::uint64_t chr_bytes = 0;      // CHR ROM
  std::uint64_t chr_ram_bytes = 0;  // CHR RAM, with or without CHR ROM
  bool gives_prg_ram = false;       // the RAM sizes below come from the entry
  std::uint64_t prg_ram_bytes = 0;
  std::uint64_t prg_nvram_bytes = 0;
  bool battery = false;
  DbMirroring mirroring = DbMirroring::Unknown;
  bool four_screen = false;
  std::int32_t timing = -1;        // 0 NTSC, 1 PAL, 3 Dendy
  std::int32_t console_type = -1;  // 0 NES, 1 VS, 2 PlayChoice-10

  bool HasChrRam() const { return chr_ram_bytes + chr_nvram_bytes > 0; }

  // What only the NES 2.0 database gives (`nes2` true): the header it implies is NES 2.0
  // with all of these, the submapper is compared, and bytes 13-15 come from here.
  bool nes2 = false;
  bool trainer = false;
  std::uint64_t chr_nvram_bytes = 0;
  std::int32_t misc_roms = 0;        // byte 14
  std::int32_t extended_console = 0; // byte 13 for console type 3
  std::int32_t vs_ppu = 0;           // byte 13 for console type 1
  std::int32_t vs_hardware = 0;
  std::int32_t expansion = 0;        // byte 15
};

enum class DumpKind { Good, Bad, Overdump };

// One hashed chip of a MAME software list entry: a <rom> row of a <dataarea>.
struct DbChip {
  std::string area;  // "prg", "chr", "dpcm", ...
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool has_sha1 = false;
  bool has_crc = false;
  Sha1 sha1{};
  std::uint32_t crc = 0;
  bool bad = false;  // status="baddump"
};

struct DbEntry {
  std::string title;   // nes.hsi and Logiqx: the game's name; NstDatabase has none
  std::string board;   // NstDatabase: the board type, may be empty
  std::string system;  // NstDatabase: NES-NTSC, NES-PAL, Famicom, VS-Unisystem, ...
  std::string status;  // the database's own word for the dump, empty for none
  DumpKind dump = DumpKind::Good;
  bool has_sha1 = false;
  bool has_crc = false;
  Sha1 sha1{};
  std::uint32_t crc = 0;
  bool has_size = false;  // Logiqx: the size of the hashed bytes
  std::uint64_t size = 0;
  DbCartridge cart;
  // MAME software lists: the slot feature (board stays the pcb feature), year,
  // publisher, and the hashed chips of every area, each area in offset order.
  std::string slot;
  std::string year;
  std::string publisher;
  std::vector<DbChip> chips;
  // DATs: the ROM's file name in its game, and the game's number in file order (the
  // entries of one game share it: a game may list several ROMs).
  std::string rom_name;
  std::uint32_t game = 0;
};

// The NES 2.0 database also hashes the PRG and CHR ROM on their own: a file whose data
// after the header differs from the entry's (a trainer added or missing, bytes after
// the CHR) is found by its PRG and CHR cut at the entry's sizes.
struct DbPartHash {
  bool has_sha1 = false;
  bool has_crc = false;
  Sha1 sha1{};
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};
struct DbCutEntry {
  std::uint32_t entry = 0;  // index into entries()
  DbPartHash prg, chr;      // chr: size 0 for none
};

// The cuts a ROM's keys need: every PRG size an entry has, each with the CHR sizes
// that follow it, sorted and distinct.
inline constexpr std::size_t kMaxCutPrgSizes = 64;
inline constexpr std::size_t kMaxCutChrSizes = 64;
struct CutPlan {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> prg_chr;
  bool empty() const { return prg_chr.empty(); }
};
// The digests of a ROM's data from its PRG offset cut at one (PRG, CHR) size pair.
struct CutDigest {
  std::uint64_t prg_size = 0;
  std::uint64_t chr_size = 0;
  struct Part {
    bool valid = false;
    Sha1 sha1{};
    std::uint32_t crc = 0;
  } prg, chr;
};

// An entry that is not indexed, and why.
struct IgnoredEntry {
  std::uint32_t line = 0;
  std::string reason;
};

// The digest of one key of a ROM, as much of it as was computed.
struct KeyDigest {
  bool valid = false;  // the ROM has these bytes (a short file has no PRG then CHR key)
  bool has_sha1 = false;
  bool has_crc = false;
  Sha1 sha1{};
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
};

// Files larger than this are refused before they are read.
inline constexpr std::uint64_t kMaxDatabaseBytes = 64ull << 20;

struct IndexCacheAccess;  // db_cache.cpp: loads and stores the index below
struct CachedEntries;     // db_cache.cpp: the entries of a cache file, decoded when asked for
class ChipIndex;

class Database {
 public:
  // Reads and indexes the database at `path`, or takes its index from the cache
  // (db_cache.h) when it was made from this very file. Throws IoError naming the file
  // (and the line, for XML and format errors); a file over kMaxDatabaseBytes is not
  // read at all.
  static Database Load(const std::filesystem::path& path);
  // The same for `text` read from `path`.
  static Database Parse(const std::filesystem::path& path, std::string_view text);

  const std::filesystem::path& path() const noexcept { return path_; }
  DbFormat format() const noexcept { return format_; }
  KeyKind key_kind() const noexcept { return KeyKindOf(format_); }
  // The entries in file order. An index from the cache decodes each entry when it is
  // first asked for (by this range or a lookup); an entry keeps its address as long as
  // the Database.
  class Entries {
   public:
    class const_iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = DbEntry;
      using difference_type = std::ptrdiff_t;
      using pointer = const DbEntry*;
      using reference = const DbEntry&;
      const_iterator() = default;
      reference operator*() const { return db_->EntryAt(i_); }
      pointer operator->() const { return &db_->EntryAt(i_); }
      const_iterator& operator++() {
        ++i_;
        return *this;
      }
      const_iterator operator++(int) {
        const_iterator old = *this;
        ++i_;
        return old;
      }
      bool operator==(const const_iterator& o) const { return i_ == o.i_; }

     private:
      friend class Entries;
      const_iterator(const Database* db, std::size_t i) : db_(db), i_(i) {}
      const Database* db_ = nullptr;
      std::size_t i_ = 0;
    };
    std::size_t size() const noexcept { return db_->EntryCount(); }
    bool empty() const noexcept { return size() == 0; }
    const DbEntry& operator[](std::size_t i) const { return db_->EntryAt(i); }
    const_iterator begin() const { return {db_, 0}; }
    const_iterator end() const { return {db_, size()}; }

   private:
    friend class Database;
    explicit Entries(const Database* db) : db_(db) {}
    const Database* db_;
  };
  Entries entries() const noexcept { return Entries(this); }
  // The place in entries() of `e`, one of this database's entries.
  std::size_t IndexOf(const DbEntry& e) const;
  const std::vector<IgnoredEntry>& ignored() const noexcept { return ignored_; }
  std::size_t distinct_hashes() const noexcept { return distinct_; }
  // Digests a ROM's key needs for a lookup: SHA-1 when an entry has one, CRC32 when
  // an entry has no SHA-1.
  bool needs_sha1() const noexcept { return needs_sha1_; }
  bool needs_crc() const noexcept { return needs_crc_; }

  // The entry that decides for a key: the first in file order with its SHA-1, or for
  // entries without a SHA-1, with its CRC32 (and size, where the entry states one).
  const DbEntry* Match(const KeyDigest& key) const;
  // The first entry in file order with this SHA-1 or CRC32.
  const DbEntry* FindSha1(const Sha1& sha1) const;
  const DbEntry* FindCrc(std::uint32_t crc) const;

  // Software lists: their entries by chip (none for other formats), and the chips left
  // out as status="nodump".
  const ChipIndex* chip_index() const noexcept { return chips_.get(); }
  std::size_t nodump_chips() const noexcept { return nodump_chips_; }
  // Whether the whole file is a key too (DATs: headered and headerless alike).
  bool keys_whole_file() const noexcept { return IsDat(format_); }
  // NES 2.0 database: the PRG and CHR entries, the cuts they need, and the first entry in
  // file order whose PRG and CHR equal one of `cuts`.
  const std::vector<DbCutEntry>& cut_entries() const noexcept { return cuts_; }
  // At most kMaxCutPrgSizes PRG sizes, each with at most kMaxCutChrSizes CHR sizes: those
  // most entries have. The entries of the sizes left out are found by <rom> alone.
  const CutPlan& cut_plan() const noexcept { return cut_plan_; }
  std::size_t cuts_over_limit() const noexcept { return cuts_over_limit_; }
  const DbEntry* MatchCut(const std::vector<CutDigest>& cuts) const;

 private:
  friend struct IndexCacheAccess;
  // Parse with `text` as the parser's buffer: it is overwritten, and emptied before the
  // index is built, so the file is in memory once.
  static Database ParseInPlace(const std::filesystem::path& path, std::string& text);
  static Database FromReader(const std::filesystem::path& path, DbFormat format,
                             reader::ReadOut&& out);
  void Index();
  void IndexCuts();
  const DbEntry& EntryAt(std::size_t i) const;
  std::size_t EntryCount() const noexcept;

  std::filesystem::path path_;
  DbFormat format_ = DbFormat::NstDatabase;
  // A parsed file's entries, or none for an index from the cache: EntryAt reaches both.
  std::vector<DbEntry> parsed_entries_;
  std::shared_ptr<const CachedEntries> cached_entries_;
  std::vector<IgnoredEntry> ignored_;
  // (key, entry index) sorted by key, then file order.
  std::vector<std::pair<Sha1, std::uint32_t>> by_sha1_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_crc_only_;  // entries without SHA-1
  std::size_t distinct_ = 0;
  bool needs_sha1_ = false;
  bool needs_crc_ = false;
  std::shared_ptr<const ChipIndex> chips_;
  std::size_t nodump_chips_ = 0;
  std::vector<DbCutEntry> cuts_;
  CutPlan cut_plan_;
  std::size_t cuts_over_limit_ = 0;
};

// No database installed and none given.
class NoDatabaseError : public std::runtime_error {
 public:
  NoDatabaseError();
};
inline constexpr const char* kNoDatabaseText =
    "no database: install nestopia or mame-data, or give --db FILE";

// The installed databases, in this order, where they exist: NstDatabase.xml of the
// nestopia package, then MAME's nes.hsi, then MAME's software list nes.xml. The environment variable KESTREL_DATABASES,
// when set, replaces them (paths separated by ":"; empty for none).
std::vector<std::filesystem::path> DefaultDatabasePaths();

// The databases a command works with, in order: for a ROM the first that knows its
// hash decides.
class DbSet {
 public:
  DbSet() = default;
  explicit DbSet(std::vector<Database> databases);
  // `given` (--db FILE...) replaces the defaults; throws NoDatabaseError when the list
  // is empty either way, IoError when one cannot be read.
  static DbSet Load(const std::vector<std::filesystem::path>& given);

  const std::vector<Database>& databases() const noexcept { return databases_; }
  bool needs_sha1(KeyKind kind) const noexcept { return sha1_[static_cast<int>(kind)]; }
  bool needs_crc(KeyKind kind) const noexcept { return crc_[static_cast<int>(kind)]; }
  // The cuts of every NES 2.0 database, merged.
  const CutPlan& cut_plan() const noexcept { return cut_plan_; }

 private:
  std::vector<Database> databases_;
  bool sha1_[kKeyKinds] = {false, false, false};
  bool crc_[kKeyKinds] = {false, false, false};
  CutPlan cut_plan_;
};

// `a` with the cuts of `b` added.
void MergeCutPlan(CutPlan& a, const CutPlan& b);

// Hex text of a digest (lower case) and the parse of either case.
std::string HexOf(const Sha1& sha1);
std::string HexOf(std::uint32_t crc);
bool ParseSha1(std::string_view text, Sha1& out);
bool ParseCrc(std::string_view text, std::uint32_t& out);

}  // namespace kestrel::db
