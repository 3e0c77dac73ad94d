/*
 * Reads, applies and creates IPS patches. ReadIps walks the records once and checks each one
 * before storing it, so ApplyIps can copy from the patch without testing its bounds again. Records
 * hold positions into the patch rather than bytes, so the patch must stay alive until ApplyIps is
 * done. CreateIps goes the other way: it finds the stretches that differ and hands each to
 * AddRecords, which chooses between plain and RLE records.
 */
#include "tools/patch/ips.h"

#include <algorithm>
#include <cstring>

namespace kestrel::patch {
namespace {

// Digits are filled from the right and the "0x" is left alone: 0x1234 gives "0x001234". Bits above
// the lowest 24 are dropped.
std::string Hex6(std::uint64_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "0x000000";
  for (int i = 7; i >= 2; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 15];
  return text;
}

// Appends the lowest n bytes, most significant first: 0x0102 with n = 3 gives 00 01 02. Higher
// bits are lost, so callers bound the value beforehand.
void Put(Bytes& out, std::uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

IpsPatch ReadIps(ByteView patch) {
  if (FormatOf(patch) != Format::Ips) throw PatchError("not an IPS patch (no PATCH at its start)");
  IpsPatch ips;
  ips.bytes = patch;
  PatchReader in(patch, 5, patch.size());
  for (;;) {
    if (in.left() < 3) throw PatchError("the patch is truncated: it has no EOF");
    const std::size_t at = in.pos();
    const std::uint32_t offset = in.BigEndian(3);
    // Tested before a size is read, as nothing but the offset tells the end from a record.
    if (offset == kIpsEofOffset) break;  // "EOF"
    IpsRecord record;
    record.offset = offset;
    if (in.left() < 2) throw PatchError("the patch is truncated: a record at " + Hex6(offset) + " is cut off");
    record.size = in.BigEndian(2);
    if (record.size == 0) {
      record.rle = true;
      if (in.left() < 3)
        throw PatchError("the patch is truncated: a record at " + Hex6(offset) + " is cut off");
      record.size = in.BigEndian(2);
      record.value = in.Byte();
      if (record.size == 0)
        throw PatchError("the RLE record at " + Hex6(offset) + " (patch byte " +
                         std::to_string(at) + ") has length 0");
    } else {
      record.data_at = in.pos();
      if (in.left() < record.size)
        throw PatchError("the patch is truncated: the record at " + Hex6(offset) + " is cut off");
      in.Take(record.size);
    }
    // The end is exclusive: one byte at 0xFFFFFF ends at 0x1000000, which is still allowed.
    if (std::uint64_t{offset} + record.size > kIpsLimit)
      throw PatchError("the record at " + Hex6(offset) + " ends past 0xFFFFFF");
    ips.records.push_back(record);
  }
  if (in.left() == 3) {
    ips.truncate = in.BigEndian(3);
  } else if (!in.AtEnd()) {
    throw PatchError(std::to_string(in.left()) + " bytes after EOF (a truncation length has 3)");
  }
  // The length comes after the records, so they can be held against it only now.
  if (ips.truncate)
    for (const IpsRecord& r : ips.records)
      if (r.offset + r.size > *ips.truncate)
        throw PatchError("the record at " + Hex6(r.offset) + " ends past the target size " +
                         std::to_string(*ips.truncate) + " the patch gives");
  return ips;
}

Bytes ApplyIps(const IpsPatch& patch, ByteView source) {
  std::size_t size = source.size();
  // Without a truncation length, the result is as long as the source or the furthest record end,
  // whichever is greater.
  for (const IpsRecord& r : patch.records) size = std::max<std::size_t>(size, r.offset + r.size);
  if (patch.truncate) size = *patch.truncate;
  Bytes out(size, 0);
  if (size > 0 && !source.empty()) std::memcpy(out.data(), source.data(), std::min(size, source.size()));
  // Records are written in patch order, so where two overlap the later one wins.
  for (const IpsRecord& r : patch.records) {
    if (r.offset + std::size_t{r.size} > out.size()) out.resize(r.offset + std::size_t{r.size}, 0);
    if (r.rle)
      std::memset(out.data() + r.offset, r.value, r.size);
    else
      std::memcpy(out.data() + r.offset, patch.bytes.data() + r.data_at, r.size);
  }
  if (patch.truncate) out.resize(*patch.truncate, 0);
  return out;
}

namespace {

// A record's worth of target bytes [begin, end): plain, or split where a run of one
// byte is long enough that an RLE record is shorter than writing it.
void AddRecords(Bytes& out, ByteView target, std::size_t begin, std::size_t end) {
  // An RLE record costs 8 bytes; cutting a plain record costs 5 for the next header.
  constexpr std::size_t kRunAtEdge = 9;
  // An RLE record in the middle costs 8 + 5 = 13 bytes, so 14 is the first run length that saves
  // one.
  constexpr std::size_t kRunInside = 14;
  const auto plain = [&](std::size_t from, std::size_t to) {
    while (from < to) {
      // An offset of 0x454F46 reads as EOF: such a record starts a byte earlier, with
      // the target's byte there (already written or unchanged).
      if (from == kIpsEofOffset) --from;
      // The size field holds at most 65535, so 70000 bytes become records of 65535 and 4465.
      const std::size_t n = std::min<std::size_t>(to - from, 0xFFFF);
      Put(out, static_cast<std::uint32_t>(from), 3);
      Put(out, static_cast<std::uint32_t>(n), 2);
      out.insert(out.end(), target.begin() + static_cast<std::ptrdiff_t>(from),
                 target.begin() + static_cast<std::ptrdiff_t>(from + n));
      from += n;
    }
  };
  std::size_t pending = begin;  // plain bytes not yet written start here
  std::size_t i = begin;
  while (i < end) {
    std::size_t j = i + 1;
    while (j < end && target[j] == target[i]) ++j;
    const std::size_t run = j - i;
    const bool edge = i == begin || j == end;
    if (run >= (edge ? kRunAtEdge : kRunInside)) {
      // Flushes the plain bytes before the run, keeping records in offset order; nothing is
      // written when the run starts at pending.
      plain(pending, i);
      for (std::size_t k = i; k < j;) {
        if (k == kIpsEofOffset) {  // the byte there goes in a plain record from k - 1
          plain(k, k + 1);
          ++k;
          continue;
        }
        const std::size_t n = std::min<std::size_t>(j - k, 0xFFFF);
        Put(out, static_cast<std::uint32_t>(k), 3);
        Put(out, 0, 2);
        Put(out, static_cast<std::uint32_t>(n), 2);
        out.push_back(target[i]);
        k += n;
      }
      pending = j;
    }
    i = j;
  }
  plain(pending, end);
}

}  // namespace

Bytes CreateIps(ByteView source, ByteView target) {
  if (target.size() > kIpsLimit)
    throw PatchError("the modified file has " + std::to_string(target.size()) +
                     " bytes: an IPS record cannot end past 0xFFFFFF");
  // Three bytes hold at most 0xFFFFFF, so a target of exactly 0x1000000 bytes fits in records but
  // not in a truncation length.
  if (target.size() < source.size() && target.size() >= kIpsLimit)
    throw PatchError("the modified file has " + std::to_string(target.size()) +
                     " bytes: an IPS truncation length cannot say so");
  Bytes out = {'P', 'A', 'T', 'C', 'H'};
  // Differing stretches, joined across fewer equal bytes than a record header costs.
  constexpr std::size_t kJoin = 5;
  // Bytes past the source's end count as differing even when zero, so records reach the end of a
  // longer target and make the result grow.
  const auto differs = [&](std::size_t i) { return i >= source.size() || source[i] != target[i]; };
  std::size_t i = 0;
  while (i < target.size()) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    std::size_t end = i + 1;
    // With end = 11, a difference at 16 follows 5 equal bytes and is joined; one at 17 follows 6
    // and starts a new stretch.
    for (std::size_t k = end; k < target.size() && k - end <= kJoin; ++k)
      if (differs(k)) end = k + 1;
    AddRecords(out, target, begin, end);
    i = end;
  }
  out.insert(out.end(), {'E', 'O', 'F'});
  if (target.size() < source.size()) Put(out, static_cast<std::uint32_t>(target.size()), 3);
  return out;
}

}  // namespace kestrel::patch
