/*
 * Joins a header image, a PRG image and optional CHR and misc images into one .nes file.
 * FindSplicePieces runs a listing of its own twice, once to find the header's row and once to
 * select it, and SplicePiecesOf turns the outcome into file names. Splice opens those files, holds
 * them against the header and streams them in the order header, PRG, CHR, misc. The result counts
 * as written only when Commit is reached, so a failing check or copy throws before that.
 */
#include "tools/header/splice.h"

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/ines.h"
#include "core/io_error.h"
#include "core/text.h"
#include "tools/header/split.h"

#include <vector>

namespace kestrel {
namespace fs = std::filesystem;

std::string SpliceResultName(const std::string& splice_hdr) {
  // The 8 characters dropped are ".hdr.bin", so "Game.hdr.bin" becomes "Game.nes". A shorter name
  // keeps nothing and gives ".nes" instead of wrapping the unsigned subtraction.
  const std::size_t keep = splice_hdr.size() >= 8 ? splice_hdr.size() - 8 : 0;
  return splice_hdr.substr(0, keep) + ".nes";
}

SplicePieces SplicePiecesOf(const Listing& listing) {
  SplicePieces pieces{listing.splice_hdr, listing.splice_prg, listing.splice_chr};
  if (pieces.hdr.empty()) return pieces;
  const std::string stem = pieces.hdr.substr(0, pieces.hdr.size() >= 8 ? pieces.hdr.size() - 8 : 0);
  for (const auto& entry : listing.dir_list.items) {
    if (entry.kind != EntryKind::Bin || !NamesEqualIgnoringCase(entry.name, stem + kMiscImageTail))
      continue;
    // The match ignores case, so the on-disk spelling is taken from the entry rather than built
    // from the stem.
    pieces.misc = entry.file;
    break;
  }
  return pieces;
}

std::optional<SplicePieces> FindSplicePieces(const fs::path& header_image) {
  // A bare file name has no parent path, and the working folder stands in for it.
  const fs::path folder = header_image.has_parent_path() ? header_image.parent_path() : ".";
  const std::string file = header_image.filename().string();
  Listing listing;
  listing.folder = folder;
  listing.Execute(0);
  int row = -1;
  for (std::size_t i = 0; i < listing.dir_list.items.size(); ++i)
    if (!listing.dir_list.items[i].IsFolder() && listing.dir_list.items[i].file == file)
      row = static_cast<int>(i);
  if (row < 0) return std::nullopt;
  listing.keep_list = true;
  // The row is an index into the list the first run filled, so it means the same entry only while
  // that list keeps its order.
  listing.Execute(row);
  if (!listing.buttons.splice_enabled) return std::nullopt;
  return SplicePiecesOf(listing);
}

fs::path Splice(const fs::path& folder, const SplicePieces& pieces, const fs::path& out_dir) {
  const fs::path hdr_path = folder / pieces.hdr;
  const fs::path prg_path = folder / pieces.prg;
  const fs::path chr_path = pieces.chr.empty() ? fs::path() : folder / pieces.chr;
  const InFile hdr(hdr_path);
  const InFile prg(prg_path);
  std::optional<InFile> chr;
  if (!chr_path.empty()) chr.emplace(chr_path);
  const fs::path misc_path = pieces.misc.empty() ? fs::path() : folder / pieces.misc;
  std::optional<InFile> misc;
  if (!misc_path.empty()) misc.emplace(misc_path);

  // The pieces are checked against the header before anything is written.
  const std::uint64_t hdr_size = hdr.Size();
  // The size is checked before the header is parsed, so a wrong file is reported by its length.
  if (hdr_size != kHeaderSize)
    throw IoError(hdr_path, "A header image has 16 bytes; this one has " +
                                std::to_string(hdr_size));
  NES_class header;
  ReadNesHeader(hdr_path, header);
  if (header.trainer)
    throw IoError(hdr_path, "The header announces a 512-byte trainer, which the pieces never hold");
  const auto require = [](const fs::path& path, const char* part, std::uint64_t has,
                          std::int64_t kb) {
    // With 32 KB in the header the piece needs 32768 bytes: 32767 throws, 65536 passes.
    const std::uint64_t needs = static_cast<std::uint64_t>(kb) * 1024;
    if (has < needs)
      throw IoError(path, std::string(part) + " image shorter than the header says (" +
                              std::to_string(has) + " bytes, the header needs " +
                              std::to_string(needs) + ")");
  };
  require(prg_path, "PRG", prg.Size(), header.prg_kb);
  if (header.chr_kb > 0 && !chr)
    throw IoError(folder / (pieces.hdr.substr(0, pieces.hdr.size() >= 8 ? pieces.hdr.size() - 8 : 0) +
                            ".chr.bin"),
                  "No CHR image, and the header says " + std::to_string(header.chr_kb) +
                      " KB of CHR data");
  // A CHR image beside a header that states 0 KB needs 0 bytes, so it passes and is still written.
  if (chr) require(chr_path, "CHR", chr->Size(), header.chr_kb);

  const fs::path target = (out_dir.empty() ? folder : out_dir) / SpliceResultName(pieces.hdr);
  // AtomicFile gets the paths being read so that a target equal to one of them is refused.
  std::vector<fs::path> inputs = {hdr_path, prg_path};
  if (chr) inputs.push_back(chr_path);
  if (misc) inputs.push_back(misc_path);
  AtomicFile out(target, inputs);
  // Each piece is written whole, as given (a chip dump may be larger than the data).
  CopyRange(hdr, 0, hdr_size, out);
  CopyRange(prg, 0, prg.Size(), out);
  if (chr) CopyRange(*chr, 0, chr->Size(), out);
  if (misc) CopyRange(*misc, 0, misc->Size(), out);
  out.Commit();
  return target;
}

}  // namespace kestrel
