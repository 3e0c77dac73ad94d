// sort: copies a folder's .nes files into a tree of folders named after their headers.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "tools/collection/sort.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

std::string StepNamesText() {
  std::string text;
  for (const auto name : kSortStepNames) text.append(text.empty() ? "" : ", ").append(name);
  return text;
}

struct SortArgs {
  std::string source;
  std::vector<std::string> by;
  std::string to;
  bool to_given = false;  // --to "" is an empty target, not the default
  bool json = false;
};

void RunSort(const SortArgs& args) {
  SortRequest request;
  request.source = args.source;
  request.target = args.to_given ? args.to : args.source;
  // The core says "Folder not found" of a file too.
  if (CheckFolder(request.source) == FolderCheck::NotAFolder)
    throw IoError(request.source, kNotAFolder);
  // The sort makes the folder itself, once the source is read.
  CheckOutFolder(request.target.string());
  if (args.by.size() > static_cast<std::size_t>(kMaxSortSteps))
    throw CLI::ValidationError("--by", "at most 8 steps");
  for (const std::string& name : args.by) {
    const auto step = SortStepFromName(name);
    if (!step)
      throw CLI::ValidationError("--by", "unknown step '" + name + "' (" + StepNamesText() + ")");
    request.steps.push_back(*step);
  }
  SortResult result;
  // Said once the sort ends, however it ends.
  const auto skipped = [&] {
    for (const std::string& name : result.skipped_archives) {
      if (args.json) {
        Json j = Typed("skipped");
        j["path"] = (request.source / name).string();
        j["reason"] = "archive";
        PrintJson(j, std::cout);
        std::cout.flush();
      }
      ReportNote(PlainField((request.source / name).string()) +
                 ": skipped: an archive (sort copies .nes files; unpack it first)");
    }
  };
  // Each copy is printed once it is in place, so a failure's message follows exactly the
  // copies made before it.
  try {
    SortRoms(request, result, nullptr, [&args](const fs::path& copy) {
      if (args.json)
        PrintJson(ImageJson(copy, "copy"), std::cout);
      else
        std::cout << PlainField(copy.string()) << '\n';
      std::cout.flush();
    });
  } catch (...) {
    std::cout.flush();
    skipped();
    throw;
  }
  std::cout.flush();
  skipped();
}

}  // namespace

void AddSortCommands(CLI::App& app) {
  auto args = std::make_shared<SortArgs>();
  CLI::App* sort = AddCommand(app, "sort",
                              "Copy the .nes files of SRC into folders named after their headers",
                              "kestrel-cli sort SRC --by STEP[,STEP...] [--to DIR] [--json]");
  sort->add_option("SRC", args->source, "Folder of .nes files (its top level)")->required();
  sort->add_option("--by", args->by, "One to eight levels: " + StepNamesText())
      ->required()
      ->delimiter(',');
  AddJsonFlag(sort, args->json, "One JSON object per copy made");
  CLI::Option* to = sort->add_option("--to", args->to, "Root of the tree (default: SRC)");
  sort->callback([args, to] {
    args->to_given = to->count() > 0;
    RunSort(*args);
  });
}

}  // namespace kestrel::cli
