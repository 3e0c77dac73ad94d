#include "tools/database/chip_match.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "tools/database/sha1_md.h"

namespace kestrel::db {
namespace {

const std::vector<std::vector<std::uint64_t>> kNoLayouts;

bool IsArea(const DbChip& chip, bool chr) { return chip.area == (chr ? "chr" : "prg"); }

}  // namespace

ChipIndex::ChipIndex(const std::vector<DbEntry>& entries) {
  const auto add_layout = [](std::vector<LayoutSet>& all, std::vector<std::uint64_t> sizes) {
    std::uint64_t total = 0;
    for (const std::uint64_t s : sizes) total += s;
    auto it = std::find_if(all.begin(), all.end(), [total](const LayoutSet& l) { return l.total == total; });
    if (it == all.end()) it = all.insert(all.end(), LayoutSet{total, {}});
    if (std::find(it->sizes.begin(), it->sizes.end(), sizes) == it->sizes.end())
      it->sizes.push_back(std::move(sizes));
  };
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const DbEntry& e = entries[i];
    bool first = true;
    std::vector<std::uint64_t> prg, chr;
    for (std::uint32_t c = 0; c < e.chips.size(); ++c) {
      const DbChip& chip = e.chips[c];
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
    if (prg.size() > 1) add_layout(prg_layouts_, std::move(prg));
    if (chr.size() > 1) add_layout(chr_layouts_, std::move(chr));
  }
  std::sort(by_sha1_.begin(), by_sha1_.end());
  std::sort(by_crc_only_.begin(), by_crc_only_.end());
  std::sort(by_crc_.begin(), by_crc_.end());
  std::sort(first_sha1_.begin(), first_sha1_.end());
  std::sort(first_crc_.begin(), first_crc_.end());
  const auto distinct = [](const auto& sorted) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
      n += i == 0 || std::get<0>(sorted[i]) != std::get<0>(sorted[i - 1]);
    return n;
  };
  distinct_ = distinct(by_sha1_) + distinct(by_crc_only_);
}

const std::vector<std::vector<std::uint64_t>>& ChipIndex::Layouts(bool chr, std::uint64_t total) const {
  for (const auto& l : chr ? chr_layouts_ : prg_layouts_)
    if (l.total == total) return l.sizes;
  return kNoLayouts;
}

ChipHit ChipIndex::HitOf(const Database::Entries& entries, std::uint32_t entry, std::uint32_t chip) {
  ChipHit hit;
  hit.entry = &entries[entry];
  if (chip >= hit.entry->chips.size()) return {};  // an entry its index does not describe
  hit.chip = &hit.entry->chips[chip];
  for (std::uint32_t c = 0; c < hit.entry->chips.size(); ++c) {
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
    const ChipHit hit = HitOf(entries, std::get<1>(*it), std::get<2>(*it));
    if (hit.chip && (size == 0 || hit.chip->size == size)) return hit;
  }
  return {};
}

bool ChipIndex::Verify(const DbEntry& e, const ChipKeys& keys) {
  for (const bool chr : {false, true}) {
    const std::vector<ChipDigest>& digests = chr ? keys.chr : keys.prg;
    std::uint64_t at = 0;
    for (const DbChip& chip : e.chips) {
      if (!IsArea(chip, chr)) continue;
      const auto d = std::find_if(digests.begin(), digests.end(), [&](const ChipDigest& x) {
        return x.offset == at && x.size == chip.size;
      });
      if (d == digests.end()) return false;
      if (chip.has_sha1 ? d->sha1 != chip.sha1 : d->crc != chip.crc) return false;
      at += chip.size;
    }
    if (at != (chr ? keys.chr_size : keys.prg_size)) return false;
  }
  return true;
}

const DbEntry* ChipIndex::MatchRom(const Database::Entries& entries, const ChipKeys& keys) const {
  if (!keys.rom || keys.prg_size == 0) return nullptr;
  std::uint32_t best = UINT32_MAX;
  const auto consider = [&](std::uint32_t i) {
    if (i < best && Verify(entries[i], keys)) best = i;
  };
  for (const ChipDigest& d : keys.prg) {
    if (d.offset != 0) continue;
    for (auto it = std::lower_bound(first_sha1_.begin(), first_sha1_.end(), std::make_pair(d.sha1, 0u));
         it != first_sha1_.end() && it->first == d.sha1; ++it)
      consider(it->second);
    for (auto it = std::lower_bound(first_crc_.begin(), first_crc_.end(), std::make_pair(d.crc, 0u));
         it != first_crc_.end() && it->first == d.crc; ++it)
      consider(it->second);
  }
  return best == UINT32_MAX ? nullptr : &entries[best];
}

struct ChipHasher::Stretch {
  EVP_MD_CTX* ctx = nullptr;
  uLong crc = 0;
  std::uint64_t lo = 0, hi = 0;  // in the file
  int area = 0;                  // 0 prg, 1 chr, 2 the whole file
  std::uint64_t offset = 0;      // in the area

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
  used_ = 0;
  keys_ = ChipKeys{};
  active_ = !indexes.empty();
  if (!active_) return;
  const auto add = [this](int area, std::uint64_t lo, std::uint64_t offset, std::uint64_t size) {
    for (std::size_t i = 0; i < used_; ++i) {
      const Stretch& s = *stretches_[i];
      if (s.area == area && s.offset == offset && s.hi - s.lo == size) return;
    }
    if (used_ == stretches_.size()) stretches_.push_back(std::make_unique<Stretch>());
    Stretch& s = *stretches_[used_++];
    s.area = area;
    s.lo = lo + offset;
    s.hi = lo + offset + size;
    s.offset = offset;
    s.crc = crc32_z(0L, Z_NULL, 0);
    if (EVP_DigestInit_ex2(s.ctx, Sha1Md(), nullptr) != 1) throw std::runtime_error("SHA-1 is not available");
  };
  keys_.file = true;
  add(2, 0, 0, file_size);
  if (rom) {
    keys_.rom = true;
    keys_.prg_size = prg_size;
    keys_.chr_size = chr_size;
    const std::uint64_t chr_offset = prg_offset + prg_size;
    if (prg_size > 0) add(0, prg_offset, 0, prg_size);
    if (chr_size > 0) add(1, chr_offset, 0, chr_size);
    for (const ChipIndex* index : indexes) {
      for (const int area : {0, 1}) {
        const std::uint64_t size = area == 0 ? prg_size : chr_size;
        for (const auto& layout : index->Layouts(area == 1, size)) {
          std::uint64_t at = 0;
          for (const std::uint64_t chip : layout) {
            add(area, area == 0 ? prg_offset : chr_offset, at, chip);
            at += chip;
          }
        }
      }
    }
  }
}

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
    d.size = s.hi - s.lo;
    d.crc = static_cast<std::uint32_t>(s.crc);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(s.ctx, d.sha1.data(), &size) != 1 || size != d.sha1.size())
      throw std::runtime_error("SHA-1 failed");
    if (s.area == 2) keys_.whole = d;
    else (s.area == 0 ? keys_.prg : keys_.chr).push_back(d);
  }
  active_ = false;
  return std::move(keys_);
}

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
    if (!hit.chip || hit.chip->size != size) hit = size > 0 ? index->FindCrc(db.entries(), crc, size) : ChipHit{};
    if (hit.chip) return {&db, hit};
  }
  return {};
}

ChipMatch IdentifyChip(std::span<const std::uint8_t> bytes, const std::vector<Database>& databases) {
  Sha1 sha1{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), sha1.data(), &n, Sha1Md(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  const auto crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), bytes.data(), bytes.size()));
  return IdentifyChip(sha1, crc, bytes.size(), databases);
}

}  // namespace kestrel::db
