#pragma once
// What every kestrel-cli command shares: registration with a usage line, error reports
// and the exit status (cli_common.cpp).

#include <CLI/CLI.hpp>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/chips.h"
#include "core/io_error.h"
#include "core/text.h"  // PlainField, for every path and name printed one per line

namespace kestrel::cli {

// Adds a command; `usage` is printed after a usage error in it.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& usage);
// The usage line of a command the parse has reached, for a usage error; `otherwise`
// when it reached none.
std::string ParsedUsage(const std::string& otherwise);
// Drops the usage lines of a command tree that is gone, before the next is built.
void ForgetCommands();
// Help names each value as the usage lines do ("KB", "DIR"), not by its C++ type
// ("TEXT"), in `app` and every command below it.
void NameValues(CLI::App& app);

// The messages of kestrel-cli. An error names its path first ("PATH: MESSAGE", '' for
// an empty path); texts the core throws come from core/io_error.h, with the sizes of
// a short file in brackets. A value outside a list, or a number out of range, is a
// usage error (status 2); what goes wrong with a file is status 1.
namespace msg {
inline constexpr const char* kNotNesFile = "Not a .nes file";
inline constexpr const char* kNotHeaderImage = "Not a header image (STEM.hdr.bin)";
inline constexpr const char* kNotAChipSize = "KB is not a chip size";
inline constexpr const char* kOutOfRange = "is out of range";
inline constexpr const char* kNotAnOffset = "not an offset";
inline constexpr const char* kNoFit = "do not fit together";
}  // namespace msg

// "PATH: REASON (DETAIL)" for an error of the core.
std::string ErrorText(const kestrel::IoError& error);
// "kestrel-cli: PATH: MESSAGE" on stderr; the run then ends with status 1.
void ReportError(const std::string& path_and_message);
void ReportError(const kestrel::IoError& error);
// The same line for what is no failure (a header with nothing to repair): the status
// stays.
void ReportNote(const std::string& path_and_message);
// Status 1 for a result the command has already printed (a file that verify finds not ok).
void FailRun();
int ExitStatus();

// A chip size in KB given to `option`: digits only, in the list of `part` (else a
// usage error naming the list). Returns the chip's row.
int ParseChipOption(ChipPart part, const std::string& text, const std::string& option);

// The folder an --out names, checked before anything is read: a file in its place is
// kNotAFolder, an empty name kFolderNotFound (no folder has one; the working folder is
// not taken instead). A missing folder is left to the writer, which says so.
void CheckOutFolder(const std::string& dir);

// The capacities of a chip list in KB, "16, 32, ..., 4096", for help and refusals.
std::string ChipSizesText(ChipPart part);

// One JSON object on one line; file names that are not UTF-8 get replacement marks.
std::string JsonLine(const nlohmann::ordered_json& object);
// Adds --json to `command`: once given, the run is in JSON mode (docs/json.md), and
// every error is also an object {"type":"error",...} on stdout.
CLI::Option* AddJsonFlag(CLI::App* command, bool& flag, const std::string& help);
bool JsonMode();
// {"type":"error","path":PATH,"message":MESSAGE} on stdout, in JSON mode only; an
// empty path is null.
void PrintJsonError(const std::string& path, const std::string& message);

// "1 entry", "0 entries", "2 entries": a count with its noun.
inline std::string CountOf(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace kestrel::cli
