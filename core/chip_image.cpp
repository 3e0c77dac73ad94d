/*
 * Writes a chip image in the chosen format and sums its bytes on the way, so the sums need no
 * second read of the output. WriteFill and Copy cut their work into blocks and pass each to Write,
 * which sums the raw bytes before any encoding. Finish has to come last, as it adds the encoder's
 * closing text.
 */
#include "core/chip_image.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/io_error.h"

namespace kestrel {

std::string Hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  // Digits are filled from the right, lowest four bits first: 0x1A2 gives 000001A2.
  for (int i = 7; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return s;
}

std::string SumsLine(const std::string& image, const ImageSums& sums) {
  return image + "  " + std::to_string(sums.size) + "  " + Hex8(sums.crc32) + "  " +
         Hex8(sums.sum32);
}

void ImageSummer::Add(const void* data, std::size_t n) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t sum = sums_.sum32;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  sums_.sum32 = sum;
  // zlib continues from the previous value, so the block boundaries do not affect the CRC.
  sums_.crc32 = static_cast<std::uint32_t>(crc32_z(sums_.crc32, bytes, n));
  sums_.size += n;
}

ImageSums SumFile(const std::filesystem::path& path) {
  const InFile in(path);
  ImageSummer summer;
  // The extra byte keeps the block from being empty when the file is.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(in.Size(), kStreamBlock)) + 1);
  for (std::size_t n; (n = in.ReadSome(block.data(), block.size())) > 0;) summer.Add(block.data(), n);
  return summer.sums();
}

void ImageWriter::Write(const void* data, std::size_t n) {
  summer_.Add(data, n);
  if (format_ == ImageFormat::Bin) {
    out_.Write(data, n);
    return;
  }
  // The buffer is reused between calls; uncleared, it would write earlier text again.
  text_.clear();
  try {
    // The encoder's length error is rethrown as an IoError that carries the target's path.
    encoder_.Add(static_cast<const std::uint8_t*>(data), n, text_);
  } catch (const std::length_error& e) {
    throw IoError(out_.target(), e.what());
  }
  out_.Write(text_);
}

void ImageWriter::WriteFill(std::uint8_t value, std::uint64_t n) {
  const std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(n, kStreamBlock)), value);
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, block.size()));
    Write(block.data(), take);
    n -= take;
  }
}

void ImageWriter::Copy(const InFile& in, std::uint64_t offset, std::uint64_t n) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(n, kStreamBlock)));
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, block.size()));
    in.ReadAt(offset, block.data(), take);
    Write(block.data(), take);
    offset += take;
    n -= take;
  }
}

ImageSums ImageWriter::Finish() {
  text_.clear();
  encoder_.End(text_);
  out_.Write(text_);
  return summer_.sums();
}

}  // namespace kestrel
