#pragma once
// ROMs and single chip images against the chips of a MAME software list. A ROM matches
// an entry when its PRG is the entry's hashed prg chips one after the other in offset
// order and its CHR those of chr; a chip image matches by its own hash.
//
// SHA-1s of chips cannot be joined into the SHA-1 of their concatenation, so the ROM's
// PRG and CHR are hashed whole and, in the same pass, at the chip cuts of every
// multi-chip layout the list holds for that length (a handful: most areas are one chip).
// An entry is found by its first chip's hash and then checked chip by chip.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "tools/database/database.h"

namespace kestrel::db {

// The digest of a stretch of a ROM's PRG or CHR (or of a whole chip image).
struct ChipDigest {
  std::uint64_t offset = 0;  // in the area
  std::uint64_t size = 0;
  Sha1 sha1{};
  std::uint32_t crc = 0;
};

// The data after header and trainer cut at other PRG and CHR sizes than the header's.
struct ChipSplit {
  std::uint64_t prg_size = 0;
  std::uint64_t chr_size = 0;
  std::vector<ChipDigest> prg, chr;  // as in ChipKeys
};

// What one pass over a file computes for the software lists.
struct ChipKeys {
  bool rom = false;  // the file holds the PRG and CHR its header states
  std::uint64_t prg_size = 0;
  std::uint64_t chr_size = 0;
  std::vector<ChipDigest> prg;  // the whole PRG first, then the cuts
  std::vector<ChipDigest> chr;
  // For a header whose sizes cut the data wrongly (or state more than the file holds):
  // all the data after header and trainer, cut as the list's entries of that length
  // are; none where the header's cut is one of those.
  std::vector<ChipSplit> splits;
  bool file = false;
  ChipDigest whole;  // the whole file, as a chip image
};

// One chip of one entry.
struct ChipHit {
  const DbEntry* entry = nullptr;
  const DbChip* chip = nullptr;
  int number = 0;  // 1-based among its area's chips
  int count = 0;
};

// Built from a software list's entries and used with the same entries (it keeps
// indexes into them, never pointers, so the Database that holds both can move). The
// index cache stores it whole.
class ChipIndex {
 public:
  explicit ChipIndex(const std::vector<DbEntry>& entries);

  // The chip sizes of each multi-chip prg (or chr) area whose chips add up to `total`.
  const std::vector<std::vector<std::uint64_t>>& Layouts(bool chr, std::uint64_t total) const;
  // The PRG sizes of the entries whose PRG and CHR chips add up to `total` (at most
  // kMaxSplits: those most entries have).
  const std::vector<std::uint64_t>& Splits(std::uint64_t total) const;
  static constexpr std::size_t kMaxSplits = 8;
  // More multi-chip layouts of one length than a ROM is hashed at: those most entries
  // have are kept.
  static constexpr std::size_t kMaxLayouts = 32;
  // The first entry in file order whose PRG and CHR chips are the ROM's as its header
  // cuts them; MatchSplits the same for the other cuts of its data (`splits`).
  const DbEntry* MatchRom(const Database::Entries& entries, const ChipKeys& keys) const;
  const DbEntry* MatchSplits(const Database::Entries& entries, const ChipKeys& keys) const;
  // The first chip in file order with this SHA-1 (or, for a chip without one, this
  // CRC32 and size); chips of one hash are found by either of its digests.
  ChipHit FindSha1(const Database::Entries& entries, const Sha1& sha1) const;
  ChipHit FindCrc(const Database::Entries& entries, std::uint32_t crc,
                  std::uint64_t size) const;  // size 0: any
  std::size_t chips() const noexcept { return by_sha1_.size() + by_crc_only_.size(); }
  std::size_t distinct_hashes() const noexcept { return distinct_; }

 private:
  friend struct IndexCacheAccess;
  ChipIndex() = default;
  struct LayoutSet {
    std::uint64_t total = 0;
    std::vector<std::vector<std::uint64_t>> sizes;
  };
  struct SplitSet {
    std::uint64_t total = 0;
    std::vector<std::uint64_t> prg_sizes;
  };
  static ChipHit HitOf(const Database::Entries& entries, std::uint32_t entry, std::uint32_t chip);
  static bool Verify(const DbEntry& e, const ChipSplit& split);
  std::uint32_t Match(const Database::Entries& entries, const ChipSplit& split) const;

  // (digest, entry, chip) of every chip, sorted by digest then file order.
  std::vector<std::tuple<Sha1, std::uint32_t, std::uint32_t>> by_sha1_;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> by_crc_only_;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> by_crc_;  // all, for db show
  // (first prg chip's SHA-1 or CRC32, entry).
  std::vector<std::pair<Sha1, std::uint32_t>> first_sha1_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> first_crc_;
  std::vector<LayoutSet> prg_layouts_, chr_layouts_;  // multi-chip only
  std::vector<SplitSet> splits_;                      // by total, sorted
  std::size_t distinct_ = 0;
};

// Hashes the stretches ChipKeys holds while the caller feeds the file block by block;
// memory is one digest context per stretch, whatever the file's size.
class ChipHasher {
 public:
  ChipHasher();
  ~ChipHasher();
  ChipHasher(const ChipHasher&) = delete;
  ChipHasher& operator=(const ChipHasher&) = delete;

  // `rom` false: only the whole file (a file shorter than its header says).
  void Start(const std::vector<const ChipIndex*>& indexes, std::uint64_t file_size, bool rom,
             std::uint64_t prg_offset, std::uint64_t prg_size, std::uint64_t chr_size);
  void Feed(std::uint64_t offset, const std::uint8_t* data, std::size_t n);
  ChipKeys Finish();
  void Stop();

 private:
  struct Stretch;
  std::vector<std::unique_ptr<Stretch>> stretches_;
  std::size_t used_ = 0;
  ChipKeys keys_;
  bool active_ = false;
};

// The chips of `hit`'s area: "chip prg 1 of 1 "pal-sm-0 prg" of TITLE".
std::string ChipText(const ChipHit& hit);

// Which chip of which game a chip image is, from its bytes: the first software list
// of `databases` (in order) that holds a chip of this SHA-1 (or CRC32 and size).
struct ChipMatch {
  const Database* db = nullptr;
  ChipHit hit;
};
ChipMatch IdentifyChip(std::span<const std::uint8_t> bytes, const std::vector<Database>& databases);
ChipMatch IdentifyChip(const Sha1& sha1, std::uint32_t crc, std::uint64_t size,
                       const std::vector<Database>& databases);

}  // namespace kestrel::db
