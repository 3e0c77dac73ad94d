// csv: the ROM list of a folder as semicolon-separated text.

#include <clocale>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "browser/listing.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "tools/collection/csv.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// Now, in the user's date and time formats (the environment's LC_TIME).
std::string NowText() {
  std::setlocale(LC_TIME, "");
  return CsvMomentAt(std::time(nullptr));
}

struct CsvArgs {
  std::string dir;
  std::string out;
  bool by_size = false;
};

void RunCsv(const CsvArgs& args) {
  RequireFolder(args.dir);
  std::error_code ec;
  // The listing shows an unreadable folder as empty; an empty list would be a lie.
  fs::directory_iterator probe(args.dir, ec);
  if (ec) ThrowErrno(args.dir, ec.value());
  const f_list list = ListFolder(args.dir, !args.by_size);
  if (args.out != "-") {
    ExportRomList(args.dir, list.items, NowText(), args.out);
    return;
  }
  // Whole or not at all on standard output too: a header that cannot be read prints nothing.
  std::string text;
  WriteRomList(args.dir, list.items, NowText(), [&text](std::string_view part) { text += part; });
  std::cout << text;
}

}  // namespace

void AddCsvCommands(CLI::App& app) {
  auto args = std::make_shared<CsvArgs>();
  CLI::App* csv = AddCommand(app, "csv", "Write the list of DIR's .nes files to OUT",
                             "kestrel-cli csv [--by-size] DIR OUT");
  csv->add_flag("--by-size", args->by_size, "Rows in size order instead of name order");
  csv->add_option("DIR", args->dir, "Folder of .nes files")->required();
  csv->add_option("OUT", args->out, "The list file, or - for standard output")->required();
  csv->callback([args] { RunCsv(*args); });
}

}  // namespace kestrel::cli
