#include "tools/header/splice.h"

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/ines.h"
#include "core/io_error.h"
#include "core/text.h"
#include "tools/header/split.h"

#include <memory>
#include <vector>

namespace kestrel {
namespace fs = std::filesystem;

std::string SpliceResultName(const std::string& splice_hdr) {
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
    pieces.misc = entry.file;
    break;
  }
  return pieces;
}

namespace {

std::string StemOf(const std::string& hdr) {
  return hdr.substr(0, hdr.size() >= 8 ? hdr.size() - 8 : 0);
}

// N of "K" + "of" + "N" + tail, with K from 1 to N; 0 when `rest` is not that.
struct PieceName {
  int index = 0;  // from 1
  int count = 0;
};
PieceName ReadPieceName(const std::string& rest, const std::string& tail) {
  const std::string upper = UpperAscii(rest);
  const std::string want = UpperAscii(tail);
  if (upper.size() <= want.size() || upper.compare(upper.size() - want.size(), want.size(), want) != 0)
    return {};
  const std::string middle = upper.substr(0, upper.size() - want.size());
  const auto of = middle.find("OF");
  if (of == std::string::npos || of == 0 || of + 2 >= middle.size() || of > 4 ||
      middle.size() - of - 2 > 4)
    return {};
  const auto digits = [](const std::string& t) {
    return t.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string k = middle.substr(0, of), n = middle.substr(of + 2);
  if (!digits(k) || !digits(n)) return {};
  PieceName p{std::stoi(k), std::stoi(n)};
  if (p.index < 1 || p.count < 2 || p.index > p.count) return {};
  return p;
}

// The pieces of one part ("prg" or "chr") in order, or none; throws for a set not whole.
std::vector<std::string> FindPartPieces(const Listing& listing, const fs::path& folder,
                                        const std::string& stem, const std::string& part) {
  std::vector<std::string> files;
  int count = 0;
  for (const auto& entry : listing.dir_list.items) {
    if (entry.kind != EntryKind::Bin || entry.name.size() <= stem.size() + 1 ||
        !NamesEqualIgnoringCase(entry.name.substr(0, stem.size() + 1), stem + "."))
      continue;
    const PieceName p = ReadPieceName(entry.name.substr(stem.size() + 1), "." + part);
    if (p.count == 0) continue;
    if (count != 0 && p.count != count)
      throw IoError(folder / entry.file, "pieces of " + std::to_string(count) + " and of " +
                                             std::to_string(p.count) + " chips beside one header "
                                             "image: which set is meant is unclear");
    count = p.count;
    files.resize(static_cast<std::size_t>(count));
    // The first of a name is the piece, as the listing takes the others.
    if (files[static_cast<std::size_t>(p.index - 1)].empty())
      files[static_cast<std::size_t>(p.index - 1)] = entry.file;
  }
  for (int i = 0; i < count; ++i)
    if (files[static_cast<std::size_t>(i)].empty())
      throw IoError(folder / (PieceStem(stem, i, count) + "." + part + ".bin"),
                    "piece missing: the " + std::to_string(count) +
                        " pieces are joined only when all of them are there");
  return files;
}

}  // namespace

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
      pieces.chr_pieces = FindPartPieces(listing, folder, StemOf(pieces.hdr), "chr");
    return pieces;
  }
  if (!IsHeaderImage(listing.dir_list.items[static_cast<std::size_t>(row)])) return std::nullopt;
  SplicePieces pieces;
  pieces.hdr = file;
  const std::string stem = StemOf(file);
  pieces.prg_pieces = FindPartPieces(listing, folder, stem, "prg");
  if (pieces.prg_pieces.empty()) return std::nullopt;
  // The listing's own search, for the CHR image and the misc image beside the pieces.
  for (const auto& entry : listing.dir_list.items) {
    if (entry.kind != EntryKind::Bin) continue;
    if (pieces.chr.empty() && NamesEqualIgnoringCase(entry.name, stem + ".chr")) pieces.chr = entry.file;
    if (pieces.misc.empty() && NamesEqualIgnoringCase(entry.name, stem + kMiscImageTail))
      pieces.misc = entry.file;
  }
  if (pieces.chr.empty()) pieces.chr_pieces = FindPartPieces(listing, folder, stem, "chr");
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
