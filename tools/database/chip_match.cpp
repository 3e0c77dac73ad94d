/*
 * Finds which software list entry a ROM or a chip image belongs to, by the hashes of its chips. A
 * ChipIndex is built from a list's entries and knows the chip lengths in use; ChipHasher::Start
 * asks it for them to choose the stretches to hash, Feed runs the file through these, and Finish
 * hands out ChipKeys. MatchRom and MatchSplits then take entries whose first prg chip has a
 * fitting hash and check them chip by chip. The index holds positions and not pointers, so its
 * lookups need the same entries in the same order. IdentifyChip goes without the hasher and looks
 * one chip up in each list in turn.
 */
#include "tools/database/chip_match.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "tools/database/sha1_md.h"

namespace kestrel::db {
namespace {

const std::vector<std::vector<std::uint64_t>> kNoLayouts;

bool IsArea(const DbChip& chip, bool chr) { return chip.area == (chr ? "chr" : "prg"); }

// The keys of `counted` (key -> entries), the `cap` most entries have first kept, in
// key order.
template <typename Key>
std::vector<Key> MostUsed(const std::map<Key, std::size_t>& counted, std::size_t cap) {
  // Points at the map's own keys, which stay put while it is unchanged, so long layouts are not
  // copied for the sorting.
  std::vector<std::pair<std::size_t, const Key*>> order;
  for (const auto& [key, n] : counted) order.emplace_back(n, &key);
  // Stable, so keys with equal counts stay in key order and the cut is the same on every run: with
  // counts A 1, B 3, C 1 and a cap of 2, B and A are kept and returned as A, B.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (order.size() > cap) order.resize(cap);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return *a.second < *b.second; });
  std::vector<Key> kept;
  for (const auto& [n, key] : order) kept.push_back(*key);
  return kept;
}

}  // namespace

ChipIndex::ChipIndex(const std::vector<DbEntry>& entries) {
  // Counted first, then bounded: a list may hold any number of layouts of one length.
  std::map<std::uint64_t, std::map<std::vector<std::uint64_t>, std::size_t>> layouts[2];
  std::map<std::uint64_t, std::map<std::uint64_t, std::size_t>> splits;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const DbEntry& e = entries[i];
    bool first = true;
    std::vector<std::uint64_t> prg, chr;
    for (std::uint32_t c = 0; c < e.chips.size(); ++c) {
      const DbChip& chip = e.chips[c];
      // A chip goes into one of these two at most, so chips() can add their sizes without counting
      // a chip twice.
      if (chip.has_sha1) by_sha1_.emplace_back(chip.sha1, i, c);
      else if (chip.has_crc) by_crc_only_.emplace_back(chip.crc, i, c);
      if (chip.has_crc) by_crc_.emplace_back(chip.crc, i, c);
      if (IsArea(chip, false)) {
        prg.push_back(chip.size);
        if (first) {
          if (chip.has_sha1) first_sha1_.emplace_back(chip.sha1, i);
          else first_crc_.emplace_back(chip.crc, i);
          first = false;
        }
      }
      if (IsArea(chip, true)) chr.push_back(chip.size);
    }
    std::uint64_t prg_total = 0, chr_total = 0;
    for (const std::uint64_t size : prg) prg_total += size;
    for (const std::uint64_t size : chr) chr_total += size;
    // An entry with 32768 bytes of prg and 8192 of chr counts under splits[40960][32768].
    if (prg_total > 0) ++splits[prg_total + chr_total][prg_total];
    // An area of one chip needs no layout, as the hash of the whole area is that chip's hash.
    if (prg.size() > 1) ++layouts[0][prg_total][std::move(prg)];
    if (chr.size() > 1) ++layouts[1][chr_total][std::move(chr)];
  }
  // The maps run in rising order of total, which leaves these vectors sorted as the binary
  // searches in Layouts and Splits need.
  for (const int area : {0, 1})
    for (const auto& [total, counted] : layouts[area])
      (area == 0 ? prg_layouts_ : chr_layouts_).push_back({total, MostUsed(counted, kMaxLayouts)});
  for (const auto& [total, counted] : splits) splits_.push_back({total, MostUsed(counted, kMaxSplits)});
  // Equal digests end up in order of entry and chip, so a search for (digest, 0, 0) lands on the
  // first chip in file order.
  std::sort(by_sha1_.begin(), by_sha1_.end());
  std::sort(by_crc_only_.begin(), by_crc_only_.end());
  std::sort(by_crc_.begin(), by_crc_.end());
  std::sort(first_sha1_.begin(), first_sha1_.end());
  std::sort(first_crc_.begin(), first_crc_.end());
  // Counts the changes of digest in a sorted index, so a chip that several entries share counts
  // once.
  const auto distinct = [](const auto& sorted) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
      n += i == 0 || std::get<0>(sorted[i]) != std::get<0>(sorted[i - 1]);
    return n;
  };
  distinct_ = distinct(by_sha1_) + distinct(by_crc_only_);
}

const std::vector<std::vector<std::uint64_t>>& ChipIndex::Layouts(bool chr, std::uint64_t total) const {
  const std::vector<LayoutSet>& all = chr ? chr_layouts_ : prg_layouts_;
  const auto it = std::lower_bound(all.begin(), all.end(), total,
                                   [](const LayoutSet& l, std::uint64_t t) { return l.total < t; });
  return it != all.end() && it->total == total ? it->sizes : kNoLayouts;
}

const std::vector<std::uint64_t>& ChipIndex::Splits(std::uint64_t total) const {
  static const std::vector<std::uint64_t> kNone;
  const auto it = std::lower_bound(splits_.begin(), splits_.end(), total,
                                   [](const SplitSet& s, std::uint64_t t) { return s.total < t; });
  return it != splits_.end() && it->total == total ? it->prg_sizes : kNone;
}

ChipHit ChipIndex::HitOf(const Database::Entries& entries, std::uint32_t entry, std::uint32_t chip) {
  ChipHit hit;
  hit.entry = &entries[entry];
  if (chip >= hit.entry->chips.size()) return {};  // an entry its index does not describe
  hit.chip = &hit.entry->chips[chip];
  for (std::uint32_t c = 0; c < hit.entry->chips.size(); ++c) {
    // Only chips of the same area are counted. With areas prg, chr, prg, chip 2 becomes number 2
    // of 2 and chip 0 number 1 of 2.
    if (hit.entry->chips[c].area != hit.chip->area) continue;
    ++hit.count;
    if (c <= chip) hit.number = hit.count;
  }
  return hit;
}

ChipHit ChipIndex::FindSha1(const Database::Entries& entries, const Sha1& sha1) const {
  const auto it = std::lower_bound(by_sha1_.begin(), by_sha1_.end(), std::make_tuple(sha1, 0u, 0u));
  if (it == by_sha1_.end() || std::get<0>(*it) != sha1) return {};
  return HitOf(entries, std::get<1>(*it), std::get<2>(*it));
}

ChipHit ChipIndex::FindCrc(const Database::Entries& entries, std::uint32_t crc,
                           std::uint64_t size) const {
  // Any chip of the CRC32 for `db show` (size 0); for a chip image only those the
  // SHA-1 could not find.
  const auto& index = size == 0 ? by_crc_ : by_crc_only_;
  for (auto it = std::lower_bound(index.begin(), index.end(), std::make_tuple(crc, 0u, 0u));
       it != index.end() && std::get<0>(*it) == crc; ++it) {
    // Chips of the same CRC32 but another size are passed over and the search goes on. HitOf may
    // also return an empty hit, hence the test of `chip`.
    const ChipHit hit = HitOf(entries, std::get<1>(*it), std::get<2>(*it));
    if (hit.chip && (size == 0 || hit.chip->size == size)) return hit;
  }
  return {};
}

// Lays the entry's chips end to end in each area and wants a digest at exactly that offset and
// size for each. Two prg chips of 16384 need digests at 0 and 16384.
bool ChipIndex::Verify(const DbEntry& e, const ChipSplit& split) {
  for (const bool chr : {false, true}) {
    const std::vector<ChipDigest>& digests = chr ? split.chr : split.prg;
    std::uint64_t at = 0;
    for (const DbChip& chip : e.chips) {
      if (!IsArea(chip, chr)) continue;
      const auto d = std::find_if(digests.begin(), digests.end(), [&](const ChipDigest& x) {
        return x.offset == at && x.size == chip.size;
      });
      if (d == digests.end()) return false;
      // The CRC32 decides only for a chip that has no SHA-1.
      if (chip.has_sha1 ? d->sha1 != chip.sha1 : d->crc != chip.crc) return false;
      at += chip.size;
    }
    // The chips must fill the area: an entry that matches just the start of a longer PRG is
    // refused, and one without chr chips fits only a ROM without CHR.
    if (at != (chr ? split.chr_size : split.prg_size)) return false;
  }
  return true;
}

std::uint32_t ChipIndex::Match(const Database::Entries& entries, const ChipSplit& split) const {
  std::uint32_t best = UINT32_MAX;
  if (split.prg_size == 0) return best;
  const auto consider = [&](std::uint32_t i) {
    // The lowest entry wins whatever order the candidates come in, and one that could not win is
    // not verified.
    if (i < best && Verify(entries[i], split)) best = i;
  };
  // Several digests can start at 0, the whole PRG and the first chip of each layout, and each may
  // be an entry's first chip.
  for (const ChipDigest& d : split.prg) {
    if (d.offset != 0) continue;
    for (auto it = std::lower_bound(first_sha1_.begin(), first_sha1_.end(), std::make_pair(d.sha1, 0u));
         it != first_sha1_.end() && it->first == d.sha1; ++it)
      consider(it->second);
    for (auto it = std::lower_bound(first_crc_.begin(), first_crc_.end(), std::make_pair(d.crc, 0u));
         it != first_crc_.end() && it->first == d.crc; ++it)
      consider(it->second);
  }
  return best;
}

const DbEntry* ChipIndex::MatchRom(const Database::Entries& entries, const ChipKeys& keys) const {
  if (!keys.rom) return nullptr;
  const std::uint32_t best = Match(entries, {keys.prg_size, keys.chr_size, keys.prg, keys.chr});
  return best == UINT32_MAX ? nullptr : &entries[best];
}

const DbEntry* ChipIndex::MatchSplits(const Database::Entries& entries, const ChipKeys& keys) const {
  std::uint32_t best = UINT32_MAX;
  // The lowest entry over all the cuts, so the order of `splits` does not matter.
  for (const ChipSplit& split : keys.splits) best = std::min(best, Match(entries, split));
  return best == UINT32_MAX ? nullptr : &entries[best];
}

// A running SHA-1 and CRC32 over the file's bytes from `lo` up to, not including, `hi`. It owns
// its digest context, so a copy would free that twice.
struct ChipHasher::Stretch {
  EVP_MD_CTX* ctx = nullptr;
  uLong crc = 0;
  std::uint64_t lo = 0, hi = 0;  // in the file
  int area = 0;                  // 0 prg, 1 chr, 2 the whole file
  std::uint64_t offset = 0;      // in the area
  std::size_t split = 0;         // 0 the header's cut, k the k-th of ChipKeys::splits

  Stretch() : ctx(EVP_MD_CTX_new()) {
    if (!ctx) throw std::bad_alloc();
  }
  ~Stretch() { EVP_MD_CTX_free(ctx); }
  Stretch(const Stretch&) = delete;
  Stretch& operator=(const Stretch&) = delete;
};

ChipHasher::ChipHasher() = default;
ChipHasher::~ChipHasher() = default;

void ChipHasher::Start(const std::vector<const ChipIndex*>& indexes, std::uint64_t file_size, bool rom,
                       std::uint64_t prg_offset, std::uint64_t prg_size, std::uint64_t chr_size) {
  // Only the count is reset: the stretches and their contexts stay allocated and serve the next
  // file.
  used_ = 0;
  keys_ = ChipKeys{};
  active_ = !indexes.empty();
  if (!active_) return;
  const auto add = [this](std::size_t split, int area, std::uint64_t lo, std::uint64_t offset,
                          std::uint64_t size) {
    // Layouts often share chips: 131072+131072 and 131072+65536+65536 both begin with the same
    // stretch, which is hashed once. The split is compared too, because each split collects
    // digests of its own.
    for (std::size_t i = 0; i < used_; ++i) {
      const Stretch& s = *stretches_[i];
      if (s.split == split && s.area == area && s.offset == offset && s.hi - s.lo == size) return;
    }
    if (used_ == stretches_.size()) stretches_.push_back(std::make_unique<Stretch>());
    Stretch& s = *stretches_[used_++];
    s.split = split;
    s.area = area;
    s.lo = lo + offset;
    s.hi = lo + offset + size;
    s.offset = offset;
    s.crc = crc32_z(0L, Z_NULL, 0);
    // Also resets a context that an earlier file has used.
    if (EVP_DigestInit_ex2(s.ctx, Sha1Md(), nullptr) != 1) throw std::runtime_error("SHA-1 is not available");
  };
  // The PRG at `prg_offset` and the CHR after it, whole and at the chip cuts of the
  // lists' layouts of those lengths.
  const auto add_cut = [&](std::size_t split, std::uint64_t prg, std::uint64_t chr) {
    const std::uint64_t chr_offset = prg_offset + prg;
    // The whole area is added before its cuts, and Finish keeps this order, so it comes first in
    // ChipKeys.
    if (prg > 0) add(split, 0, prg_offset, 0, prg);
    if (chr > 0) add(split, 1, chr_offset, 0, chr);
    for (const ChipIndex* index : indexes) {
      for (const int area : {0, 1}) {
        const std::uint64_t size = area == 0 ? prg : chr;
        for (const auto& layout : index->Layouts(area == 1, size)) {
          std::uint64_t at = 0;
          for (const std::uint64_t chip : layout) {
            add(split, area, area == 0 ? prg_offset : chr_offset, at, chip);
            at += chip;
          }
        }
      }
    }
  };
  keys_.file = true;
  add(0, 2, 0, 0, file_size);
  if (rom) {
    keys_.rom = true;
    keys_.prg_size = prg_size;
    keys_.chr_size = chr_size;
    add_cut(0, prg_size, chr_size);
  }
  // All the data after header and trainer, cut as the entries of that length are where
  // the header cuts it otherwise (as NstDatabase's all-data key finds a header with
  // wrong sizes). Not where the header's own cut is one of them: a ROM as the lists
  // know it is hashed once, not once for every cut of its length.
  if (prg_offset >= file_size) return;
  const std::uint64_t data = file_size - prg_offset;
  const auto lists_own_cut = [&](const ChipIndex* index) {
    const std::vector<std::uint64_t>& prgs = index->Splits(data);
    return std::find(prgs.begin(), prgs.end(), prg_size) != prgs.end();
  };
  // With 40960 bytes of data, a header of 32768 and 8192 is listed if some list has that cut, and
  // no other is hashed. A header of 16384 and 8192 does not use up the data, so the lists' cuts
  // are tried.
  const bool listed =
      rom && chr_size == data - prg_size && std::any_of(indexes.begin(), indexes.end(), lists_own_cut);
  if (listed) return;
  for (const ChipIndex* index : indexes) {
    for (const std::uint64_t prg : index->Splits(data)) {
      // The bound holds for all the lists together, and earlier lists fill it first.
      if (keys_.splits.size() == ChipIndex::kMaxSplits) return;
      const bool known = std::any_of(keys_.splits.begin(), keys_.splits.end(),
                                     [prg](const ChipSplit& s) { return s.prg_size == prg; });
      if (known) continue;
      keys_.splits.push_back({prg, data - prg, {}, {}});
      // The size after the push is the new split's number from 1 on, as 0 stands for the header's
      // cut.
      add_cut(keys_.splits.size(), prg, data - prg);
    }
  }
}

// Blocks must come in file order and without gaps, since each digest runs on from the last block.
// Each stretch takes only its overlap: a block of 4096 bytes at 4096 gives a stretch from 6000 to
// 9000 the 2192 bytes from data + 1904 on.
void ChipHasher::Feed(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  if (!active_) return;
  for (std::size_t i = 0; i < used_; ++i) {
    Stretch& s = *stretches_[i];
    const std::uint64_t from = std::max(offset, s.lo);
    const std::uint64_t to = std::min<std::uint64_t>(offset + n, s.hi);
    if (from >= to) continue;
    const std::uint8_t* p = data + (from - offset);
    const std::size_t len = static_cast<std::size_t>(to - from);
    s.crc = crc32_z(s.crc, p, len);
    if (EVP_DigestUpdate(s.ctx, p, len) != 1) throw std::runtime_error("SHA-1 failed");
  }
}

ChipKeys ChipHasher::Finish() {
  if (!active_) return {};
  for (std::size_t i = 0; i < used_; ++i) {
    Stretch& s = *stretches_[i];
    ChipDigest d;
    d.offset = s.offset;
    // The size planned in Start, not a count of the bytes fed.
    d.size = s.hi - s.lo;
    d.crc = static_cast<std::uint32_t>(s.crc);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(s.ctx, d.sha1.data(), &size) != 1 || size != d.sha1.size())
      throw std::runtime_error("SHA-1 failed");
    if (s.area == 2) {
      keys_.whole = d;
      continue;
    }
    // Undoes the numbering of Start: split k is element k - 1, and 0 goes to the lists of the
    // header's cut.
    ChipSplit* split = s.split == 0 ? nullptr : &keys_.splits[s.split - 1];
    if (s.area == 0) (split ? split->prg : keys_.prg).push_back(d);
    else (split ? split->chr : keys_.chr).push_back(d);
  }
  // The digests are used up: until the next Start, Feed does nothing and Finish returns empty
  // keys.
  active_ = false;
  return std::move(keys_);
}

// Gives a file up midway. Half-fed contexts can stay as they are, because Start sets up each one
// again before use.
void ChipHasher::Stop() {
  active_ = false;
  keys_ = ChipKeys{};
}

std::string ChipText(const ChipHit& hit) {
  if (!hit.entry || !hit.chip) return {};
  std::string text = "chip " + hit.chip->area + " " + std::to_string(hit.number) + " of " +
                     std::to_string(hit.count);
  if (!hit.chip->name.empty()) text += " \"" + hit.chip->name + "\"";
  return text + " of " + hit.entry->title;
}

ChipMatch IdentifyChip(const Sha1& sha1, std::uint32_t crc, std::uint64_t size,
                       const std::vector<Database>& databases) {
  for (const Database& db : databases) {
    const ChipIndex* index = db.chip_index();
    if (!index) continue;
    ChipHit hit = index->FindSha1(db.entries(), sha1);
    // Without a SHA-1 hit of the right size, the chips known by CRC32 alone are tried. An empty
    // image must not get there, as FindCrc takes size 0 to mean any size.
    if (!hit.chip || hit.chip->size != size) hit = size > 0 ? index->FindCrc(db.entries(), crc, size) : ChipHit{};
    // `db` points into the caller's vector, which must outlive the result.
    if (hit.chip) return {&db, hit};
  }
  return {};
}

ChipMatch IdentifyChip(std::span<const std::uint8_t> bytes, const std::vector<Database>& databases) {
  Sha1 sha1{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), sha1.data(), &n, Sha1Md(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  // crc32_z takes the length as a size_t, so a large image needs no splitting into blocks.
  const auto crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), bytes.data(), bytes.size()));
  return IdentifyChip(sha1, crc, bytes.size(), databases);
}

}  // namespace kestrel::db
