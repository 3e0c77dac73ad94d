#include "browser/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "browser/piece_sets.h"
#include "core/io_error.h"
#include "core/text.h"
#include "platform/os.h"

namespace kestrel {
namespace fs = std::filesystem;

namespace {

struct Found {
  std::vector<tf_list> folders;
  std::vector<tf_list> files;
  int other_nes = 0;  // .nes entries that are no regular file, or could not be looked at
  std::string error;  // why the folder could not be read, empty when it could
};

// One more entry done, counted across the reading and the placing.
class Steps {
 public:
  explicit Steps(Progress* progress) : progress_(progress) {}
  void Start(int total) {
    if (progress_) progress_->Start(total);
  }
  void Step() {
    if (progress_) progress_->Update(++done_, {});
  }

 private:
  Progress* progress_;
  int done_ = 0;
};

// What one look at an entry found: its type now (links followed, not as the folder read
// it) and a file's size. One stat.
struct Look {
  enum Kind { kGone, kFolder, kRegular, kOther } kind = kGone;
  std::int64_t size = 0;
};

// `name` in the folder open as `folder_fd`: the kernel walks one name, not the
// folder's whole path again for each entry.
Look LookAt(int folder_fd, const std::string& name) {
  struct stat st {};
  if (fstatat(folder_fd, name.c_str(), &st, 0) != 0) return {};
  if (S_ISDIR(st.st_mode)) return {Look::kFolder, 0};
  if (S_ISREG(st.st_mode)) return {Look::kRegular, static_cast<std::int64_t>(st.st_size)};
  return {Look::kOther, 0};  // sockets, devices, fifos
}

// Whether a name the folder gave is a folder, by the type the folder gave with it; a
// link, or a name of no type given, is looked at (links followed).
bool IsFolder(const dirent& read, const fs::path& path) {
  if (read.d_type != DT_LNK && read.d_type != DT_UNKNOWN) return read.d_type == DT_DIR;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's names are read first, so that the progress can be sized; each entry is
// then looked at, with one step per entry. `nes_only`: only the .nes names are read
// (a search of the folder's games needs no other). With a `pool` the entries are looked
// at on its threads and then placed in the folder's order, without steps.
Found Enumerate(const fs::path& folder, Steps& steps, bool nes_only = false,
                WorkerPool* pool = nullptr) {
  Found found;
  std::error_code ec;
  // A name the folder gave; once looked at, the entry it lists as a file (none for
  // other names).
  struct Named {
    std::string name;
    std::optional<tf_list> listed;
  };
  std::vector<Named> entries;
  // A ".." row exactly when the folder has a parent, also when the folder cannot be
  // read: the user can always go back.
  const bool has_parent = !fs::absolute(folder, ec).lexically_normal().relative_path().empty();
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) {
    found.error = FolderErrorText({errno, std::generic_category()});
  } else {
    // Only folders and the two ROM extensions count; the type is the one the folder
    // gave with the name, so nothing is opened yet.
    for (;;) {
      errno = 0;
      const dirent* read = readdir(dir.get());
      if (!read) {
        if (errno != 0) ec.assign(errno, std::generic_category());
        break;
      }
      std::string name = read->d_name;
      if (name == "." || name == "..") continue;
      const bool nes = EndsWithIgnoringCase(name, ".nes");  // as FileEntry decides
      if (nes_only ? nes
                   : nes || EndsWithIgnoringCase(name, ".bin") || IsFolder(*read, folder / name))
        entries.push_back({std::move(name), {}});
    }
    if (ec) found.error = FolderErrorText(ec);
    // Names that can be read but not looked up (no search permission) list nothing.
    if (!ec && SearchDenied(folder)) {
      found.error = kAccessDenied;
      entries.clear();
    }
  }
  steps.Start(static_cast<int>(2 * (entries.size() + (has_parent ? 1 : 0))));
  if (has_parent) {
    found.folders.push_back({"..", EntryKind::Folder, kFolderSize, {}});
    steps.Step();
  }
  // One entry looked at, and placed by what its look found.
  const int folder_fd = dir ? dirfd(dir.get()) : -1;
  const auto look_at = [folder_fd](Named& entry) {
    entry.listed = FileEntry(entry.name, 0);
    return LookAt(folder_fd, entry.name);
  };
  const auto place = [&found](Named& entry, const Look& look) {
    std::optional<tf_list>& listed = entry.listed;
    // A .nes name that lists no file is counted for the searches of a folder's games.
    const auto skip_nes = [&] { found.other_nes += listed && listed->kind == EntryKind::Nes; };
    if (look.kind == Look::kGone) return skip_nes();
    if (look.kind == Look::kFolder) {
      skip_nes();
      found.folders.push_back({std::move(entry.name), EntryKind::Folder, kFolderSize, {}});
      return;
    }
    if (!listed) return;
    if (look.kind != Look::kRegular) return skip_nes();  // sockets, devices, fifos, dead links
    listed->size = look.size;
    found.files.push_back(std::move(*listed));
  };
  if (pool && entries.size() > 1) {
    std::vector<Look> looks(entries.size());
    const std::atomic<bool> stop{false};
    pool->Run(
        entries.size(), [&](std::size_t i) { looks[i] = look_at(entries[i]); }, [] {},
        stop);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      place(entries[i], looks[i]);
      steps.Step();
    }
  } else {
    for (Named& entry : entries) {
      place(entry, look_at(entry));
      steps.Step();
    }
  }
  return found;
}

}  // namespace

std::string FolderErrorText(const std::error_code& ec) {
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return kAccessDenied;
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return kFolderNotFound;
  return ec.message();
}

std::string_view KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::Nes: return ".NES";
    case EntryKind::Bin: return ".BIN";
    case EntryKind::Folder: break;
  }
  return "folder";
}

std::string PieceSuffix(const std::string& name) {
  return UpperAscii(name.size() >= 4 ? name.substr(name.size() - 4) : name);
}

std::optional<tf_list> FileEntry(const std::string& file, std::int64_t size) {
  // Only the two ROM extensions count; the name then ends in exactly four characters.
  if (file.size() < 4) return std::nullopt;
  const std::string suffix = UpperAscii(file.substr(file.size() - 4));
  if (suffix != ".NES" && suffix != ".BIN") return std::nullopt;
  const EntryKind kind = suffix == ".NES" ? EntryKind::Nes : EntryKind::Bin;
  return tf_list{file.substr(0, file.size() - 4), kind, size, file};
}

bool IsHeaderImage(const tf_list& entry) {
  return entry.kind == EntryKind::Bin && PieceSuffix(entry.name) == ".HDR";
}

std::string SizeText(const tf_list& entry) {
  if (entry.kind == EntryKind::Nes) return std::to_string(entry.size / 1024) + "Kb";
  if (entry.kind == EntryKind::Bin) {
    const auto kb = entry.size / 1024;
    return kb != 0 ? std::to_string(kb) + "Kb" : std::to_string(entry.size) + "b";
  }
  if (entry.IsFolder()) return "Folder";
  return {};
}

bool ListingNameLess(const tf_list& a, const tf_list& b) {
  return NameLess(a.name, b.name);
}

bool ListingNameLessThenBytes(const tf_list& a, const tf_list& b) {
  if (ListingNameLess(a, b)) return true;
  if (ListingNameLess(b, a)) return false;
  // A folder's entry has no on-disk name of its own: its name is it.
  return (a.file.empty() ? a.name : a.file) < (b.file.empty() ? b.name : b.file);
}

f_list ListFolder(const fs::path& folder, bool by_name, Progress* progress, std::string* error) {
  Steps steps(progress);
  Found found = Enumerate(folder, steps);
  if (error) *error = found.error;

  // ".." stays on top; the other folders and the files in a stable order.
  auto first_named = found.folders.begin();
  if (first_named != found.folders.end() && first_named->name == "..") ++first_named;
  std::stable_sort(first_named, found.folders.end(), ListingNameLess);
  if (by_name)
    std::stable_sort(found.files.begin(), found.files.end(), ListingNameLess);
  else
    std::stable_sort(found.files.begin(), found.files.end(),
                     [](const tf_list& a, const tf_list& b) { return a.size < b.size; });

  // One step per entry placed, as it is placed.
  f_list list;
  list.items.reserve(found.folders.size() + found.files.size());
  for (auto& entry : found.folders) {
    list.items.push_back(std::move(entry));
    steps.Step();
  }
  for (auto& file : found.files) {
    if (file.kind == EntryKind::Nes)
      ++list.nes_count;
    else
      ++list.bin_count;
    list.items.push_back(std::move(file));
    steps.Step();
  }
  list.count = static_cast<std::int32_t>(list.items.size());
  return list;
}

std::vector<tf_list> ListNesFiles(const fs::path& folder, int* not_regular, WorkerPool* pool) {
  Steps no_steps(nullptr);
  Found found = Enumerate(folder, no_steps, true, pool);
  if (!found.error.empty()) throw IoError(folder, found.error);
  std::vector<tf_list> games;
  games.reserve(found.files.size());
  for (tf_list& file : found.files)
    if (file.kind == EntryKind::Nes) games.push_back(std::move(file));
  // ListingNameLessThenBytes, each name folded once: the folded names in byte order,
  // then the on-disk names.
  std::vector<std::string> keys;
  keys.reserve(games.size());
  for (const tf_list& game : games) keys.push_back(UpperAscii(game.name));
  std::vector<std::size_t> order(games.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int folded = keys[a].compare(keys[b]);
    return folded != 0 ? folded < 0 : games[a].file < games[b].file;
  });
  std::vector<tf_list> sorted;
  sorted.reserve(games.size());
  for (const std::size_t i : order) sorted.push_back(std::move(games[i]));
  if (not_regular) *not_regular = found.other_nes;
  return sorted;
}

const tf_list* Listing::Selected() const {
  if (selected < 0 || selected >= dir_list.count) return nullptr;
  return &dir_list.items[static_cast<std::size_t>(selected)];
}

void Listing::Rebuild(Progress* progress) {
  dir_list = ListFolder(folder, by_name, progress, &folder_error);
}

void Listing::Describe(int sel) {
  const tf_list& entry = dir_list.items[static_cast<std::size_t>(sel)];
  if (entry.IsFolder()) {
    info = kNoInfoText;
    buttons.del_enabled = false;
    buttons.map_enabled = false;
    return;
  }
  buttons.del_enabled = true;
  if (entry.kind == EntryKind::Nes || IsHeaderImage(entry)) {
    try {
      ReadNesHeader(FullPath(entry), cur_nes);
      info = InfoText(cur_nes);
      buttons.clear_ines_visible = cur_nes.dirty;
      buttons.map_enabled = true;
      buttons.split_enabled = true;
    } catch (const IoError& e) {
      // The folder is still listed; the one line says why there is nothing to show.
      cur_nes = NES_class{};
      info = "No header: " + e.reason() + "\r\n";
      buttons.map_enabled = false;
      buttons.split_enabled = false;
    }
    buttons.splice_enabled = false;
  } else {
    info = kNoInfoText;
    buttons.split_enabled = false;
    buttons.map_enabled = false;
  }
  if (entry.kind != EntryKind::Bin) return;

  buttons.map_enabled = false;
  buttons.split_enabled = false;
  const std::string stem = entry.name.substr(0, entry.name.size() >= 4 ? entry.name.size() - 4 : 0);
  // Pieces are matched ignoring case; the names kept are the ones on disk.
  struct Piece {
    std::string suffix;
    bool found = false;
    std::string file;
  } pieces[3] = {{".hdr", false, {}}, {".prg", false, {}}, {".chr", false, {}}};
  for (auto& piece : pieces) {
    piece.file = stem + piece.suffix + ".bin";
    // The first .bin of that name is the piece, whatever else shares the name.
    for (const auto& other : dir_list.items) {
      if (other.kind != EntryKind::Bin || !NamesEqualIgnoringCase(other.name, stem + piece.suffix))
        continue;
      piece.file = other.file;
      piece.found = true;
      break;
    }
  }
  // Without STEM.prg.bin, a whole set of PRG pieces (STEM.1of2.prg.bin ...) stands in,
  // the first named; splice takes them as kestrel-cli does (FindSplicePieces).
  if (IsHeaderImage(entry) && pieces[0].found && !pieces[1].found) {
    try {
      const std::vector<std::string> set = FindPieceSet(dir_list, folder, stem, "prg");
      if (!set.empty()) {
        pieces[1].file = set.front();
        pieces[1].found = true;
      }
    } catch (const IoError&) {
      // A set not whole is not spliced.
    }
  }
  if (IsHeaderImage(entry) && pieces[0].found && pieces[1].found) {
    buttons.splice_enabled = true;
    splice_hdr = entry.file;
    splice_prg = pieces[1].file;
    splice_chr = pieces[2].found ? pieces[2].file : std::string();
  } else {
    buttons.splice_enabled = false;
  }
}

Listing Listing::RebuildInputs() const {
  Listing work;
  work.folder = folder;
  work.by_name = by_name;
  work.cur_nes = cur_nes;
  work.info = info;
  work.buttons = buttons;
  work.splice_hdr = splice_hdr;
  work.splice_prg = splice_prg;
  work.splice_chr = splice_chr;
  return work;
}

void Listing::TakeResults(Listing&& work) {
  dir_list = std::move(work.dir_list);
  cur_nes = std::move(work.cur_nes);
  info = std::move(work.info);
  selected = work.selected;
  buttons = work.buttons;
  splice_hdr = std::move(work.splice_hdr);
  splice_prg = std::move(work.splice_prg);
  splice_chr = std::move(work.splice_chr);
  runs = work.runs;
  folder_error = std::move(work.folder_error);
}

bool Listing::ReadsFolder(int sel) const {
  return !keep_list || (dir_list.count > 0 && std::max(sel, 0) >= dir_list.count);
}

void Listing::Execute(int sel, Progress* progress) {
  runs = 0;
  for (;;) {
    ++runs;
    buttons.back_enabled = false;
    buttons.split_enabled = false;
    buttons.clear_ines_visible = false;
    if (sel < 0) sel = 0;
    if (!keep_list) Rebuild(progress);

    if (dir_list.count == 0) {
      info = kNoInfoText;
      buttons.del_enabled = buttons.map_enabled = buttons.split_enabled = false;
      selected = -1;
    } else if (sel < dir_list.count) {
      Describe(sel);
      selected = sel;
    } else {
      // The old row is gone: describe the last one in a second run.
      keep_list = false;
      sel = dir_list.count - 1;
      continue;
    }
    buttons.back_enabled = !dir_list.items.empty() && dir_list.items.front().name == "..";
    keep_list = false;
    return;
  }
}

}  // namespace kestrel
