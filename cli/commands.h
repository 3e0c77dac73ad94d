#pragma once
// Each command family adds its subcommands here.

#include <CLI/CLI.hpp>

namespace kestrel::cli {

void AddInfoCommands(CLI::App& app);  // info, ls
void AddHeaderCommands(CLI::App& app);  // split, splice, header
void AddMultiromCommands(CLI::App& app);  // multi, analyse, stretch
void AddSortCommands(CLI::App& app);  // sort
void AddCsvCommands(CLI::App& app);  // csv
void AddMapCommands(CLI::App& app);  // map, bank export|import
void AddDbCommands(CLI::App& app);  // identify, verify, db show|stats, rename
void AddPatchCommands(CLI::App& app);  // patch apply|create|info
void AddAssembleCommands(CLI::App& app);  // assemble

}  // namespace kestrel::cli
