// csv: the ROM list of a folder as semicolon-separated text.

#include <clocale>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <optional>
#include <system_error>
#include <vector>

#include "browser/listing.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "cli/json_output.h"
#include "tools/collection/csv.h"
#include "tools/collection/data_csv.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"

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
  bool data = false;
  bool tsv = false;
  std::vector<std::string> dbs;
};

// --data: the plain data form, with the databases' columns when --db names any.
void RunDataCsv(const CsvArgs& args, const f_list& list) {
  std::optional<db::DbSet> set;
  std::optional<db::KeyReader> reader;
  DataCsvIdentify identify;
  if (!args.dbs.empty()) {
    set.emplace(db::DbSet::Load({args.dbs.begin(), args.dbs.end()}));
    reader.emplace(db::NeedsOf(*set));
    identify = [&](const fs::path& rom) {
      const db::Identification id = db::Identify(reader->OfFile(rom), *set);
      DataCsvMatch match;
      match.status = StatusWord(id.status);
      if (id.entry) match.title = db::TitleText(id);
      return match;
    };
  }
  const char separator = args.tsv ? '\t' : ',';
  if (args.out != "-") {
    ExportDataCsv(args.dir, list.items, separator, identify, args.out);
    return;
  }
  std::string text;
  WriteDataCsv(args.dir, list.items, separator, identify,
               [&text](std::string_view part) { text += part; });
  std::cout << text;
}

void RunCsv(const CsvArgs& args) {
  RequireFolder(args.dir);
  std::error_code ec;
  // The listing shows an unreadable folder as empty; an empty list would be a lie.
  fs::directory_iterator probe(args.dir, ec);
  if (ec) ThrowErrno(args.dir, ec.value());
  const f_list list = ListFolder(args.dir, !args.by_size);
  if (args.data) {
    RunDataCsv(args, list);
    return;
  }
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
                             "kestrel-cli csv [--by-size] [--data [--tsv] [--db FILE]...] DIR OUT");
  csv->add_flag("--by-size", args->by_size, "Rows in size order instead of name order");
  auto* data = csv->add_flag("--data", args->data,
                             "Plain data instead: a line of column names (those of info --json), "
                             "one comma-separated row per ROM, nothing else");
  csv->add_flag("--tsv", args->tsv, "With --data: TAB-separated")->needs(data);
  csv->add_option("--db", args->dbs,
                  "With --data: a database (repeatable); adds the status and title columns")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all()
      ->needs(data);
  csv->add_option("DIR", args->dir, "Folder of .nes files")->required();
  csv->add_option("OUT", args->out, "The list file, or - for standard output")->required();
  csv->callback([args] { RunCsv(*args); });
}

}  // namespace kestrel::cli
