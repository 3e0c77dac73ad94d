#pragma once
// Splicing a header image, a PRG image and an optional CHR image into a .nes file.

#include <filesystem>
#include <optional>
#include <string>

namespace kestrel {

// The on-disk names of the pieces in one folder, as the listing leaves them in
// splice_hdr, splice_prg and splice_chr (chr empty when there is no CHR image).
struct SplicePieces {
  std::string hdr, prg, chr;
};

// stem + ".nes" for the header image stem + ".hdr.bin", stem spelled as in its name.
std::string SpliceResultName(const std::string& splice_hdr);

// The pieces beside `header_image` found as the listing finds them (names compared
// ignoring case), or nothing when `header_image` is not a header image or has no PRG
// image beside it.
std::optional<SplicePieces> FindSplicePieces(const std::filesystem::path& header_image);

// Splice: the pieces in `folder` joined, byte for byte, into SpliceResultName in
// `out_dir` (empty: `folder`); returns the result's path. Every piece is read whole
// before the result is written, and the result replaces an old file of its name only
// once complete, so a piece that cannot be read leaves that file as it was.
std::filesystem::path Splice(const std::filesystem::path& folder, const SplicePieces& pieces,
                             const std::filesystem::path& out_dir = {});

}  // namespace kestrel
