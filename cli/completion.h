#pragma once
// Shell completion scripts for kestrel-cli, written from the command tree itself, so
// every command and option that --help shows completes, and nothing else.

#include <CLI/CLI.hpp>
#include <ostream>
#include <string_view>

namespace kestrel::cli {

// The completion script of `shell` (bash, zsh or fish) for the whole tree `app`, on
// `out`; false for a shell it knows no script for.
bool WriteCompletion(const CLI::App& app, std::string_view shell, std::ostream& out);

}  // namespace kestrel::cli
