/*
 * Applies patches to ROMs that may start with an iNES header, and describes patches without
 * applying them. ApplyPatchBytes works in memory: it settles whether the patch is for the whole
 * file or the data after the header, runs the format's reader and applier, compares CRC32s where
 * the format has them, and lets Assemble put the kept header back. ApplyPatchFile adds the files
 * around it: it reads both, turns patch errors into IoErrors that name the right path, and starts
 * writing only once the new bytes are complete in memory.
 */
#include "tools/patch/patch_apply.h"

#include <algorithm>
#include <array>

#include "core/file_io.h"
#include "core/ines.h"
#include "core/io_error.h"
#include "tools/patch/bps.h"
#include "tools/patch/ips.h"
#include "tools/patch/ups.h"

namespace kestrel::patch {
namespace fs = std::filesystem;
namespace {

Format FormatOrThrow(ByteView patch) {
  const auto format = FormatOf(patch);
  if (!format) throw PatchError("not an IPS, BPS or UPS patch");
  return *format;
}

// What a BPS and a UPS patch both state: the two sizes, the three CRC32s and how many
// actions or blocks it holds.
template <class SizedPatch>
void TakeSizesAndCrcs(const SizedPatch& p, std::uint64_t records, PatchInfo& info) {
  info.source_size = p.source_size;
  info.target_size = p.target_size;
  info.source_crc = p.crc.source_crc;
  info.target_crc = p.crc.target_crc;
  info.patch_crc = p.crc.patch_crc;
  info.records = records;
}

// Rounds down to whole MiB, so it suits limits; the messages give actual sizes in bytes.
std::string MiB(std::uint64_t n) { return std::to_string(n >> 20) + " MiB"; }

// A whole regular file of at most `limit` bytes, refused before it is read when larger.
Bytes ReadBounded(const fs::path& path, std::uint64_t limit, const char* what) {
  const InFile in(path);
  if (in.Size() > limit)
    throw IoError(path, std::string(what) + " is larger than " + MiB(limit),
                  std::to_string(in.Size()) + " bytes");
  Bytes bytes(static_cast<std::size_t>(in.Size()));
  in.ReadExact(bytes.data(), bytes.size());
  return bytes;
}

// "this ROM Y (with header) / Z (without)", or "this ROM Y" without a header.
std::string RomCrcs(ByteView rom, std::size_t prefix) {
  std::string text = "this ROM " + CrcText(Crc32(rom));
  if (prefix) text += " (with header) / " + CrcText(Crc32(rom.subspan(prefix))) + " (without)";
  return text;
}

// The patched bytes against the CRC32 the patch gives for them: refused, or with --force
// a warning.
void CheckResult(ByteView patched, std::uint32_t expected, bool force,
                 std::vector<std::string>& warnings) {
  const std::uint32_t got = Crc32(patched);
  if (got == expected) return;
  const std::string text = "the result's CRC32 is " + CrcText(got) + ", the patch says " +
                           CrcText(expected);
  if (!force) throw PatchError(text);
  warnings.push_back(text + " (applied anyway: --force)");
}

// The patched bytes put back behind the ROM's header and trainer.
void Assemble(Applied& applied, ByteView rom, std::size_t prefix, Bytes&& patched) {
  // Here the patched bytes already include any header, so they are the new file as they stand.
  if (applied.applied_to == AppliedTo::WholeFile) {
    applied.data = std::move(patched);
    return;
  }
  applied.data.reserve(prefix + patched.size());
  applied.data.assign(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(prefix));
  applied.data.insert(applied.data.end(), patched.begin(), patched.end());
  // AfterHeader is chosen only when a header was found, so the ROM has at least kHeaderSize bytes
  // to copy.
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy_n(rom.begin(), kHeaderSize, header.begin());
  const std::uint64_t needed = NeededFileSize(DecodeNesHeader(header, applied.data.size()));
  // The header is kept as it was, so a patch that changes the data's length can leave it stating
  // the wrong size. A ROM whose size stays the same gets no warning, even if its header did not
  // fit before.
  if (applied.data.size() != rom.size() && needed != applied.data.size())
    applied.warnings.push_back("the header kept states " + std::to_string(needed) +
                               " bytes of file, the patched file has " +
                               std::to_string(applied.data.size()));
}

}  // namespace

std::size_t HeaderPrefixSize(ByteView rom) {
  // The size is tested first, so the bytes indexed here and below exist. A result is never larger
  // than the ROM, which lets callers cut the ROM at it.
  if (rom.size() < kHeaderSize || rom[0] != 'N' || rom[1] != 'E' || rom[2] != 'S' || rom[3] != 0x1A)
    return 0;
  // A trainer flag in a file too short to hold the trainer counts as the header alone.
  if ((rom[6] & 0x04) && rom.size() >= kHeaderSize + kTrainerSize) return kHeaderSize + kTrainerSize;
  return kHeaderSize;
}

PatchInfo InfoOf(ByteView patch) {
  // Fields a format does not state stay empty, which tells "not given" from zero.
  PatchInfo info;
  info.format = FormatOrThrow(patch);
  info.size = patch.size();
  switch (info.format) {
    case Format::Ips: {
      const IpsPatch p = ReadIps(patch);
      if (p.truncate) info.target_size = *p.truncate;
      info.records = p.records.size();
      break;
    }
    case Format::Bps: {
      const BpsPatch p = ReadBps(patch);
      TakeSizesAndCrcs(p, p.actions, info);
      info.metadata = p.metadata;
      break;
    }
    case Format::Ups: {
      const UpsPatch p = ReadUps(patch);
      TakeSizesAndCrcs(p, p.blocks, info);
      break;
    }
  }
  return info;
}

Bytes ReadPatchFile(const fs::path& path) { return ReadBounded(path, kMaxPatchBytes, "Patch"); }

PatchInfo ReadPatchInfo(const fs::path& path) {
  const Bytes bytes = ReadPatchFile(path);
  try {
    return InfoOf(bytes);
  } catch (const PatchError& e) {
    // A PatchError does not know which file the bytes came from, so the path is added here.
    throw IoError(path, e.what());
  }
}

Applied ApplyPatchBytes(ByteView patch, ByteView rom, const ApplyRequest& request) {
  Applied applied;
  applied.format = FormatOrThrow(patch);
  const std::size_t prefix = HeaderPrefixSize(rom);
  // Refused for all three formats, so the places below that turn headerless into AfterHeader can
  // count on a nonzero prefix.
  if (request.headerless && prefix == 0)
    throw OtherRomError("the ROM has no iNES header: --headerless applies a patch after one");
  // Without a header the prefix is 0 and this is the whole ROM.
  const ByteView data = rom.subspan(prefix);
  // The whole file's CRC from the data's: one pass over the bytes.
  const bool checked = applied.format != Format::Ips;
  // IPS has no CRC32 to compare with, so both values stay 0 and unused for it.
  const std::uint32_t data_crc = checked ? Crc32(data) : 0;
  // Joins the header's CRC32 with the data's, which needs the data's length, rather than reading
  // the data twice.
  const std::uint32_t whole_crc =
      checked ? (prefix ? Crc32Combine(Crc32(rom.first(prefix)), data_crc, data.size()) : data_crc) : 0;
  // For a ROM that matches no CRC32 in the patch. It throws unless force is set; with force, the
  // CRC32 can no longer tell which bytes are meant, so headerless decides.
  const auto forced = [&](const std::string& expected) {
    if (!request.force)
      throw OtherRomError("the patch was made for another ROM: " + expected + ", " +
                          RomCrcs(rom, prefix));
    applied.applied_to = request.headerless ? AppliedTo::AfterHeader : AppliedTo::WholeFile;
    applied.warnings.push_back("the patch was made for another ROM (" + expected + ", " +
                               RomCrcs(rom, prefix) + "): applied anyway (--force)");
  };
  // Looks at applied_to when called, so each case has to set that before asking for its input.
  const auto input = [&] { return applied.applied_to == AppliedTo::WholeFile ? rom : data; };

  switch (applied.format) {
    case Format::Ips: {
      const IpsPatch p = ReadIps(patch);
      applied.applied_to = request.headerless ? AppliedTo::AfterHeader : AppliedTo::WholeFile;
      const ByteView in = input();
      // Writing into the header may be what the patch intends, so this only warns, and once
      // however many records do it.
      if (prefix && !request.headerless)
        for (const IpsRecord& r : p.records)
          if (r.offset < kHeaderSize) {
            applied.warnings.push_back(
                "a record writes into bytes 0-15, the iNES header: the patch was probably made "
                "for the ROM without its header (--headerless applies it so)");
            break;
          }
      // For example, a 40976-byte ROM with a patch that cuts to 40960. The size test comes before
      // the subtraction, which would wrap round for an input under 16 bytes.
      if (p.truncate && in.size() >= kHeaderSize && *p.truncate == in.size() - kHeaderSize)
        applied.warnings.push_back("the patch cuts the result to " + std::to_string(*p.truncate) +
                                   " bytes, 16 fewer than it is applied to: it was probably made "
                                   "for the ROM without its iNES header");
      // The opposite case: 40960 bytes of input and a patch that states 40976.
      if (p.truncate && *p.truncate == in.size() + kHeaderSize)
        applied.warnings.push_back("the patch sizes the result to " + std::to_string(*p.truncate) +
                                   " bytes, 16 more than it is applied to: it was probably made "
                                   "for the ROM with its iNES header");
      Bytes out = ApplyIps(p, in);
      if (out.size() + prefix > kMaxRomBytes) throw PatchError("the result is larger than " + MiB(kMaxRomBytes));
      Assemble(applied, rom, prefix, std::move(out));
      break;
    }
    case Format::Bps: {
      const BpsPatch p = ReadBps(patch);
      const std::uint32_t want = p.crc.source_crc;
      // The CRC32 picks the bytes, whatever headerless says. The whole file is tried first; the
      // data is tried only behind a header, as otherwise both are the same bytes.
      if (whole_crc == want)
        applied.applied_to = AppliedTo::WholeFile;
      else if (prefix && data_crc == want)
        applied.applied_to = AppliedTo::AfterHeader;
      else
        forced("source CRC32 " + CrcText(want));
      Bytes out = ApplyBps(p, input());
      // Comes before Assemble because the target CRC32 covers just the patched bytes, without a
      // header put back in front of them.
      CheckResult(out, p.crc.target_crc, request.force, applied.warnings);
      Assemble(applied, rom, prefix, std::move(out));
      break;
    }
    case Format::Ups: {
      const UpsPatch p = ReadUps(patch);
      const std::uint32_t src = p.crc.source_crc;
      const std::uint32_t tgt = p.crc.target_crc;
      // UPS stores the XOR of both files, so one patch works in both directions and four matches
      // are possible. Forward is tried first, so when source and target CRC32 are equal the patch
      // is not reported as reversed.
      if (whole_crc == src) {
        applied.applied_to = AppliedTo::WholeFile;
      } else if (prefix && data_crc == src) {
        applied.applied_to = AppliedTo::AfterHeader;
      } else if (whole_crc == tgt) {
        applied.applied_to = AppliedTo::WholeFile;
        applied.reversed = true;
      } else if (prefix && data_crc == tgt) {
        applied.applied_to = AppliedTo::AfterHeader;
        applied.reversed = true;
      } else {
        // Leaves reversed false, so a forced patch is applied forwards and its result is compared
        // with the target CRC32.
        forced("source CRC32 " + CrcText(src) + " (target " + CrcText(tgt) + ")");
      }
      const ByteView in = input();
      // Going backwards, the input is the patch's target and the result its source, so the size
      // here and the CRC32 expected below both swap.
      const std::uint64_t in_size = applied.reversed ? p.target_size : p.source_size;
      if (in.size() != in_size && !request.force)
        throw PatchError("the patch is for " + std::to_string(in_size) + " bytes, the ROM has " +
                         std::to_string(in.size()) + (prefix ? " there" : ""));
      Bytes out = ApplyUps(p, in, applied.reversed);
      CheckResult(out, applied.reversed ? src : tgt, request.force, applied.warnings);
      Assemble(applied, rom, prefix, std::move(out));
      break;
    }
  }
  return applied;
}

fs::path PatchedPath(const fs::path& rom) {
  // Only the last extension is split off: "a.b.nes" gives "a.b (patched).nes".
  return rom.parent_path() / (rom.stem().string() + " (patched)" + rom.extension().string());
}

// Starts with the format name, as in "UPS applied backwards to the whole file".
std::string AppliedText(const ApplyResult& result) {
  std::string text = std::string(FormatName(result.format)) + " applied ";
  if (result.reversed) text += "backwards ";
  text += result.applied_to == AppliedTo::AfterHeader ? "to the data after the header (the header kept)"
                                                      : "to the whole file";
  return text;
}

ApplyResult ApplyPatchFile(const fs::path& patch_path, const fs::path& rom_path,
                           const ApplyOptions& options) {
  const Bytes patch = ReadPatchFile(patch_path);
  const auto apply = [&](ByteView rom) {
    // OtherRomError is also a PatchError, so its handler has to come first; otherwise a wrong ROM
    // would be reported against the patch's path.
    try {
      return ApplyPatchBytes(patch, rom, options.request);
    } catch (const OtherRomError& e) {
      throw IoError(rom_path, e.what());
    } catch (const PatchError& e) {
      throw IoError(patch_path, e.what());
    }
  };
  ApplyResult result;
  // Copies what both ways of writing share; written and changed_bytes are set by the branches
  // themselves.
  const auto fill = [&](const Applied& applied) {
    result.format = applied.format;
    result.applied_to = applied.applied_to;
    result.reversed = applied.reversed;
    result.size = applied.data.size();
    result.warnings = applied.warnings;
  };

  if (options.in_place) {
    if (SameFile(patch_path, rom_path)) throw IoError(rom_path, kOutputIsInput);
    InPlaceFile file(rom_path);
    const std::uint64_t size = file.Size();
    if (size > kMaxRomBytes)
      throw IoError(rom_path, "ROM is larger than " + MiB(kMaxRomBytes), std::to_string(size) + " bytes");
    Bytes rom(static_cast<std::size_t>(size));
    file.ReadAt(0, rom.data(), rom.size());
    const Applied applied = apply(rom);
    // Stands before the first write, so a refusal leaves the ROM as it was. It also lets the loop
    // below use one index for both buffers.
    if (applied.data.size() != rom.size())
      throw IoError(rom_path, "the patch changes the size, so it is not applied in place",
                    std::to_string(rom.size()) + " -> " + std::to_string(applied.data.size()) +
                        " bytes");
    fill(applied);
    result.written = rom_path;
    // Only the stretches that differ are written, under held signals, then synced.
    const HoldSignals hold;
    // Each pass skips an equal byte or writes one whole differing stretch: 00 00 00 00 against 00
    // 05 06 00 gives a single write of 2 bytes at offset 1.
    for (std::size_t i = 0; i < rom.size();) {
      if (rom[i] == applied.data[i]) {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < rom.size() && rom[end] != applied.data[end]) ++end;
      file.WriteAt(i, applied.data.data() + i, end - i);
      result.changed_bytes += end - i;
      i = end;
    }
    file.Sync();
    return result;
  }

  const fs::path out = options.out.empty() ? PatchedPath(rom_path) : options.out;
  const fs::path inputs[] = {rom_path, patch_path};
  // Checked before the ROM is read, so a bad output path fails early.
  RefuseOutputIsInput(out, inputs);
  // A name made up here never replaces a file: it may be an earlier result, edited since.
  std::error_code exists_error;
  // symlink_status does not follow links, so a link whose target is gone still counts as being
  // there.
  if (options.out.empty() && fs::symlink_status(out, exists_error).type() != fs::file_type::not_found &&
      !exists_error)
    throw IoError(out, "already there; --out names the ROM to write (and replaces it)");
  const Bytes rom = ReadBounded(rom_path, kMaxRomBytes, "ROM");
  const Applied applied = apply(rom);
  // Opened after the apply, so a patch or ROM that is refused never gets as far as an output file.
  AtomicFile file(out, inputs);
  file.Write(applied.data);
  file.Commit();
  fill(applied);
  result.written = out;
  return result;
}

}  // namespace kestrel::patch
