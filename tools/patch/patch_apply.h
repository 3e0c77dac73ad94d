#pragma once
// Applying a patch to a ROM, aware of the iNES header: which bytes the patch was made
// for (the whole file, or the data after the header and trainer), the header kept,
// and the result written beside the ROM, to --out or in place. What a patch says of
// itself (patch info).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/patch/patch_common.h"

namespace kestrel::patch {

// What a patch holds, as `patch info` shows it. IPS has no sizes but its truncation
// length (the target size when given) and no CRCs; `records` counts IPS records, BPS
// actions or UPS blocks.
struct PatchInfo {
  Format format = Format::Ips;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> source_size;
  std::optional<std::uint64_t> target_size;
  std::optional<std::uint32_t> source_crc;
  std::optional<std::uint32_t> target_crc;
  std::optional<std::uint32_t> patch_crc;
  std::optional<std::string> metadata;  // BPS
  std::uint64_t records = 0;
};
// Reads and checks the whole patch (PatchError when it is not one of the three or
// is damaged).
PatchInfo InfoOf(ByteView patch);

// Reads a patch file: a regular file of at most kMaxPatchBytes, refused before it is
// read when larger.
Bytes ReadPatchFile(const std::filesystem::path& path);
PatchInfo ReadPatchInfo(const std::filesystem::path& path);

// The header and trainer in front of a ROM's data: 0 without "NES" 0x1A, else 16, or
// 16 + 512 with the trainer flag (when the file holds the trainer).
std::size_t HeaderPrefixSize(ByteView rom);

enum class AppliedTo { WholeFile, AfterHeader };

struct ApplyRequest {
  // IPS: apply to the data after the header. BPS and UPS: the source CRC decides;
  // with `force` and no CRC matching, which bytes.
  bool headerless = false;
  // Apply even when the source CRC matches neither form; a result whose CRC is not the
  // patch's target CRC is then a warning, not a refusal.
  bool force = false;
};

struct Applied {
  Format format = Format::Ips;
  Bytes data;  // the whole new file
  AppliedTo applied_to = AppliedTo::WholeFile;
  bool reversed = false;  // UPS applied backwards: the ROM was the patch's target
  std::vector<std::string> warnings;
};

// Thrown when the ROM is not the one a BPS or UPS patch was made for: the message
// names the CRCs ("the patch was made for another ROM: source CRC32 X, this ROM Y
// (with header) / Z (without)").
class OtherRomError : public PatchError {
 public:
  using PatchError::PatchError;
};

// The patch applied to the bytes of `rom` (in memory); refusals as PatchError.
Applied ApplyPatchBytes(ByteView patch, ByteView rom, const ApplyRequest& request);

// `STEM (patched).EXT` beside the ROM.
std::filesystem::path PatchedPath(const std::filesystem::path& rom);

struct ApplyOptions {
  ApplyRequest request;
  bool in_place = false;  // change the ROM itself (never its size)
  std::filesystem::path out;  // empty: PatchedPath(rom)
};

struct ApplyResult {
  std::filesystem::path written;
  Format format = Format::Ips;
  AppliedTo applied_to = AppliedTo::WholeFile;
  bool reversed = false;
  std::uint64_t size = 0;
  std::uint64_t changed_bytes = 0;  // in place: the bytes written
  std::vector<std::string> warnings;
};

// Reads patch and ROM, applies, and writes the result atomically to `out` (or in place
// through InPlaceFile: locked, checked before the first byte changes, only the bytes
// that differ written). Every refusal is an IoError naming the patch (or the ROM, when
// it is the wrong ROM or unreadable), and nothing is written.
ApplyResult ApplyPatchFile(const std::filesystem::path& patch, const std::filesystem::path& rom,
                           const ApplyOptions& options);

// What the window's "Apply patch…" and a patch dropped on a ROM row do: the result
// beside the ROM as PatchedPath names it.
inline ApplyResult ApplyPatchBeside(const std::filesystem::path& rom,
                                    const std::filesystem::path& patch) {
  return ApplyPatchFile(patch, rom, {});
}

// "applied to the data after the header (the header kept)", "applied to the whole
// file", with " backwards" for a reversed UPS.
std::string AppliedText(const ApplyResult& result);

}  // namespace kestrel::patch
