#pragma once
// Where the window starts. Run from the folder the build put it in, beside the demo
// files, it starts there; run from anywhere else (installed, or a copy), it starts in
// the folder it showed when it was last closed. No Qt: the window passes the paths in.

#include <filesystem>

namespace kestrel {

// Whether the program in `running_folder` (its executable's folder) is the one the build
// put in `build_folder`: the same folder once symlinks are resolved. A folder that is
// missing, or a copy or install elsewhere, is not.
bool RunsFromBuildFolder(const std::filesystem::path& build_folder,
                         const std::filesystem::path& running_folder);

// Whether the window can start in `folder`: an absolute path to a folder whose names can
// be read and looked up.
bool UsableStartFolder(const std::filesystem::path& folder);

// The first usable of `saved` (the folder kept from the last close, empty the first
// time), `home` and "/".
std::filesystem::path InstalledStartFolder(const std::filesystem::path& saved,
                                           const std::filesystem::path& home);

}  // namespace kestrel
