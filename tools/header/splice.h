#pragma once
// Splicing a header image, a PRG image and an optional CHR image into a .nes file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// The on-disk names of the pieces in one folder, as the listing leaves them in
// splice_hdr, splice_prg and splice_chr (chr empty when there is no CHR image), and
// STEM.misc.bin, the bytes after CHR, when it is there.
struct SplicePieces {
  std::string hdr, prg, chr;
  std::string misc = {};
  // A part over several chips: STEM.1of2.prg.bin, STEM.2of2.prg.bin, in order; these
  // stand in for `prg` (`chr`) when not empty.
  std::vector<std::string> prg_pieces = {};
  std::vector<std::string> chr_pieces = {};
};

// stem + ".nes" for the header image stem + ".hdr.bin", stem spelled as in its name.
std::string SpliceResultName(const std::string& splice_hdr);

// The pieces beside `header_image` found as the listing finds them (names compared
// ignoring case), or nothing when `header_image` is not a header image or has no PRG
// image beside it. Without STEM.prg.bin (STEM.chr.bin) the pieces of a part over several
// chips are taken, all of them: one missing is refused (IoError naming it), and so are
// two sets of pieces of one part.
std::optional<SplicePieces> FindSplicePieces(const std::filesystem::path& header_image);

// Splice: the pieces in `folder` joined, byte for byte, into SpliceResultName in
// `out_dir` (empty: `folder`), the misc image, when there is one, last; returns the
// result's path. Refused before anything is written: a header image that is not 16
// bytes, a header announcing a trainer, a piece shorter than the header's size (longer
// ones are written whole), a result that is one of the pieces. The result replaces an
// old file of its name only once complete, and the pieces are streamed, so memory
// stays small whatever their size.
std::filesystem::path Splice(const std::filesystem::path& folder, const SplicePieces& pieces,
                             const std::filesystem::path& out_dir = {});

}  // namespace kestrel
