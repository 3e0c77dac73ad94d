#pragma once
// Writing a chip image: its bytes into a file in the chosen format, and the checksums a
// programmer shows for the loaded buffer (CRC32, and SUM32, the byte sum modulo 2^32:
// its low four digits are the 16-bit sum older programmers show).

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/hex_formats.h"

namespace kestrel {

// Of the image's bytes, not of the text a HEX or S-record file holds.
struct ImageSums {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t sum32 = 0;
};

// A file written and the sums of the image it holds.
struct WrittenImage {
  std::filesystem::path path;
  ImageSums sums;
};

// Eight upper-case hex digits.
std::string Hex8(std::uint32_t value);
// "IMAGE  SIZE  CRC32  SUM32": the name, the size in bytes and both sums, two spaces apart.
std::string SumsLine(const std::string& image, const ImageSums& sums);

// Sums of bytes handed in order.
class ImageSummer {
 public:
  void Add(const void* data, std::size_t n);
  const ImageSums& sums() const noexcept { return sums_; }

 private:
  ImageSums sums_;
};

// The sums of a whole file, streamed.
ImageSums SumFile(const std::filesystem::path& path);

// An image's bytes into `out` as `format` has them, summed on the way. Finish() writes
// the end record; the caller commits `out` after it.
class ImageWriter {
 public:
  ImageWriter(AtomicFile& out, ImageFormat format)
      : out_(out), format_(format), encoder_(format) {}
  void Write(const void* data, std::size_t n);
  void WriteFill(std::uint8_t value, std::uint64_t n);
  // `n` bytes of `in` from `offset`, in bounded blocks; "Read beyond end of file" when
  // the file ends first.
  void Copy(const InFile& in, std::uint64_t offset, std::uint64_t n);
  ImageSums Finish();

 private:
  AtomicFile& out_;
  ImageFormat format_;
  HexEncoder encoder_;
  ImageSummer summer_;
  std::string text_;
};

}  // namespace kestrel
