#pragma once
// The folder listing: the entries of the current folder, their order, and what the
// selected entry shows (information text, button states, splice pieces). No Qt here:
// the window copies these results into its controls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ines.h"
#include "core/io_error.h"  // kFolderNotFound, kAccessDenied
#include "core/progress.h"
#include "core/worker_pool.h"

namespace kestrel {

// The size a folder row carries.
inline constexpr std::int64_t kFolderSize = -66;

enum class EntryKind { Folder, Nes, Bin };

// The kind as it is printed: "folder", ".NES" or ".BIN".
std::string_view KindText(EntryKind kind);

struct tf_list {
  std::string name;  // folder name, or file name without its extension
  EntryKind kind = EntryKind::Folder;
  std::int64_t size = kFolderSize;
  std::string file;  // the on-disk name (empty for folders); files are opened by it

  bool IsFolder() const { return kind == EntryKind::Folder; }
};

struct f_list {
  std::vector<tf_list> items;
  std::int32_t count = 0;
  std::int32_t nes_count = 0;
  std::int32_t bin_count = 0;
};

// What the user reads when a folder cannot be read for `ec`.
std::string FolderErrorText(const std::error_code& ec);

// The states of the controls the listing decides.
struct ListingButtons {
  bool del_enabled = false;
  bool split_enabled = false;
  bool map_enabled = false;
  bool splice_enabled = false;
  bool clear_ines_visible = false;
  bool back_enabled = false;
};

struct Listing {
  // Inputs.
  std::filesystem::path folder;
  bool by_name = true;     // "Name^" on the name button
  bool keep_list = false;  // one-shot: keep dir_list, refresh the details only

  // Results.
  f_list dir_list;
  NES_class cur_nes;
  std::string info = kNoInfoText;
  int selected = -1;  // row of dir_list, -1 for none
  ListingButtons buttons;
  std::string splice_hdr, splice_prg, splice_chr;
  int runs = 0;  // rebuilds and refreshes made by the last Execute (2 after a reselect)
  // Why the last rebuild could not read the folder (kAccessDenied, kFolderNotFound);
  // empty when it could. The ".." row is listed either way.
  std::string folder_error;

  // Runs the listing with `sel` as the selected row (-1: none, counts as row 0). The
  // progress is a rebuild's (see ListFolder).
  void Execute(int sel, Progress* progress = nullptr);
  // A rebuild made elsewhere (on a worker): a listing with this one's inputs and what
  // the selection left that a folder row keeps (the splice state), without the rows,
  // which this one shows meanwhile. TakeResults takes its results back; the inputs stay
  // this one's, so a folder entered meanwhile is listed by the run asked for with it.
  Listing RebuildInputs() const;
  void TakeResults(Listing&& work);
  // Whether Execute(sel) reads the folder again: unless the list is kept and still has
  // the row (an empty kept list stays empty).
  bool ReadsFolder(int sel) const;

  std::filesystem::path FullPath(const tf_list& entry) const { return folder / entry.file; }
  const tf_list* Selected() const;

 private:
  void Rebuild(Progress* progress);
  void Describe(int sel);
};

// The listing's name order: names (a file's without its extension) by NameLess,
// letters folded and a proper prefix first. The listing keeps entries it finds equal
// in the order the folder delivered them.
bool ListingNameLess(const tf_list& a, const tf_list& b);
// The same order made total: entries equal in it go by the bytes of their on-disk
// names, so an order does not depend on the file system. The sort's copies and the
// analyser's ties stand in it.
bool ListingNameLessThenBytes(const tf_list& a, const tf_list& b);

// Entries of `folder` in listing order, without describing any of them. A folder that
// cannot be read lists only its ".." row; `error` (when given) then says why, else it
// is emptied. The progress: Start(2 * G) once the folder's G names are read, then an
// Update, one more done each, per entry as it is looked at and per entry as it is
// placed in the listing. A listing is always whole: Cancelled is not polled.
f_list ListFolder(const std::filesystem::path& folder, bool by_name, Progress* progress = nullptr,
                  std::string* error = nullptr);

// The .nes files of `folder` as a search of its games takes them: the files the listing
// shows (the same look at each entry) that are regular files, in ListingNameLessThenBytes
// order, so a search's order does not depend on the file system; `not_regular` counts
// the other .nes entries (FIFOs, devices, folders, dangling links). A folder that cannot
// be read throws IoError with FolderErrorText's reason. One stat for each .nes name,
// none for the other entries; with a `pool` the names are looked at on its threads.
std::vector<tf_list> ListNesFiles(const std::filesystem::path& folder, int* not_regular = nullptr,
                                  WorkerPool* pool = nullptr);

// The last four characters of a listing name, upper-cased (".HDR", ".PRG", ".CHR").
std::string PieceSuffix(const std::string& name);

// The entry a file of this on-disk name and size makes, or nothing when the listing
// does not show such files (only ".nes" and ".bin", any case).
std::optional<tf_list> FileEntry(const std::string& file, std::int64_t size);

// A header image: stem + ".hdr.bin".
bool IsHeaderImage(const tf_list& entry);

// Size text of the list view: "40Kb", "16b", "Folder", or empty.
std::string SizeText(const tf_list& entry);

}  // namespace kestrel
