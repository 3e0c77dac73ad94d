#pragma once
// Chip images of a part split over several chips, STEM.1of2.prg.bin, STEM.2of2.prg.bin:
// their names, and the set of one part found in a listed folder. The listing enables
// Splice by it and splice takes its pieces by it, in the window and in kestrel-cli.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

struct f_list;

// "STEM.1of2" + ".prg": the piece `index` (from 0) of `count`.
std::string PieceStem(const std::string& name, int index, int count);

// The pieces of one part ("prg" or "chr") of `stem` among the .bin rows of `list`, in
// order (their names on disk, compared ignoring case, the first of a name taken), or
// none. Throws IoError for a set not whole, naming the missing piece in `folder`, and
// for pieces of two counts beside one stem.
std::vector<std::string> FindPieceSet(const f_list& list, const std::filesystem::path& folder,
                                      const std::string& stem, const std::string& part);

}  // namespace kestrel
