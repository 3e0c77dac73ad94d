/*
 * Settles which list of database paths applies, extends such a list, and screens candidates by
 * file name alone.
 */
#include "tools/database/databases_in_use.h"

#include <algorithm>
#include <cstdlib>

#include "core/text.h"
#include "tools/database/database.h"

namespace kestrel::db {
namespace fs = std::filesystem;

DatabasesInUse ChooseDatabases(const std::optional<std::vector<fs::path>>& kept) {
  // Only presence is tested, so a variable set to nothing still overrides the kept list.
  if (std::getenv("KESTREL_DATABASES")) return {DefaultDatabasePaths(), true};
  if (!kept) return {DefaultDatabasePaths(), false};
  // A kept but empty list stays empty; the defaults do not return.
  return {*kept, false};
}

std::vector<fs::path> WithDatabase(std::vector<fs::path> paths, const fs::path& path) {
  // From /data, "x/../nes.xml" becomes /data/nes.xml; symlinks are not resolved, and existing
  // entries are compared as they stand.
  const fs::path added = fs::absolute(path).lexically_normal();
  if (std::find(paths.begin(), paths.end(), added) == paths.end()) paths.push_back(added);
  return paths;
}

bool LooksLikeDatabase(const fs::path& path) {
  const std::string name = path.filename().string();
  return EndsWithIgnoringCase(name, ".xml") || EndsWithIgnoringCase(name, ".dat") ||
         EndsWithIgnoringCase(name, ".hsi");
}

}  // namespace kestrel::db
