#pragma once
// Chip images as programmers load them: raw bytes, Intel HEX (extended linear address
// records, 32 data bytes a record) or Motorola S-records (S2 data records with 24-bit
// addresses, an S8 end record). The encoders take the image's bytes in order from
// address 0 and give text; memory stays that of the bytes handed in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

enum class ImageFormat { Bin, Ihex, Srec };

// "bin", "ihex", "srec"; nothing for another word.
std::optional<ImageFormat> ParseImageFormat(std::string_view word);
const char* FormatWordOf(ImageFormat format);
// ".bin", ".hex", ".srec".
const char* ImageExtension(ImageFormat format);
// `name` with its last extension (".bin") replaced by the format's.
std::string WithImageExtension(const std::string& name, ImageFormat format);

inline constexpr std::size_t kHexRecordBytes = 32;
// S2 and Intel HEX with linear addresses both reach 16 MB here; a chip image never
// comes near.
inline constexpr std::uint64_t kMaxHexImageBytes = std::uint64_t{1} << 24;

// Turns an image's bytes into the records of `format` (Bin: the bytes as they are).
class HexEncoder {
 public:
  explicit HexEncoder(ImageFormat format) : format_(format) {}
  // Appends the text for `n` more bytes to `out`; a partial record waits for the next.
  // Throws std::length_error past kMaxHexImageBytes.
  void Add(const std::uint8_t* data, std::size_t n, std::string& out);
  // The last partial record and the end record.
  void End(std::string& out);

 private:
  void Record(std::string& out);

  ImageFormat format_;
  std::uint64_t address_ = 0;  // of pending_[0]
  std::uint8_t pending_[kHexRecordBytes] = {};
  std::size_t pending_n_ = 0;
  std::uint32_t segment_ = 0xFFFFFFFF;  // upper 16 bits last stated in an Intel HEX type 04
};

}  // namespace kestrel
