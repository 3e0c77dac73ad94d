#pragma once
// Making a patch of two ROMs: BPS (the default), IPS or UPS, over the whole files or
// over the data after their headers.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "tools/patch/patch_common.h"

namespace kestrel::patch {

struct CreateOptions {
  std::optional<Format> format;  // none: by OUT's extension, else BPS
  bool headerless = false;       // over the data after the header and trainer of both
};

struct CreateResult {
  std::filesystem::path written;
  Format format = Format::Bps;
  std::uint64_t size = 0;
};

// The format `options` and `out` choose.
Format ChosenFormat(const CreateOptions& options, const std::filesystem::path& out);

// The patch bytes of `format` for original -> modified (PatchError when the format
// cannot say it: an IPS past 0xFFFFFF).
Bytes CreatePatchBytes(Format format, ByteView original, ByteView modified);

// Reads both ROMs (at most kMaxRomBytes each) and writes the patch atomically to `out`,
// which may be neither of them. Refusals are IoErrors naming the file concerned.
CreateResult CreatePatchFile(const std::filesystem::path& original,
                             const std::filesystem::path& modified,
                             const std::filesystem::path& out, const CreateOptions& options);

}  // namespace kestrel::patch
