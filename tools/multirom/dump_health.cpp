/*
 * Reduces a dump to a hash, a first word and the AND and OR of all bytes for each 8 KB block, then
 * judges the dump from those tables. Feed fills the tables, and Finish refuses to run until the
 * count of fed blocks is complete. It looks for the smallest repeat first, because the stuck bits
 * and blank stretches are then taken from one period only. The bytes are read again only where
 * matching facts suggest a repeat. ScanDump runs these steps in order for a dump in memory, and
 * HealthLines turns the result into text.
 */
#include "tools/multirom/dump_health.h"

#include <xxhash.h>
#if defined(__x86_64__)
// The library's runtime pick of AVX2 or AVX-512, four times the SSE2 default here;
// the hash values are the same.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/file_io.h"
#include "tools/multirom/analyser.h"

namespace kestrel {

DumpReader SpanReader(std::span<const std::uint8_t> dump) {
  // The span is captured by value but the bytes are not, and scratch stays untouched.
  return [dump](std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>&) {
    return dump.subspan(static_cast<std::size_t>(offset), length);
  };
}

DumpReader FileReader(const InFile& file) {
  return [&file](std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& scratch) {
    // The returned view points into scratch, so a second read with the same buffer invalidates it;
    // BytesRepeat keeps two buffers for this reason.
    scratch.resize(length);
    file.ReadAt(offset, scratch.data(), length);
    return std::span<const std::uint8_t>(scratch.data(), length);
  };
}

std::uint64_t BlockHash(std::span<const std::uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

namespace {

struct BlockFacts {
  std::uint64_t hash = 0;
  std::uint64_t head = 0;
  std::uint8_t ands = 0xFF;
  std::uint8_t ors = 0;
};

BlockFacts FactsOf(std::span<const std::uint8_t> bytes, BlockHashFunction hash) {
  BlockFacts facts;
  facts.hash = hash(bytes);
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  // A block shorter than eight bytes fills only part of the word, and the rest stays zero.
  std::memcpy(&facts.head, p, std::min<std::size_t>(n, sizeof facts.head));
  // Four independent words a step, which the compiler turns into vector registers.
  std::uint64_t a[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  std::uint64_t o[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  // i never passes n, so the unsigned n - i cannot wrap; at most 31 bytes are left for the tail
  // loop.
  for (; n - i >= 32; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, p + i, sizeof w);
    for (int k = 0; k < 4; ++k) {
      a[k] &= w[k];
      o[k] |= w[k];
    }
  }
  std::uint64_t all = a[0] & a[1] & a[2] & a[3];
  std::uint64_t any = o[0] | o[1] | o[2] | o[3];
  std::uint8_t ands = 0xFF, ors = 0;
  // Folds the eight byte lanes into one byte. AND and OR do not depend on order, so the byte order
  // of the machine does not matter.
  for (int shift = 0; shift < 64; shift += 8) {
    ands &= static_cast<std::uint8_t>(all >> shift);
    ors |= static_cast<std::uint8_t>(any >> shift);
  }
  for (; i < n; ++i) {
    ands &= p[i];
    ors |= p[i];
  }
  facts.ands = ands;
  facts.ors = ors;
  return facts;
}

}  // namespace

DumpScan::DumpScan(std::uint64_t size, BlockHashFunction hash) {
  blocks_.size = size;
  blocks_.hash = hash;
  // Rounds up so that a short last block gets an entry: 20000 bytes give 3 blocks, 0 bytes give
  // none.
  const std::uint64_t count = (size + kDumpBlock - 1) / kDumpBlock;
  blocks_.hashes.resize(count);
  blocks_.heads.resize(count);
  blocks_.ands.resize(count);
  blocks_.ors.resize(count);
}

void DumpScan::Feed(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = blocks_.size;
  // The order of the tests matters: once offset <= size is known, size - offset cannot wrap, and
  // after the length test the sum cannot overflow.
  if (offset % kDumpBlock != 0 || offset > size || bytes.size() > size - offset ||
      (bytes.size() % kDumpBlock != 0 && offset + bytes.size() != size))
    throw std::invalid_argument(
        "DumpScan: a feed must start at an 8 KB block and hold whole "
        "blocks or reach the end of the dump");
  std::uint64_t b = offset / kDumpBlock;
  std::uint64_t fed = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kDumpBlock, ++b, ++fed) {
    const BlockFacts facts = FactsOf(
        bytes.subspan(at, std::min<std::size_t>(kDumpBlock, bytes.size() - at)), blocks_.hash);
    // The vectors keep their size from the constructor on, so threads feeding different blocks
    // write to separate elements and need no lock.
    blocks_.hashes[b] = facts.hash;
    blocks_.heads[b] = facts.head;
    blocks_.ands[b] = facts.ands;
    blocks_.ors[b] = facts.ors;
  }
  // This counts blocks without noting which ones came, so Finish relies on each block being fed
  // once.
  fed_ += fed;
}

namespace {

// Blocks b and b + k surely equal, from what is known of them without reading.
bool SameBlank(const DumpBlocks& d, std::uint64_t b, std::uint64_t k) {
  // Where AND equals OR, that value is every byte of the block, so this proves equality, while
  // equal hashes only suggest it.
  return d.OneValue(b) && d.OneValue(b + k) && d.ands[b] == d.ands[b + k];
}

// Every block equals the one k blocks on, as far as hashes and AND/OR tell.
bool FactsRepeat(const DumpBlocks& d, std::uint64_t k) {
  const std::uint64_t n = d.full_blocks();
  for (std::uint64_t b = 0; b + k < n; ++b)
    if (d.hashes[b] != d.hashes[b + k] || d.ands[b] != d.ands[b + k] || d.ors[b] != d.ors[b + k])
      return false;
  return true;
}

// The same, byte for byte; pairs of equal one-value blocks need no reading.
bool BytesRepeat(const DumpBlocks& d, std::uint64_t k, const DumpReader& reader) {
  constexpr std::uint64_t kRun = 32;  // blocks read at a time
  const std::uint64_t n = d.full_blocks();
  std::vector<std::uint8_t> first, second;
  for (std::uint64_t b0 = 0; b0 + k < n; b0 += kRun) {
    // The last run is cut so that b + k stays below n: with n = 64 and k = 16 the runs are 0 to 31
    // and 32 to 47.
    const std::uint64_t b1 = std::min(b0 + kRun, n - k);
    bool known = true;
    for (std::uint64_t b = b0; b < b1 && known; ++b) known = SameBlank(d, b, k);
    // A single pair that is not surely equal makes the whole run be read.
    if (known) continue;
    const std::size_t length = static_cast<std::size_t>((b1 - b0) * kDumpBlock);
    const auto x = reader(b0 * kDumpBlock, length, first);
    const auto y = reader((b0 + k) * kDumpBlock, length, second);
    if (std::memcmp(x.data(), y.data(), length) != 0) return false;
  }
  return true;
}

}  // namespace

DumpHealth DumpScan::Finish(const DumpReader& reader) const {
  const DumpBlocks& d = blocks_;
  if (fed_ != d.count()) throw std::logic_error("DumpScan: finished before every block was fed");
  DumpHealth health;
  health.size = d.size;
  if (d.size < kHealthMinSize) {
    health.too_small = true;
    return health;
  }
  std::uint64_t looked = d.count();  // the blocks the facts are taken from
  // A repeat needs a size of whole blocks; a k that does not divide it stops the
  // search, since no larger power of two divides it either.
  const std::uint64_t n = d.full_blocks();
  // k rises, so the first hit is the smallest repeat. With 10 blocks k takes 1 and 2, and 4 ends
  // the loop. The cheap facts go first, so most mismatches cost no reading.
  if (d.size % kDumpBlock == 0)
    for (std::uint64_t k = 1; 2 * k <= n && n % k == 0; k *= 2)
      if (FactsRepeat(d, k) && BytesRepeat(d, k, reader)) {
        health.repeat_every = k * kDumpBlock;
        looked = k;
        break;
      }

  std::uint8_t ands = 0xFF, ors = 0;
  for (std::uint64_t b = 0; b < looked; ++b) {
    ands &= d.ands[b];
    ors |= d.ors[b];
  }
  // A bit set in the AND is 1 in every byte, and a bit clear in the OR is 0 in every byte. AND
  // 0x81 with OR 0xBF gives always_1 = 0x81 and always_0 = 0x40.
  health.always_1 = ands;
  health.always_0 = static_cast<std::uint8_t>(~ors);
  health.one_value = ands == ors;

  // A short last block counted for the stuck bits above, but stopping at n keeps it out of the
  // blank stretches.
  for (std::uint64_t b = 0; b < std::min(looked, n);) {
    if (!d.OneValue(b)) {
      ++b;
      continue;
    }
    std::uint64_t e = b + 1;
    while (e < std::min(looked, n) && d.OneValue(e) && d.ands[e] == d.ands[b]) ++e;
    // e is one past the run, hence the - 1: blocks 2 and 3 give 16384 to 32767.
    health.blanks.push_back({b * kDumpBlock, e * kDumpBlock - 1, d.ands[b]});
    b = e;
  }
  return health;
}

DumpHealth ScanDump(std::span<const std::uint8_t> dump, DumpBlocks* blocks,
                    BlockHashFunction hash) {
  DumpScan scan(dump.size(), hash);
  if (!dump.empty()) scan.Feed(0, dump);
  DumpHealth health = scan.Finish(SpanReader(dump));
  // TakeBlocks moves the tables out of the scan, so it must come after Finish.
  if (blocks) *blocks = scan.TakeBlocks();
  return health;
}

std::vector<std::string> HealthLines(const DumpHealth& health) {
  constexpr const char* kPrefix = "health: ";
  std::vector<std::string> lines;
  if (health.too_small) return {std::string(kPrefix) + "too small to judge"};
  if (health.repeat_every)
    lines.push_back(kPrefix + std::string("the dump repeats every ") +
                    std::to_string(*health.repeat_every) + " bytes");
  // A one-value dump says so in its blank line; eight stuck bits would only repeat it.
  if (!health.one_value)
    for (int bit = 0; bit < 8; ++bit) {
      if (health.always_0 & (1u << bit))
        lines.push_back(kPrefix + std::string("bit ") + std::to_string(bit) + " is always 0");
      else if (health.always_1 & (1u << bit))
        lines.push_back(kPrefix + std::string("bit ") + std::to_string(bit) + " is always 1");
    }
  // Blank stretches are not faults, so this line can be followed by blank lines.
  if (!health.faults()) lines.push_back(kPrefix + std::string("no faults seen"));
  const std::size_t shown = std::min(health.blanks.size(), kBlankLinesShown);
  for (std::size_t i = 0; i < shown; ++i) {
    const BlankStretch& blank = health.blanks[i];
    char value[8];
    std::snprintf(value, sizeof value, "%02X", blank.value);
    lines.push_back(kPrefix + std::string("blank ") + OffsetText(blank.begin) + "-" +
                    OffsetText(blank.end) + " (0x" + value + ")");
  }
  // With 11 stretches, 8 are listed and this line reports 3 more.
  if (health.blanks.size() > shown)
    lines.push_back(kPrefix + std::to_string(health.blanks.size() - shown) +
                    " more blank stretches");
  return lines;
}

std::string HealthText(const std::optional<DumpHealth>& health) {
  std::string text;
  if (!health) return text;
  for (const std::string& line : HealthLines(*health)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace kestrel
