#pragma once
// The file loop of the commands that take several FILEs (info, split, header, map).

#include <CLI/CLI.hpp>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrel::cli {

// One file's work; what it prints goes to `out`.
using FileWork = std::function<void(const std::string& file, std::ostream& out)>;

// Does `work` for each of `files`, in order. One file: its output goes straight to
// stdout and what it throws goes up, as for a command of one file. Several: with
// `banners` each file's output follows a line "==> FILE <==" (FILE as PlainField writes
// it), printed with the file's first output, so a file that prints nothing has none; a
// file that fails is named on stderr as an error of its own and the next one is done,
// and the run ends with status 1. Usage errors are for the caller to find before.
void ForEachFile(const std::vector<std::string>& files, bool banners, const FileWork& work);

// --quiet, which every command of several FILEs takes: nothing is said of a FILE with
// nothing to do (header --fix on a clean header). Where a command has no such FILEs it
// changes nothing, so a script may pass it to any of them.
CLI::Option* AddQuietFlag(CLI::App* command, bool& quiet);

// Says in `command`'s help, before its usage line, what several FILEs give: `output`
// (each one's output after its banner, say), then how a failing FILE is dealt with.
void NoteSeveralFiles(CLI::App* command, const std::string& output);

}  // namespace kestrel::cli
