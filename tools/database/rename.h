#pragma once
// Renaming ROMs to the names a Logiqx DAT gives their games.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/database/database.h"

namespace kestrel::db {

class RenameSink {
 public:
  virtual ~RenameSink() = default;
  virtual void Renamed(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void Problem(const std::filesystem::path& file, const std::string& message) = 0;
};

// The file name a DAT's game name gives a ROM: the name with "/" as "_", then the
// ROM's own extension.
std::string NameFromDat(const std::string& game_name, const std::filesystem::path& rom);

// Renames each .nes file of `dir` (not its sub-folders) that `dat` identifies to
// NameFromDat, in name order, never over an existing file (that one is named to the
// sink and skipped). A game name holding a control character, or a name longer than
// the file system takes, is named to the sink and left. With `dry_run` nothing is
// renamed, and the sink hears what would be, refusals alike. Throws IoError when `dat`
// is not a DAT (Logiqx or clrmamepro) or `dir` cannot be listed.
void RenameFromDat(const std::filesystem::path& dir, const Database& dat, bool dry_run,
                   RenameSink& sink);

// The same for the chosen `files` (of any folders), in the order given: the same rules
// and refusals, each checked against what its own folder holds. With `dry_run` it is
// the preview of what renaming them would do.
void RenameFilesFromDat(const std::vector<std::filesystem::path>& files, const Database& dat,
                        bool dry_run, RenameSink& sink);

}  // namespace kestrel::db
