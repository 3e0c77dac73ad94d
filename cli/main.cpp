// kestrel-cli: Kestrel's ROM operations for scripts.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "kestrel_version.h"

namespace kestrel::cli {
namespace {

int g_status = 0;
std::map<const CLI::App*, std::string>& Usages() {
  static std::map<const CLI::App*, std::string> usages;
  return usages;
}

// Help names each value as the usage lines do, not by its C++ type ("TEXT").
void NameValues(CLI::App& app) {
  static const std::map<std::string, std::string> names = {
      {"--prg-chip", "KB"},   {"--chr-chip", "KB"}, {"--out", "DIR"},
      {"header --out", "FILE"}, {"--tolerance", "N"}, {"--save", "LIST"},
      {"--image", "OUT.png|OUT.bmp"}, {"--by", "STEP"}, {"--to", "DIR"},
      {"--set", "FIELD=VALUE"}, {"--db", "FILE"}, {"rename --db", "DAT"}};
  for (CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) {
      opt->type_name("");
      continue;
    }
    auto it = names.find(app.get_name() + " " + opt->get_name());
    if (it == names.end()) it = names.find(opt->get_name());
    if (it != names.end()) opt->type_name(it->second);
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) NameValues(*sub);
}

}  // namespace

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& usage) {
  CLI::App* sub = app.add_subcommand(name, description);
  Usages()[sub] = usage;
  sub->footer("Usage: " + usage);
  return sub;
}

std::string ErrorText(const kestrel::IoError& error) {
  std::string text = error.path().empty() ? std::string("''") : PlainField(error.path().string());
  text += ": " + error.ReasonWithDetail();
  return text;
}

void ReportError(const std::string& path_and_message) {
  std::cerr << "kestrel-cli: " << path_and_message << '\n';
  g_status = 1;
}

void ReportError(const kestrel::IoError& error) { ReportError(ErrorText(error)); }

int ParseChipOption(ChipPart part, const std::string& text, const std::string& option) {
  std::uint64_t kb = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kb);
  const std::string list = " (" + ChipSizesText(part) + ")";
  if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument)
    throw CLI::ValidationError(option, "'" + text + "' is not a number of KB" + list);
  if (error == std::errc::result_out_of_range)
    throw CLI::ValidationError(option, text + " " + msg::kOutOfRange + list);
  const int row = kb > 1u << 30 ? -1 : ChipIndexOfKb(part, static_cast<std::int64_t>(kb));
  if (row < 0) throw CLI::ValidationError(option, text + " " + msg::kNotAChipSize + list);
  return row;
}

void CheckOutFolder(const std::string& dir) {
  if (dir.empty()) throw kestrel::IoError(dir, kestrel::kFolderNotFound);
  // "afile/" names the file too; looked up as it stands, it names nothing.
  std::string named = dir;
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  if (kestrel::CheckFolder(named) == kestrel::FolderCheck::NotAFolder)
    throw kestrel::IoError(dir, kestrel::kNotAFolder);
}

int ExitStatus() { return g_status; }

std::string ChipSizesText(ChipPart part) {
  std::string text;
  for (int i = 0; i < kChipCount; ++i) text += (i ? ", " : "") + std::to_string(ChipKb(part, i));
  return text;
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrel::cli

int main(int argc, char** argv) {
  using namespace kestrel::cli;
  Usages().clear();
  CLI::App app{"Kestrel: NES ROM headers, chip images and collections, for scripts."};
  app.name("kestrel-cli");
  app.require_subcommand(1);
  app.set_version_flag("--version", "kestrel-cli " + std::string(kestrel::kVersion),
                       "Print the version and exit");
  AddInfoCommands(app);
  AddHeaderCommands(app);
  AddMultiromCommands(app);
  AddSortCommands(app);
  AddCsvCommands(app);
  AddMapCommands(app);
  AddDbCommands(app);
  NameValues(app);

  const std::string usage_line =
      "kestrel-cli COMMAND [OPTIONS] ARGS... (kestrel-cli --help lists them)";
  // CLI11 would only say that a command is required.
  const auto named = [](CLI::App& parent, const char* name) {
    const auto found = parent.get_subcommands([&](CLI::App* sub) { return sub->get_name() == name; });
    return found.empty() ? nullptr : found.front();
  };
  if (argc > 1 && argv[1][0] != '-') {
    CLI::App* command = named(app, argv[1]);
    if (command == nullptr) {
      std::cerr << "kestrel-cli: " << argv[1] << ": unknown command\nUsage: " << usage_line << '\n';
      return 2;
    }
    // The same for the second word of `stretch` and `bank`.
    if (!command->get_subcommands({}).empty() && argc > 2 && argv[2][0] != '-' &&
        named(*command, argv[2]) == nullptr) {
      std::cerr << "kestrel-cli: " << argv[1] << ' ' << argv[2] << ": unknown command\nUsage: "
                << "kestrel-cli " << argv[1] << " COMMAND ... (kestrel-cli " << argv[1]
                << " --help lists them)\n";
      return 2;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string usage = usage_line;
    for (const auto& [sub, text] : Usages())
      if (sub->parsed()) usage = text;
    std::cerr << "kestrel-cli: " << e.what() << "\nUsage: " << usage << '\n';
    return 2;
  } catch (const kestrel::IoError& e) {
    ReportError(e);
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
  std::cout.flush();
  return ExitStatus();
}
