/*
 * Writes a chip image as raw bytes, Intel HEX or Motorola S-records, and pairs each format with
 * its word and extension. HexEncoder gathers the input into 32-byte records however it is cut up
 * between Add calls, and sends each full one through IntelRecord or SRecord. What is left over
 * stays pending, so End has to follow the last Add. End does not set the address back, so one
 * encoder serves one image.
 */
#include "core/hex_formats.h"

#include <algorithm>
#include <stdexcept>

namespace kestrel {
namespace {

void HexByte(std::string& out, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

// One record: its bytes (count, address, type as the format has them, data) then the
// checksum, each as two hex digits.
void IntelRecord(std::string& out, std::uint16_t address, std::uint8_t type,
                 const std::uint8_t* data, std::size_t n) {
  out += ':';
  std::uint8_t sum = 0;
  const auto put = [&](std::uint8_t b) {
    HexByte(out, b);
    sum = static_cast<std::uint8_t>(sum + b);
  };
  put(static_cast<std::uint8_t>(n));
  put(static_cast<std::uint8_t>(address >> 8));
  put(static_cast<std::uint8_t>(address));
  put(type);
  for (std::size_t i = 0; i < n; ++i) put(data[i]);
  // Two's complement, so all bytes of a record add up to 0 modulo 256: the end record 00 00 00 01
  // gets FF.
  HexByte(out, static_cast<std::uint8_t>(-sum));
  out += "\r\n";
}

void SRecord(std::string& out, char kind, std::uint32_t address, int address_bytes,
             const std::uint8_t* data, std::size_t n) {
  out += 'S';
  out += kind;
  std::uint8_t sum = 0;
  const auto put = [&](std::uint8_t b) {
    HexByte(out, b);
    sum = static_cast<std::uint8_t>(sum + b);
  };
  // The count covers address, data and checksum but not itself: 3 + 32 + 1 = 36 (hex 24) for a
  // full S2 record.
  put(static_cast<std::uint8_t>(address_bytes + n + 1));
  for (int i = address_bytes - 1; i >= 0; --i) put(static_cast<std::uint8_t>(address >> (8 * i)));
  for (std::size_t i = 0; i < n; ++i) put(data[i]);
  // One's complement here, unlike Intel HEX: the S8 record 04 00 00 00 gets FB.
  HexByte(out, static_cast<std::uint8_t>(~sum));
  out += "\r\n";
}

}  // namespace

std::optional<ImageFormat> ParseImageFormat(std::string_view word) {
  if (word == "bin") return ImageFormat::Bin;
  if (word == "ihex") return ImageFormat::Ihex;
  if (word == "srec") return ImageFormat::Srec;
  return std::nullopt;
}

const char* FormatWordOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::Ihex:
      return "ihex";
    case ImageFormat::Srec:
      return "srec";
    case ImageFormat::Bin:
      break;
  }
  return "bin";
}

const char* ImageExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Ihex:
      return ".hex";
    case ImageFormat::Srec:
      return ".srec";
    case ImageFormat::Bin:
      break;
  }
  return ".bin";
}

std::string WithImageExtension(const std::string& name, ImageFormat format) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: "v1.2/game" becomes "v1.2/game.hex", not
  // "v1.hex".
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? name.substr(0, dot) : name) + ImageExtension(format);
}

void HexEncoder::Record(std::string& out) {
  if (pending_n_ == 0) return;
  if (format_ == ImageFormat::Ihex) {
    const auto upper = static_cast<std::uint32_t>(address_ >> 16);
    // The initial segment_ matches no 16-bit value, so even segment 0 is stated once. After that a
    // type 04 record comes only when the upper half changes, as at 0x10000.
    if (upper != segment_) {
      const std::uint8_t seg[2] = {static_cast<std::uint8_t>(upper >> 8),
                                   static_cast<std::uint8_t>(upper)};
      IntelRecord(out, 0, 0x04, seg, 2);
      segment_ = upper;
    }
    IntelRecord(out, static_cast<std::uint16_t>(address_), 0x00, pending_, pending_n_);
  } else {
    SRecord(out, '2', static_cast<std::uint32_t>(address_), 3, pending_, pending_n_);
  }
  address_ += pending_n_;
  pending_n_ = 0;
}

void HexEncoder::Add(const std::uint8_t* data, std::size_t n, std::string& out) {
  if (format_ == ImageFormat::Bin) {
    out.append(reinterpret_cast<const char*>(data), n);
    return;
  }
  // Checked before a byte is taken, so a throw leaves the encoder and `out` unchanged. Exactly 16
  // MB passes, its last address being 0xFFFFFF.
  if (address_ + pending_n_ + n > kMaxHexImageBytes)
    throw std::length_error("an image of more than 16 MB has no 24-bit addresses");
  // Records start at multiples of 32, so none crosses a 64 KB segment.
  while (n > 0) {
    const std::size_t take = std::min(n, kHexRecordBytes - pending_n_);
    std::copy(data, data + take, pending_ + pending_n_);
    pending_n_ += take;
    data += take;
    n -= take;
    if (pending_n_ == kHexRecordBytes) Record(out);
  }
}

void HexEncoder::End(std::string& out) {
  if (format_ == ImageFormat::Bin) return;
  // Does nothing when the image ended on a full record or was empty.
  Record(out);
  if (format_ == ImageFormat::Ihex)
    IntelRecord(out, 0, 0x01, nullptr, 0);
  else
    SRecord(out, '8', 0, 3, nullptr, 0);
}

}  // namespace kestrel
