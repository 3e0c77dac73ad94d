/*
 * Renames ROM files in place after identifying them by their hashed contents, not by their present
 * names. Both entry points refuse a database that is not a DAT, then pass their files one by one
 * to RenameOne, which looks up, checks, renames and reports to the sink. The state they hand along
 * tracks the names in each folder, so a dry run takes account of the renames it has only
 * announced.
 */
#include "tools/database/rename.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "tools/database/identify.h"

namespace kestrel::db {
namespace fs = std::filesystem;
std::string NameFromDat(const std::string& game_name, const fs::path& rom) {
  std::string name = game_name;
  std::replace(name.begin(), name.end(), '/', '_');
  // The extension is appended, not swapped in, so a dot inside the title survives: "A/B v1.2" for
  // x.NES gives "A_B v1.2.NES".
  return name + rom.extension().string();
}

namespace {

// What each folder holds as the run goes on, and the longest name it takes.
struct RenameState {
  std::map<fs::path, std::set<std::string>> names;
  std::map<fs::path, std::size_t> name_max;
};

void RenameOne(const fs::path& from, const Database& dat, bool dry_run, KeyReader& reader,
               RenameState& state, RenameSink& sink) {
  const fs::path dir = from.parent_path();
  const std::string old_name = from.filename().string();
  std::set<std::string>& names = state.names[dir];
  if (!state.name_max.count(dir)) state.name_max[dir] = NameMax(dir);
  const std::size_t name_max = state.name_max[dir];
  const DbEntry* entry = nullptr;
  try {
    const RomKeys keys = reader.OfFile(from);
    entry = dat.Match(keys[KeyKind::WholeFile]);  // a headered DAT
    if (!entry) entry = dat.Match(keys[KeyKind::AfterHeader]);
  } catch (const IoError& e) {
    sink.Problem(from, e.ReasonWithDetail());
    return;
  }
  if (!entry) return;
  if (entry->title.empty()) {
    sink.Problem(from, "not renamed: the DAT gives its game no name");
    return;
  }
  // Such a name would reach every terminal that lists the folder.
  if (HasControlCharacter(entry->title)) {
    sink.Problem(from, "not renamed: the database name holds a control character");
    return;
  }
  const std::string new_name = NameFromDat(entry->title, from);
  // A file that already has its name must stop here, or it would be refused as colliding with
  // itself.
  if (new_name == old_name) return;
  const fs::path to = dir / new_name;
  int err = 0;
  // What the file system refuses is refused in a dry run too.
  if (new_name.size() > name_max)
    err = ENAMETOOLONG;
  else if (dry_run)
    err = names.count(new_name) ? EEXIST : 0;
  else
    err = RenameNoReplace(from, to);
  if (err == EEXIST) {
    sink.Problem(from, "not renamed: " + to.string() + " already exists");
    return;
  }
  if (err != 0) {
    sink.Problem(from, "not renamed to " + to.string() + ": " + std::strerror(err));
    return;
  }
  // Frees the old name and takes the new one for the files that follow. After a.nes becomes b.nes,
  // a dry run lets a later file become a.nes and refuses a second b.nes, though the disk has not
  // changed.
  names.erase(old_name);
  names.insert(new_name);
  sink.Renamed(from, to);
}

}  // namespace

void RenameFromDat(const fs::path& dir, const Database& dat, bool dry_run, RenameSink& sink) {
  if (!IsDat(dat.format()))
    throw IoError(dat.path(), "not a DAT: rename takes the game names of a Logiqx or clrmamepro DAT");
  RequireFolder(dir);
  std::error_code ec;
  std::set<std::string> names;  // what the folder holds, as the run goes on
  std::vector<std::string> roms;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Every entry counts, sub-folders and other file types included, since any of them can occupy
    // a wanted name. The listing ends before the first rename, so the iterator never meets a
    // renamed file.
    names.insert(name);
    if (EndsWithIgnoringCase(name, ".nes")) roms.push_back(name);
  }
  if (ec) throw IoError(dir, FolderErrorText(ec));
  std::sort(roms.begin(), roms.end(), NameLess);

  RenameState state;
  state.names[dir] = std::move(names);
  KeyReader reader(NeedsOf(dat));
  for (const std::string& old_name : roms) RenameOne(dir / old_name, dat, dry_run, reader, state, sink);
}

void RenameFilesFromDat(const std::vector<fs::path>& files, const Database& dat, bool dry_run,
                        RenameSink& sink) {
  if (!IsDat(dat.format()))
    throw IoError(dat.path(), "not a DAT: rename takes the game names of a Logiqx or clrmamepro DAT");
  RenameState state;
  KeyReader reader(NeedsOf(dat));
  for (const fs::path& file : files) {
    const fs::path dir = file.parent_path();
    // Files of a folder already seen keep its tracked set. Listing it again in a dry run would
    // bring back the old names and lose the announced ones.
    if (!state.names.count(dir)) {
      std::set<std::string>& names = state.names[dir];
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
      if (ec) {
        sink.Problem(file, FolderErrorText(ec));
        continue;
      }
    }
    RenameOne(file, dat, dry_run, reader, state, sink);
  }
}

}  // namespace kestrel::db
