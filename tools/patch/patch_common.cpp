/*
 * Holds what the patch formats share: telling them apart, CRC32s through zlib, and the number
 * encodings in both directions. PatchReader is a cursor that throws PatchError instead of reading
 * past its end; BigEndian and Number take their bytes through Byte and so inherit that check.
 * ReadFooter compares the patch's own CRC32, and ReadSizes bounds the two sizes.
 */
#include "tools/patch/patch_common.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "core/text.h"

namespace kestrel::patch {

const char* FormatName(Format format) {
  switch (format) {
    case Format::Ips: return "IPS";
    case Format::Bps: return "BPS";
    case Format::Ups: return "UPS";
  }
  return "";
}

const char* FormatWord(Format format) {
  switch (format) {
    case Format::Ips: return "ips";
    case Format::Bps: return "bps";
    case Format::Ups: return "ups";
  }
  return "";
}

// Goes by the leading bytes alone; a match does not mean the rest is well formed.
std::optional<Format> FormatOf(ByteView patch) {
  const auto starts = [&](const char* magic, std::size_t n) {
    return patch.size() >= n && std::equal(magic, magic + n, patch.begin());
  };
  if (starts("PATCH", 5)) return Format::Ips;
  if (starts("BPS1", 4)) return Format::Bps;
  if (starts("UPS1", 4)) return Format::Ups;
  return std::nullopt;
}

std::optional<Format> FormatOfName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The cast matters: tolower is undefined for negative values, which a plain char may hold.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".ips") return Format::Ips;
  if (ext == ".bps") return Format::Bps;
  if (ext == ".ups") return Format::Ups;
  return std::nullopt;
}

std::uint32_t Crc32(ByteView data) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, data.data(), data.size());
  return static_cast<std::uint32_t>(crc);
}

// Gives the CRC32 of a's bytes followed by b's without the bytes themselves; b_size is the length
// behind b.
std::uint32_t Crc32Combine(std::uint32_t a, std::uint32_t b, std::uint64_t b_size) {
  return static_cast<std::uint32_t>(crc32_combine64(a, b, static_cast<z_off64_t>(b_size)));
}

std::string CrcText(std::uint32_t crc) { return LowerHex(crc); }

std::uint8_t PatchReader::Byte() {
  if (pos_ >= end_) throw PatchError("the patch is truncated");
  return data_[pos_++];
}

ByteView PatchReader::Take(std::size_t n) {
  // Compared with what is left, not by adding n to pos_, so a huge n cannot wrap round and pass.
  if (n > left()) throw PatchError("the patch is truncated");
  const ByteView part = data_.subspan(pos_, n);
  pos_ += n;
  return part;
}

// The result holds 32 bits, so n may be at most 4.
std::uint32_t PatchReader::BigEndian(int n) {
  std::uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = (value << 8) | Byte();
  return value;
}

// Seven bits per byte, lowest first, with the high bit marking the last byte. Each further byte
// also adds its place value, so no number has two spellings: 00 80 is 128, not a longer 0.
std::uint64_t PatchReader::Number() {
  std::uint64_t value = 0;
  std::uint64_t shift = 1;
  for (;;) {
    const std::uint8_t x = Byte();
    std::uint64_t part = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(x & 0x7F), shift, &part) ||
        __builtin_add_overflow(value, part, &value))
      throw PatchError("a number in the patch does not fit in 64 bits");
    if (x & 0x80) return value;
    if (__builtin_mul_overflow(shift, std::uint64_t{128}, &shift) ||
        __builtin_add_overflow(value, shift, &value))
      throw PatchError("a number in the patch does not fit in 64 bits");
  }
}

void AppendNumber(Bytes& out, std::uint64_t value) {
  for (;;) {
    const std::uint8_t x = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | x));
      return;
    }
    out.push_back(x);
    // Takes off the one that Number adds for a further byte. 300 writes 2C, leaving 2, which
    // becomes 1 and is written as 81; reading gives 44 + 128 + 128 = 300.
    --value;
  }
}

void AppendLittle32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check: the caller ensures that at + 4 is within data.
std::uint32_t Little32(ByteView data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 |
         static_cast<std::uint32_t>(data[at + 3]) << 24;
}

Footer ReadFooter(ByteView patch, const char* format) {
  // Magic, two one-byte sizes, the three CRCs.
  if (patch.size() < 4 + 2 + 12)
    throw PatchError(std::string("the patch is truncated (") + std::to_string(patch.size()) +
                     " bytes: too short for a " + format + " patch)");
  const std::size_t at = patch.size() - 12;
  Footer footer{Little32(patch, at), Little32(patch, at + 4), Little32(patch, at + 8)};
  // The last 4 bytes are left out, since they hold this very CRC32.
  const std::uint32_t own = Crc32(patch.first(patch.size() - 4));
  if (own != footer.patch_crc)
    throw PatchError("the patch is damaged: its CRC32 is " + CrcText(own) + ", it says " +
                     CrcText(footer.patch_crc));
  return footer;
}

// Both sizes are bounded here, before a caller can allocate memory by them.
void ReadSizes(PatchReader& in, std::uint64_t& source_size, std::uint64_t& target_size) {
  source_size = in.Number();
  target_size = in.Number();
  for (const std::uint64_t size : {source_size, target_size})
    if (size > kMaxRomBytes)
      throw PatchError("the patch is for a file of " + std::to_string(size) + " bytes: more than " +
                       std::to_string(kMaxRomBytes >> 20) + " MiB");
}

}  // namespace kestrel::patch
