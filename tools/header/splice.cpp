#include "tools/header/splice.h"

#include "browser/listing.h"
#include "browser/piece_sets.h"
#include "core/file_io.h"
#include "core/ines.h"
#include "core/io_error.h"
#include "core/text.h"
#include "tools/header/split.h"

#include <memory>
#include <vector>

namespace kestrel {
namespace fs = std::filesystem;

namespace {

// STEM of STEM.hdr.bin, spelled as in the name.
std::string StemOf(const std::string& hdr) {
  return hdr.substr(0, hdr.size() >= 8 ? hdr.size() - 8 : 0);
}

// The pieces the listing found for its selected header image, with STEM.misc.bin when
// the listing holds one (found as the listing finds the others: the first .bin whose
// name is STEM.misc, ignoring case). Where the listing found a set of PRG pieces, they
// are `prg_pieces` (IoError when no longer whole).
SplicePieces SplicePiecesOf(const Listing& listing) {
  SplicePieces pieces{listing.splice_hdr, listing.splice_prg, listing.splice_chr};
  if (pieces.hdr.empty()) return pieces;
  const std::string stem = StemOf(pieces.hdr);
  // The listing names the first of a set of PRG pieces: the set stands in for the image.
  if (!NamesEqualIgnoringCase(pieces.prg, stem + ".prg.bin")) {
    pieces.prg_pieces = FindPieceSet(listing.dir_list, listing.folder, stem, "prg");
    pieces.prg.clear();
  }
  for (const auto& entry : listing.dir_list.items) {
    if (entry.kind != EntryKind::Bin || !NamesEqualIgnoringCase(entry.name, stem + kMiscImageTail))
      continue;
    pieces.misc = entry.file;
    break;
  }
  return pieces;
}

}  // namespace

std::string SpliceResultName(const std::string& splice_hdr) { return StemOf(splice_hdr) + ".nes"; }

std::optional<SplicePieces> FindSplicePieces(const fs::path& header_image) {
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
  listing.Execute(row);
  if (listing.buttons.splice_enabled) {
    SplicePieces pieces = SplicePiecesOf(listing);
    if (pieces.chr.empty())
      pieces.chr_pieces = FindPieceSet(listing.dir_list, folder, StemOf(pieces.hdr), "chr");
    return pieces;
  }
  if (!IsHeaderImage(listing.dir_list.items[static_cast<std::size_t>(row)])) return std::nullopt;
  SplicePieces pieces;
  pieces.hdr = file;
  const std::string stem = StemOf(file);
  pieces.prg_pieces = FindPieceSet(listing.dir_list, folder, stem, "prg");
  if (pieces.prg_pieces.empty()) return std::nullopt;
  // The listing's own search, for the CHR image and the misc image beside the pieces.
  for (const auto& entry : listing.dir_list.items) {
    if (entry.kind != EntryKind::Bin) continue;
    if (pieces.chr.empty() && NamesEqualIgnoringCase(entry.name, stem + ".chr")) pieces.chr = entry.file;
    if (pieces.misc.empty() && NamesEqualIgnoringCase(entry.name, stem + kMiscImageTail))
      pieces.misc = entry.file;
  }
  if (pieces.chr.empty()) pieces.chr_pieces = FindPieceSet(listing.dir_list, folder, stem, "chr");
  return pieces;
}

fs::path Splice(const fs::path& folder, const SplicePieces& pieces, const fs::path& out_dir) {
  const fs::path hdr_path = folder / pieces.hdr;
  const InFile hdr(hdr_path);
  // A part is its pieces in order, or its one image.
  struct Part {
    std::vector<fs::path> paths;
    std::vector<std::unique_ptr<InFile>> files;
    std::uint64_t size = 0;
    bool empty() const { return files.empty(); }
  };
  const auto open = [&](const std::vector<std::string>& names, const std::string& one) {
    Part part;
    for (const auto& name : names.empty() && !one.empty() ? std::vector<std::string>{one} : names) {
      part.paths.push_back(folder / name);
      part.files.push_back(std::make_unique<InFile>(part.paths.back()));
      part.size += part.files.back()->Size();
    }
    return part;
  };
  const Part prg = open(pieces.prg_pieces, pieces.prg);
  const Part chr = open(pieces.chr_pieces, pieces.chr);
  const fs::path misc_path = pieces.misc.empty() ? fs::path() : folder / pieces.misc;
  std::optional<InFile> misc;
  if (!misc_path.empty()) misc.emplace(misc_path);

  // The pieces are checked against the header before anything is written.
  const std::uint64_t hdr_size = hdr.Size();
  if (hdr_size != kHeaderSize)
    throw IoError(hdr_path, "A header image has 16 bytes; this one has " +
                                std::to_string(hdr_size));
  NES_class header;
  ReadNesHeader(hdr_path, header);
  if (header.trainer)
    throw IoError(hdr_path, "The header announces a 512-byte trainer, which the pieces never hold");
  const auto require = [](const Part& part, const char* what, std::int64_t kb) {
    const std::uint64_t needs = static_cast<std::uint64_t>(kb) * 1024;
    if (part.size < needs)
      throw IoError(part.paths.size() == 1 ? part.paths[0] : part.paths.back(),
                    std::string(what) + (part.paths.size() == 1 ? " image" : " pieces") +
                        " shorter than the header says (" + std::to_string(part.size) +
                        " bytes, the header needs " + std::to_string(needs) + ")");
  };
  if (prg.empty()) throw IoError(folder / (StemOf(pieces.hdr) + ".prg.bin"), "No PRG image");
  require(prg, "PRG", header.prg_kb);
  if (header.chr_kb > 0 && chr.empty())
    throw IoError(folder / (StemOf(pieces.hdr) + ".chr.bin"),
                  "No CHR image, and the header says " + std::to_string(header.chr_kb) +
                      " KB of CHR data");
  if (!chr.empty()) require(chr, "CHR", header.chr_kb);

  const fs::path target = (out_dir.empty() ? folder : out_dir) / SpliceResultName(pieces.hdr);
  std::vector<fs::path> inputs = {hdr_path};
  for (const Part* part : {&prg, &chr}) inputs.insert(inputs.end(), part->paths.begin(), part->paths.end());
  if (misc) inputs.push_back(misc_path);
  AtomicFile out(target, inputs);
  // Each piece is written whole, as given (a chip dump may be larger than the data).
  CopyRange(hdr, 0, hdr_size, out);
  for (const Part* part : {&prg, &chr})
    for (const auto& file : part->files) CopyRange(*file, 0, file->Size(), out);
  if (misc) CopyRange(*misc, 0, misc->Size(), out);
  out.Commit();
  return target;
}

}  // namespace kestrel
