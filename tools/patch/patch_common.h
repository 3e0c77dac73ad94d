#pragma once
// What the IPS, BPS and UPS readers and writers share: the formats, the size limits,
// CRC32, the variable-length numbers of BPS and UPS, and the error of a bad patch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrel::patch {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Everything is held in memory: a patch of at most kMaxPatchBytes, and source and
// result of at most kMaxRomBytes each (NES ROMs are a few MB at most).
inline constexpr std::uint64_t kMaxPatchBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxRomBytes = std::uint64_t{64} << 20;

enum class Format { Ips, Bps, Ups };

// "IPS", "BPS", "UPS".
const char* FormatName(Format format);
// "ips", "bps", "ups".
const char* FormatWord(Format format);
// By the first bytes: "PATCH", "BPS1", "UPS1"; nothing for anything else.
std::optional<Format> FormatOf(ByteView patch);
// By a file name's extension (.ips, .bps, .ups, any case).
std::optional<Format> FormatOfName(const std::filesystem::path& path);

std::uint32_t Crc32(ByteView data);
// The CRC32 of A then B from those of A and B (B `b_size` bytes long).
std::uint32_t Crc32Combine(std::uint32_t a, std::uint32_t b, std::uint64_t b_size);
// 8 lower-case hex digits.
std::string CrcText(std::uint32_t crc);

// A patch that cannot be read or applied, or a pair a patch cannot be made of; the
// message says what is wrong. The file layer (patch_apply.h) names the file.
class PatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a patch's bytes front to back; every read past `end` is a truncated patch.
class PatchReader {
 public:
  PatchReader(ByteView data, std::size_t begin, std::size_t end)
      : data_(data), pos_(begin), end_(end) {}
  std::size_t pos() const noexcept { return pos_; }
  std::size_t left() const noexcept { return end_ - pos_; }
  bool AtEnd() const noexcept { return pos_ >= end_; }
  std::uint8_t Byte();
  // `n` bytes from here, in place.
  ByteView Take(std::size_t n);
  // Big-endian, `n` bytes (IPS).
  std::uint32_t BigEndian(int n);
  // The variable-length number of BPS and UPS: 7 bits a byte, the last byte with its top
  // bit set, each longer form starting where the shorter ends. One that does not fit in
  // 64 bits is refused.
  std::uint64_t Number();

 private:
  ByteView data_;
  std::size_t pos_;
  std::size_t end_;
};

// The writer's side of PatchReader::Number.
void AppendNumber(Bytes& out, std::uint64_t value);
void AppendLittle32(Bytes& out, std::uint32_t value);
std::uint32_t Little32(ByteView data, std::size_t at);

// The three CRC32s closing a BPS or UPS patch, the last of the patch's own bytes before
// it; a patch shorter than its smallest form is truncated.
struct Footer {
  std::uint32_t source_crc = 0;
  std::uint32_t target_crc = 0;
  std::uint32_t patch_crc = 0;
};
Footer ReadFooter(ByteView patch, const char* format);

// The source and target sizes that follow the magic of a BPS or UPS patch; a size over
// kMaxRomBytes is refused.
void ReadSizes(PatchReader& in, std::uint64_t& source_size, std::uint64_t& target_size);

}  // namespace kestrel::patch
