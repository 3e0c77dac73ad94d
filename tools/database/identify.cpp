#include "tools/database/identify.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tools/database/sha1_md.h"

namespace kestrel::db {
namespace fs = std::filesystem;
namespace {

// Large enough that a typical ROM is one read; the memory of a reader stays this size.
constexpr std::size_t kKeyBlock = 1 << 20;

}  // namespace

// One hashing run over a byte range of the file: Start sets the range and the digests, Feed takes
// blocks in file order, Finish delivers. While inactive it ignores Feed. The context is reused
// from one ROM to the next.
struct KeyReader::Digester {
  EVP_MD_CTX* ctx = nullptr;
  bool sha1 = false;
  bool crc = false;
  uLong crc_value = 0;
  // The bytes of the file this key covers, [lo, hi).
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool active = false;

  Digester() : ctx(EVP_MD_CTX_new()) {}
  ~Digester() { EVP_MD_CTX_free(ctx); }
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  void Start(const fs::path& path, bool want_sha1, bool want_crc, std::uint64_t from,
             std::uint64_t to) {
    sha1 = want_sha1;
    crc = want_crc;
    lo = from;
    hi = to;
    active = true;
    crc_value = crc32_z(0L, Z_NULL, 0);
    // The constructor doesn't check its allocation, so a null context shows up here, and only if
    // SHA-1 is wanted.
    if (sha1 && (!ctx || EVP_DigestInit_ex2(ctx, Sha1Md(), nullptr) != 1))
      throw IoError(path, "SHA-1 is not available");
  }

  // The part of the block at `offset` that lies in [lo, hi).
  void Feed(const fs::path& path, std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
    // With lo at 528, the block at offset 0 is hashed from data + 528, and the next one, at
    // 1048576, from its first byte. A block wholly outside the range gives from >= to and is
    // skipped, which also keeps to - from from wrapping.
    const std::uint64_t from = std::max(offset, lo);
    const std::uint64_t to = std::min<std::uint64_t>(offset + n, hi);
    if (!active || from >= to) return;
    const std::uint8_t* p = data + (from - offset);
    const std::size_t len = static_cast<std::size_t>(to - from);
    if (crc) crc_value = crc32_z(crc_value, p, len);
    if (sha1 && EVP_DigestUpdate(ctx, p, len) != 1) throw IoError(path, "SHA-1 failed");
  }

  void Finish(const fs::path& path, KeyDigest& out) {
    out = KeyDigest{};
    out.valid = true;
    // This is the width of the range, not a count of bytes fed, so the whole range must have been
    // fed before.
    out.length = hi - lo;
    if (crc) {
      out.has_crc = true;
      out.crc = static_cast<std::uint32_t>(crc_value);
    }
    if (sha1) {
      unsigned int size = 0;
      if (EVP_DigestFinal_ex(ctx, out.sha1.data(), &size) != 1 || size != out.sha1.size())
        throw IoError(path, "SHA-1 failed");
      out.has_sha1 = true;
    }
    active = false;
  }
};

KeyNeeds NeedsOf(const DbSet& set) {
  KeyNeeds needs;
  for (int k = 0; k < kKeyKinds; ++k) {
    needs.sha1[k] = set.needs_sha1(static_cast<KeyKind>(k));
    needs.crc[k] = set.needs_crc(static_cast<KeyKind>(k));
  }
  for (const Database& db : set.databases())
    if (db.chip_index()) needs.chips.push_back(db.chip_index());
  needs.cut = set.cut_plan();
  return needs;
}

KeyNeeds NeedsOf(const Database& db) {
  KeyNeeds needs;
  const int k = static_cast<int>(db.key_kind());
  needs.sha1[k] = db.needs_sha1();
  needs.crc[k] = db.needs_crc();
  if (db.chip_index()) needs.chips.push_back(db.chip_index());
  if (db.keys_whole_file()) {
    const int whole = static_cast<int>(KeyKind::WholeFile);
    needs.sha1[whole] = db.needs_sha1();
    needs.crc[whole] = db.needs_crc();
  }
  needs.cut = db.cut_plan();
  return needs;
}

KeyReader::KeyReader(const KeyNeeds& needs) : needs_(needs) {
  for (auto& d : digesters_) d = std::make_unique<Digester>();
  chip_hasher_ = std::make_unique<ChipHasher>();
}

KeyReader::~KeyReader() = default;

namespace {

constexpr int kPrgChr = static_cast<int>(KeyKind::PrgChr);
constexpr int kAfterHeader = static_cast<int>(KeyKind::AfterHeader);
constexpr int kWholeFile = static_cast<int>(KeyKind::WholeFile);
constexpr int kAllData = kKeyKinds;

}  // namespace

RomKeys KeyReader::Begin(const std::uint8_t* first, std::uint64_t size, const fs::path& name) {
  RomKeys keys;
  keys.size = size;
  std::array<std::uint8_t, kHeaderSize> head{};
  std::copy(first, first + kHeaderSize, head.begin());
  keys.header = DecodeNesHeader(head, size);
  const RomLayout layout = LayoutOf(keys.header);
  const std::uint64_t prg_chr_end = layout.prg_offset + layout.prg_size + layout.chr_size;
  const bool nst = needs_.Any(KeyKind::PrgChr);
  // A file shorter than its header says has no PRG then CHR key.
  const bool prg_chr = nst && NeededFileSize(keys.header) <= size;
  struct Plan {
    bool want;
    std::uint64_t lo, hi;
    bool sha1, crc;
  } plans[kKeys] = {
      {prg_chr, layout.prg_offset, prg_chr_end, needs_.sha1[kPrgChr], needs_.crc[kPrgChr]},
      {needs_.Any(KeyKind::AfterHeader), kHeaderSize, size, needs_.sha1[kAfterHeader],
       needs_.crc[kAfterHeader]},
      {needs_.Any(KeyKind::WholeFile), 0, size, needs_.sha1[kWholeFile], needs_.crc[kWholeFile]},
      {nst && layout.prg_offset < size && !(prg_chr && prg_chr_end == size), layout.prg_offset, size,
       needs_.sha1[kPrgChr], needs_.crc[kPrgChr]},
  };
  // Keys over the same bytes share one digester, with the digests of both.
  for (int k = 0; k < kKeys; ++k) {
    source_[k] = -1;
    digesters_[k]->active = false;
    if (!plans[k].want) continue;
    source_[k] = k;
    for (int j = 0; j < k; ++j) {
      if (source_[j] != j || plans[j].lo != plans[k].lo || plans[j].hi != plans[k].hi) continue;
      source_[k] = j;
      plans[j].sha1 = plans[j].sha1 || plans[k].sha1;
      plans[j].crc = plans[j].crc || plans[k].crc;
      break;
    }
  }
  for (int k = 0; k < kKeys; ++k)
    if (source_[k] == k) digesters_[k]->Start(name, plans[k].sha1, plans[k].crc, plans[k].lo, plans[k].hi);
  chip_hasher_->Start(needs_.chips, size, NeededFileSize(keys.header) <= size, layout.prg_offset,
                      layout.prg_size, layout.chr_size);
  cut_.Start(needs_.cut, layout.prg_offset, size, name);
  return keys;
}

void KeyReader::Feed(std::uint64_t offset, const std::uint8_t* data, std::size_t n,
                     const fs::path& name) {
  for (auto& d : digesters_) d->Feed(name, offset, data, n);
  chip_hasher_->Feed(offset, data, n);
  cut_.Feed(offset, data, n, name);
}

void KeyReader::Finish(RomKeys& keys, const fs::path& name) {
  KeyDigest digests[kKeys];
  for (int k = 0; k < kKeys; ++k)
    if (digesters_[k]->active) digesters_[k]->Finish(name, digests[k]);
  for (int k = 0; k < kKeyKinds; ++k)
    if (source_[k] >= 0) keys.key[k] = digests[source_[k]];
  if (source_[kAllData] >= 0) keys.all_data = digests[source_[kAllData]];
  keys.chips = chip_hasher_->Finish();
  keys.cuts = cut_.Finish();
}

RomKeys KeyReader::OfFile(const fs::path& path, Progress* progress) {
  const InFile in(path);
  const std::uint64_t size = in.Size();
  RequireLength(path, size, kHeaderSize);
  // As large as the ROM up to kKeyBlock: a small ROM's one call zeroes no megabyte.
  const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(size, kKeyBlock));
  if (block_.size() < block) block_.resize(block);
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, block_.size()));
  in.ReadExact(block_.data(), n);
  RomKeys keys = Begin(block_.data(), size, path);
  for (std::uint64_t offset = 0;;) {
    Feed(offset, block_.data(), n, path);
    offset += n;
    if (offset >= size) break;
    if (IsCancelled(progress)) {
      for (auto& d : digesters_) d->active = false;
      chip_hasher_->Stop();
      cut_.Stop();
      return keys;  // every key still invalid
    }
    n = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, block_.size()));
    in.ReadExact(block_.data(), n);
  }
  Finish(keys, path);
  return keys;
}

RomKeys KeyReader::OfBytes(std::span<const std::uint8_t> bytes, const fs::path& name) {
  RequireLength(name, bytes.size(), kHeaderSize);
  RomKeys keys = Begin(bytes.data(), bytes.size(), name);
  Feed(0, bytes.data(), bytes.size(), name);
  Finish(keys, name);
  return keys;
}

// The entry of `db` that decides for the ROM, and which of its keys found it.
const DbEntry* MatchIn(const Database& db, const RomKeys& keys, MatchedBy& by) {
  const DbEntry* entry = nullptr;
  by = MatchedBy::None;
  const auto match = [&](const DbEntry* found, MatchedBy how) {
    if (!entry && found) {
      entry = found;
      by = how;
    }
  };
  // A software list's PRG and CHR are its chips, each area in offset order.
  if (const ChipIndex* chips = db.chip_index()) {
    match(chips->MatchRom(db.entries(), keys.chips), MatchedBy::PrgChr);
    // Sizes that cut the data wrongly: CompareHeader then names them.
    match(chips->MatchSplits(db.entries(), keys.chips), MatchedBy::AllData);
    return entry;
  }
  // A headered DAT's entry covers the header too: the more it covers, the surer.
  if (db.keys_whole_file()) match(db.Match(keys[KeyKind::WholeFile]), MatchedBy::WholeFile);
  match(db.Match(keys[db.key_kind()]),
        db.key_kind() == KeyKind::PrgChr ? MatchedBy::PrgChr : MatchedBy::AfterHeader);
  // Sizes that cut the data wrongly: CompareHeader then names them.
  if (db.key_kind() == KeyKind::PrgChr && !entry) match(db.Match(keys.all_data), MatchedBy::AllData);
  if (!entry && !db.cut_entries().empty()) match(db.MatchCut(keys.cuts), MatchedBy::PrgChrCut);
  return entry;
}

const DbEntry* MatchIn(const Database& db, const RomKeys& keys) {
  MatchedBy by = MatchedBy::None;
  return MatchIn(db, keys, by);
}

namespace {

// Where the deciding entry names no game (NstDatabase's never do; an nes.hsi hash, a
// software list's entry or a DAT's game may lack the name): the first database after
// it that knows the ROM and names it.
void FindTitle(const RomKeys& keys, const DbSet& set, Identification& id) {
  if (!id.entry->title.empty()) return;
  bool after = false;
  for (const Database& db : set.databases()) {
    if (&db == id.db) {
      after = true;
      continue;
    }
    if (!after || db.format() == DbFormat::NstDatabase) continue;
    MatchedBy by = MatchedBy::None;
    const DbEntry* entry = MatchIn(db, keys, by);
    if (!entry || entry->title.empty()) continue;
    id.title_db = &db;
    id.title_entry = entry;
    return;
  }
}

// The NES 2.0 database's <rom> is all the data after the header, trainer included: a
// file found by it holds the trainer its entry says, whatever its header's bit.
bool TrainerFromEntry(const Identification& id) {
  return id.entry && id.entry->cart.nes2 && id.matched_by == MatchedBy::AfterHeader;
}

}  // namespace

Identification Identify(const RomKeys& keys, const DbSet& set) {
  Identification id;
  id.header = keys.header;
  id.file_size = keys.size;
  // Only an iNES header states a size: a chip image's first bytes are its data.
  if (const std::uint64_t stated = NeededFileSize(keys.header);
      stated > keys.size && keys.header.raw.compare(0, 4, "NES\x1A") == 0)
    id.stated_size = stated;
  for (const Database& db : set.databases()) {
    MatchedBy by = MatchedBy::None;
    const DbEntry* entry = MatchIn(db, keys, by);
    if (!entry) continue;
    id.db = &db;
    id.entry = entry;
    id.matched_by = by;
    id.differences = CompareHeader(entry->cart, keys.header);
    if (TrainerFromEntry(id) && keys.header.trainer != entry->cart.trainer)
      id.differences.push_back({"trainer", keys.header.trainer ? "yes" : "no", entry->cart.trainer ? "yes" : "no"});
    if (entry->dump == DumpKind::Bad)
      id.status = RomStatus::BadDump;
    else if (IsDat(db.format()))
      id.status = RomStatus::Ok;
    else if (entry->dump == DumpKind::Overdump)
      id.status = RomStatus::Overdump;
    else
      id.status = id.differences.empty() ? RomStatus::Ok : RomStatus::HeaderDiffers;
    FindTitle(keys, set, id);
    return id;
  }
  // Not a ROM any database knows: perhaps one chip of one.
  if (keys.chips.file) {
    const ChipMatch chip =
        IdentifyChip(keys.chips.whole.sha1, keys.chips.whole.crc, keys.chips.whole.size, set.databases());
    if (chip.db) {
      id.status = RomStatus::Chip;
      id.db = chip.db;
      id.entry = chip.hit.entry;
      id.chip = chip.hit;
    }
  }
  return id;
}

Identification IdentifyFile(const fs::path& path, const DbSet& set) {
  KeyReader reader(NeedsOf(set));
  return Identify(reader.OfFile(path), set);
}

std::string StatusText(const Identification& id) {
  switch (id.status) {
    case RomStatus::BadDump: return "bad dump";
    case RomStatus::Overdump: return "overdump";
    case RomStatus::HeaderDiffers: return "header differs: " + DifferencesText(id.differences);
    case RomStatus::Chip: return ChipText(id.chip) + (id.chip.chip && id.chip.chip->bad ? ", bad dump" : "");
    case RomStatus::Ok: return id.HeaderAgreesWithDat() ? "ok, header agrees with the DAT" : "ok";
    case RomStatus::Unknown: break;
  }
  const std::string shortness = ShortnessText(id);
  return shortness.empty() ? "unknown" : "unknown: " + shortness;
}

std::string ShortnessText(const Identification& id) {
  if (id.stated_size <= id.file_size) return {};
  return "shorter than the header says (" + std::to_string(id.file_size) +
         " bytes, the header needs " + std::to_string(id.stated_size) + ")";
}

const char* MatchedByWord(MatchedBy by) {
  switch (by) {
    case MatchedBy::None: break;
    case MatchedBy::PrgChr: return "prg-chr";
    case MatchedBy::AllData: return "all-data";
    case MatchedBy::AfterHeader: return "after-header";
    case MatchedBy::WholeFile: return "whole-file";
    case MatchedBy::PrgChrCut: return "prg-chr-cut";
  }
  return "";
}

// Falls back step by step: an entry with no board, mapper 4 and system NES-PAL gives "mapper 4,
// NES-PAL"; with neither board nor mapper, only the system is left, which may be empty.
std::string TitleOf(const Database& db, const DbEntry& entry) {
  if (db.format() != DbFormat::NstDatabase) return entry.title;
  std::string first = !entry.board.empty()    ? entry.board
                      : entry.cart.mapper >= 0 ? "mapper " + std::to_string(entry.cart.mapper)
                                               : std::string();
  if (first.empty()) return entry.system;
  return entry.system.empty() ? first : first + ", " + entry.system;
}

std::string TitleText(const Identification& id) {
  if (id.title_entry) return id.title_entry->title;
  return id.db && id.entry ? TitleOf(*id.db, *id.entry) : std::string();
}

std::string SourceOf(const Database& db) { return db.path().filename().string(); }

namespace {

// The data length a header states, read as it will be once written (NES 2.0 when it
// says so, whatever the file's size now).
std::uint64_t StatedLength(const HeaderBytes& header) {
  return NeededFileSize(DecodeNesHeader(header, UINT64_MAX));
}

void PlanFromDb(KeyReader& reader, const fs::path& path, const DbSet& set, FromDbResult& r) {
  const RomKeys keys = reader.OfFile(path);
  r.id = Identify(keys, set);
  r.header.reset();
  if (r.id.entry && !r.id.differences.empty()) {
    NES_class own = r.id.header;
    if (TrainerFromEntry(r.id)) own.trainer = r.id.entry->cart.trainer;
    r.header = ImpliedHeader(r.id.entry->cart, &own);
    if (!r.header && r.id.entry->cart.mapper < 0) throw IoError(path, kNoMapperText);
  }
  if (r.header && StatedLength(*r.header) > keys.size)
    throw IoError(path, "the database's header states more data than the file holds",
                  ShortFileDetail(keys.size, StatedLength(*r.header)));
}

}  // namespace

FromDbResult HeaderFromDb(const fs::path& path, const DbSet& set, bool dry_run) {
  KeyReader reader(NeedsOf(set));
  FromDbResult r;
  PlanFromDb(reader, path, set, r);
  // Ends here for a dry run or when there is nothing to write, before the file is opened for
  // editing.
  if (dry_run || !r.header) return r;
  // Read again under the lock, so the header written is the one for the file as it is.
  const InPlaceFile edit(path);
  // Replaces the first plan entirely. If the file changed in between and no longer calls for a
  // header, nothing is written and the result says so.
  PlanFromDb(reader, path, set, r);
  if (r.header) PatchFile(path, 0, *r.header);
  return r;
}

}  // namespace kestrel::db
