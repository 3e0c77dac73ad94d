#pragma once
// Which database files the window's folder check uses: the installed ones, unless the
// user chose others (kept by the window); KESTREL_DATABASES, when set, wins over both.

#include <filesystem>
#include <optional>
#include <vector>

namespace kestrel::db {

struct DatabasesInUse {
  std::vector<std::filesystem::path> paths;
  // KESTREL_DATABASES decides: the user's choice is not used, nor changed.
  bool from_environment = false;
};

// `kept` is the user's list, or none while the user has chosen nothing.
DatabasesInUse ChooseDatabases(const std::optional<std::vector<std::filesystem::path>>& kept);

// The list with `path` added at its end (once: a path already there is not added again).
std::vector<std::filesystem::path> WithDatabase(std::vector<std::filesystem::path> paths,
                                                const std::filesystem::path& path);

// A file that may be a database, by its name: .xml (NstDatabase, a DAT), .dat, .hsi.
bool LooksLikeDatabase(const std::filesystem::path& path);

}  // namespace kestrel::db
