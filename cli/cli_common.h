#pragma once
// What every kestrel-cli command shares: registration with a usage line, error reports
// and the exit status.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "core/chips.h"

namespace kestrel::cli {

// Adds a command; `usage` is printed after a usage error in it.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& usage);

// "kestrel-cli: PATH: MESSAGE" on stderr; the run then ends with status 1.
void ReportError(const std::string& path_and_message);
int ExitStatus();

// The capacities of a chip list in KB, "16, 32, ..., 4096", for help and refusals.
std::string ChipSizesText(ChipPart part);

// A field of a plain TAB-separated row: TAB, line feed and backslash written as
// \t, \n and \\, so a name cannot break the row.
inline std::string PlainField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// One JSON object on one line; file names that are not UTF-8 get replacement marks.
std::string JsonLine(const nlohmann::ordered_json& object);

}  // namespace kestrel::cli
