/*
 * Picks a folder to start in by asking the file system about each candidate; errors count as a
 * "no" and are not thrown.
 */
#include "platform/start_folder.h"

#include <unistd.h>

#include <system_error>

namespace kestrel {
namespace fs = std::filesystem;

bool RunsFromBuildFolder(const fs::path& build_folder, const fs::path& running_folder) {
  if (build_folder.empty() || running_folder.empty()) return false;
  std::error_code error;
  const bool same = fs::equivalent(build_folder, running_folder, error);
  return !error && same;
}

bool UsableStartFolder(const fs::path& folder) {
  if (folder.empty() || !folder.is_absolute()) return false;
  std::error_code error;
  // Listing names needs read permission, reaching the entries needs search permission (X_OK).
  return fs::is_directory(folder, error) && access(folder.c_str(), R_OK | X_OK) == 0;
}

fs::path InstalledStartFolder(const fs::path& saved, const fs::path& home) {
  // The order is the preference: home is tried only when saved fails.
  for (const fs::path& folder : {saved, home})
    if (UsableStartFolder(folder)) return folder;
  return "/";
}

}  // namespace kestrel
