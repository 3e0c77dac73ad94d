#pragma once
// Each command family adds its subcommands here.

#include <CLI/CLI.hpp>

namespace kestrel::cli {

void AddInfoCommands(CLI::App& app);  // info, ls
void AddHeaderCommands(CLI::App& app);  // split, splice, header

}  // namespace kestrel::cli
