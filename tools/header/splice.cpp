#include "tools/header/splice.h"

#include "browser/listing.h"
#include "core/file_io.h"

namespace kestrel {
namespace fs = std::filesystem;

std::string SpliceResultName(const std::string& splice_hdr) {
  const std::size_t keep = splice_hdr.size() >= 8 ? splice_hdr.size() - 8 : 0;
  return splice_hdr.substr(0, keep) + ".nes";
}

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
  if (!listing.buttons.splice_enabled) return std::nullopt;
  return SplicePieces{listing.splice_hdr, listing.splice_prg, listing.splice_chr};
}

fs::path Splice(const fs::path& folder, const SplicePieces& pieces, const fs::path& out_dir) {
  const Bytes hdr = ReadFile(folder / pieces.hdr);
  const Bytes prg = ReadFile(folder / pieces.prg);
  const Bytes chr = pieces.chr.empty() ? Bytes{} : ReadFile(folder / pieces.chr);
  const fs::path target = (out_dir.empty() ? folder : out_dir) / SpliceResultName(pieces.hdr);
  AtomicFile out(target);
  out.Write(hdr);
  out.Write(prg);
  out.Write(chr);
  out.Commit();
  return target;
}

}  // namespace kestrel
