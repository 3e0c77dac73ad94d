#pragma once
// Identifying a ROM: the digests of its keys, the entry that decides, and what its
// status is; writing the header the entry implies.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ines.h"
#include "core/progress.h"
#include "tools/database/chip_match.h"
#include "tools/database/cut_keys.h"
#include "tools/database/database.h"
#include "tools/database/implied_header.h"

namespace kestrel::db {

// The digests the loaded databases key on, per key kind; nothing else is computed.
struct KeyNeeds {
  bool sha1[kKeyKinds] = {false, false, false};
  bool crc[kKeyKinds] = {false, false, false};
  CutPlan cut;  // the NES 2.0 database's PRG and CHR sizes
  bool Any(KeyKind kind) const {
    return sha1[static_cast<int>(kind)] || crc[static_cast<int>(kind)];
  }
  // The loaded software lists: their chip layouts decide what else is hashed.
  std::vector<const ChipIndex*> chips;
};
KeyNeeds NeedsOf(const DbSet& set);
KeyNeeds NeedsOf(const Database& db);

struct RomKeys {
  NES_class header;
  std::uint64_t size = 0;  // of the file or member
  KeyDigest key[kKeyKinds];
  // The PRG then CHR key taken over all the data after the header and trainer, for a
  // header whose sizes cut the data wrongly or state more than the file holds; not
  // computed where it is the PRG then CHR key itself.
  KeyDigest all_data;
  ChipKeys chips;  // for the software lists, when one is loaded
  // The PRG and CHR cut at the NES 2.0 database's sizes, from the PRG offset.
  std::vector<CutDigest> cuts;
  const KeyDigest& operator[](KeyKind kind) const { return key[static_cast<int>(kind)]; }
};

// Computes a ROM's keys in one pass over its bytes, a bounded block at a time; keys
// that cover the same bytes (no trainer, nothing after the CHR) are hashed once. One
// reader per thread: it keeps its block and digest contexts.
class KeyReader {
 public:
  explicit KeyReader(const KeyNeeds& needs);
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // Throws IoError for a file that cannot be read or holds fewer than 16 bytes. A file
  // shorter than its header says has no PRG then CHR key (only `all_data`). `progress`
  // is polled between
  // blocks: once it asks to stop, no key is valid (the ROM is then unknown).
  RomKeys OfFile(const std::filesystem::path& path, Progress* progress = nullptr);
  // The same for bytes in memory (an archive member); `name` is for the error.
  RomKeys OfBytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& name);

 private:
  struct Digester;
  // The keys of kind PrgChr, AfterHeader, WholeFile and the all-data key, in that order.
  static constexpr int kKeys = kKeyKinds + 1;
  RomKeys Begin(const std::uint8_t* first, std::uint64_t size, const std::filesystem::path& name);
  void Feed(std::uint64_t offset, const std::uint8_t* data, std::size_t n,
            const std::filesystem::path& name);
  void Finish(RomKeys& keys, const std::filesystem::path& name);

  KeyNeeds needs_;
  int source_[kKeys] = {-1, -1, -1, -1};  // the digester of each key, -1 for none
  std::vector<std::uint8_t> block_;
  std::unique_ptr<Digester> digesters_[kKeys];
  std::unique_ptr<ChipHasher> chip_hasher_;
  CutHasher cut_;
};

// Chip: the file is one chip of a software list's entry, not a whole ROM.
enum class RomStatus { BadDump, Overdump, HeaderDiffers, Ok, Unknown, Chip };

// Which of a ROM's keys found its entry: its PRG then CHR, all its data after header and
// trainer, the data after the header, the whole file (a headered DAT's entry), or its
// PRG and CHR cut at the entry's sizes (the NES 2.0 database).
enum class MatchedBy { None, PrgChr, AllData, AfterHeader, WholeFile, PrgChrCut };
// "prg-chr", "all-data", "after-header", "whole-file", "prg-chr-cut"; "" for None.
const char* MatchedByWord(MatchedBy by);

struct Identification {
  RomStatus status = RomStatus::Unknown;
  const Database* db = nullptr;   // the first database that knows the ROM
  const DbEntry* entry = nullptr;  // its deciding entry
  std::vector<HeaderDifference> differences;  // also for bad dumps and overdumps
  NES_class header;                // the ROM's own
  std::uint64_t file_size = 0;
  std::uint64_t stated_size = 0;  // the file size the header states, when more than it has
  // Where the deciding entry names no game (NstDatabase's, or one without a name): the
  // first later database that knows the same ROM and names it.
  const Database* title_db = nullptr;
  const DbEntry* title_entry = nullptr;
  ChipHit chip;  // status Chip: which chip of `entry` the file is
  MatchedBy matched_by = MatchedBy::None;
  // A DAT's entry that hashes the header too matched the whole file: the header is the
  // DAT's. Not for a file without the iNES signature: a headerless file is matched whole
  // by a headerless DAT, and has no header to agree.
  bool HeaderAgreesWithDat() const {
    return matched_by == MatchedBy::WholeFile && header.raw.compare(0, 4, "NES\x1A") == 0;
  }
};

// "shorter than the header says (N bytes, the header needs M)", or empty.
std::string ShortnessText(const Identification& id);

// The first database of `set` that knows the ROM decides; NstDatabase by the PRG then
// CHR key, or where that is not known (or the file is short), by the all-data key; a
// software list by its chips, as the header cuts the data or else as its entries of
// that length do (all-data); a
// DAT by the whole file, then the data after the header; the NES 2.0 database by the
// data after the header, then the PRG and CHR cut at its sizes (found by the data after
// the header, a file holds the trainer its entry says: `trainer no -> yes` where its
// header's bit says otherwise). Its status, the first that
// holds: bad dump, overdump, header differs, ok. A DAT match is a bad dump
// (status="baddump") or ok: a DAT says nothing of the header.
Identification Identify(const RomKeys& keys, const DbSet& set);
// The entry of `db` that decides for the ROM, or null: the lookup Identify makes in
// each database; `by` says which of the ROM's keys found it.
const DbEntry* MatchIn(const Database& db, const RomKeys& keys, MatchedBy& by);
const DbEntry* MatchIn(const Database& db, const RomKeys& keys);
Identification IdentifyFile(const std::filesystem::path& path, const DbSet& set);

// "bad dump", "overdump", "header differs: mapper 1 -> 2, ...", "ok", "unknown"
// ("unknown: shorter than the header says (...)" for a short file); "ok, header agrees
// with the DAT" for a headered DAT's whole-file match; for a chip image
// "chip prg 1 of 1 "NAME" of TITLE" (", bad dump" after it for a bad one).
std::string StatusText(const Identification& id);
// The database's name for the game; NstDatabase has none, so there the board type and
// system ("NES-TLROM, NES-PAL"), or "mapper N, SYSTEM" without a board type.
std::string TitleOf(const Database& db, const DbEntry& entry);
// The title a match shows: the name from `title_entry` where the deciding database
// names no game, else TitleOf the deciding entry; empty for an unknown ROM.
std::string TitleText(const Identification& id);
// The database file's name.
std::string SourceOf(const Database& db);

struct FromDbResult {
  Identification id;
  std::optional<HeaderBytes> header;  // the header written (or, dry, to be written)
};

// Identifies the ROM at `path` and, unless `dry_run`, writes the header its entry
// implies over its first 16 bytes in place (locked from the read to the write). Only a
// ROM whose header differs is written; an unknown one is left alone. A header stating
// more data than the file holds, or an entry without a mapper, is refused (IoError) and
// nothing is written.
FromDbResult HeaderFromDb(const std::filesystem::path& path, const DbSet& set, bool dry_run);

}  // namespace kestrel::db
