#pragma once
// Games and dumps with chosen bytes, and the rows a search of them gives, for the
// multi-ROM tests.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tools/multirom/found_row.h"

namespace kestrel::test {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVector bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// A .nes file holding exactly these PRG and CHR bytes (whole 16 KB and 8 KB banks);
// flag 0x04 in `flags6` puts a 512-byte trainer of 0x54 before the PRG data.
inline std::filesystem::path WriteGame(const std::filesystem::path& path, const ByteVector& prg,
                                       const ByteVector& chr = {}, std::uint8_t flags6 = 0) {
  const Header header = MakeHeader(static_cast<std::uint8_t>(prg.size() / 16384),
                                   static_cast<std::uint8_t>(chr.size() / 8192), flags6);
  // Sized once and copied into: GCC 12's -Warray-bounds misreads growing inserts here.
  const std::size_t trainer = (flags6 & 0x04) ? 512 : 0;
  ByteVector rom(header.size() + trainer + prg.size() + chr.size(), 0x54);
  auto at = std::copy(header.begin(), header.end(), rom.begin()) + static_cast<std::ptrdiff_t>(trainer);
  at = std::copy(prg.begin(), prg.end(), at);
  std::copy(chr.begin(), chr.end(), at);
  WriteBytes(path, rom);
  return path;
}

inline ByteVector Concat(std::initializer_list<ByteVector> parts) {
  ByteVector all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline ByteVector Slice(const ByteVector& bytes, std::size_t offset, std::size_t n) {
  return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// A tolerance of a search; kExactOnly for "Full ROM search".
using Tolerance = std::optional<int>;
inline constexpr Tolerance kExactOnly = std::nullopt;
inline std::string ToleranceText(Tolerance tolerance) {
  return tolerance ? "tolerance " + std::to_string(*tolerance) : "exact only";
}

inline FoundRow ExactRow(std::uint64_t begin, std::uint64_t end, std::string name) {
  return {begin, end, std::move(name), RowKind::Exact, std::nullopt};
}
inline FoundRow NearRow(std::uint64_t begin, std::uint64_t end, std::string name, int percent) {
  return {begin, end, std::move(name), RowKind::Near, percent};
}
inline FoundRow UncoveredRow(std::uint64_t begin, std::uint64_t end) {
  return {begin, end, {}, RowKind::Uncovered, std::nullopt};
}
inline FoundRow ReplacedRow(std::uint64_t begin, std::uint64_t end, std::string name) {
  return {begin, end, std::move(name), RowKind::Replaced, std::nullopt};
}

}  // namespace kestrel::test
