/*
 * Turns two ROM files into one patch file. Both are read whole into memory, narrowed to the data
 * behind their headers if asked, and passed as views to the maker of the chosen format. The
 * finished bytes are size-checked, written and then committed. The file-level function turns a
 * PatchError into an IoError, while the bytes-level one lets it through.
 */
#include "tools/patch/patch_create.h"

#include "core/file_io.h"
#include "core/io_error.h"
#include "tools/patch/bps.h"
#include "tools/patch/ips.h"
#include "tools/patch/patch_apply.h"
#include "tools/patch/ups.h"

namespace kestrel::patch {
namespace fs = std::filesystem;
namespace {

Bytes ReadRom(const fs::path& path) {
  const InFile in(path);
  if (in.Size() > kMaxRomBytes)
    throw IoError(path, "ROM is larger than " + std::to_string(kMaxRomBytes >> 20) + " MiB",
                  std::to_string(in.Size()) + " bytes");
  Bytes bytes(static_cast<std::size_t>(in.Size()));
  in.ReadExact(bytes.data(), bytes.size());
  return bytes;
}

// The view points into `rom`, which must outlive it. A prefix size of 0 counts as no header and is
// refused.
ByteView DataOf(const Bytes& rom, const fs::path& path) {
  const std::size_t prefix = HeaderPrefixSize(rom);
  if (prefix == 0)
    throw IoError(path, "the ROM has no iNES header: --headerless makes a patch after one");
  return ByteView(rom).subspan(prefix);
}

}  // namespace

// An explicit format wins over the name; with none set, out.ups gives UPS and out.bin falls back
// to BPS.
Format ChosenFormat(const CreateOptions& options, const fs::path& out) {
  if (options.format) return *options.format;
  return FormatOfName(out).value_or(Format::Bps);
}

Bytes CreatePatchBytes(Format format, ByteView original, ByteView modified) {
  switch (format) {
    case Format::Ips: return CreateIps(original, modified);
    case Format::Bps: return CreateBps(original, modified);
    case Format::Ups: return CreateUps(original, modified);
  }
  return {};
}

CreateResult CreatePatchFile(const fs::path& original, const fs::path& modified,
                             const fs::path& out, const CreateOptions& options) {
  const fs::path inputs[] = {original, modified};
  RefuseOutputIsInput(out, inputs);
  const Bytes a = ReadRom(original);
  const Bytes b = ReadRom(modified);
  // Each view skips its own file's prefix, so with headers of different lengths both data parts
  // still start at offset 0.
  const ByteView from = options.headerless ? DataOf(a, original) : ByteView(a);
  const ByteView to = options.headerless ? DataOf(b, modified) : ByteView(b);
  CreateResult result;
  result.format = ChosenFormat(options, out);
  Bytes patch;
  try {
    patch = CreatePatchBytes(result.format, from, to);
  } catch (const PatchError& e) {
    throw IoError(modified, e.what());
  }
  // Checked before the AtomicFile exists, so an oversized patch never reaches the output.
  if (patch.size() > kMaxPatchBytes)
    throw IoError(out, "the patch would be larger than " + std::to_string(kMaxPatchBytes >> 20) + " MiB");
  AtomicFile file(out, inputs);
  file.Write(patch);
  file.Commit();
  result.written = out;
  result.size = patch.size();
  return result;
}

}  // namespace kestrel::patch
