// What the commands share (cli_common.h): registration, help names, error reports and
// the run's status, which main.cpp returns once the command is done.

#include "cli/cli_common.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <map>

#include "core/file_io.h"

namespace kestrel::cli {
namespace {

int g_status = 0;
bool g_json = false;

std::map<const CLI::App*, std::string>& Usages() {
  static std::map<const CLI::App*, std::string> usages;
  return usages;
}

}  // namespace

CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& usage) {
  CLI::App* sub = app.add_subcommand(name, description);
  Usages()[sub] = usage;
  sub->footer("Usage: " + usage);
  return sub;
}

std::string ParsedUsage(const std::string& otherwise) {
  std::string usage = otherwise;
  for (const auto& [sub, text] : Usages())
    if (sub->parsed()) usage = text;
  return usage;
}

void ForgetCommands() {
  Usages().clear();
  g_json = false;
}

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

std::string ErrorText(const kestrel::IoError& error) {
  std::string text = error.path().empty() ? std::string("''") : PlainField(error.path().string());
  text += ": " + error.ReasonWithDetail();
  return text;
}

void ReportNote(const std::string& path_and_message) {
  std::cerr << "kestrel-cli: " << path_and_message << '\n';
}

void ReportError(const std::string& path_and_message) {
  if (g_json) {
    // The path is what comes before the first ": ", as every message is made.
    const auto colon = path_and_message.find(": ");
    if (colon == std::string::npos)
      PrintJsonError({}, path_and_message);
    else
      PrintJsonError(path_and_message.substr(0, colon), path_and_message.substr(colon + 2));
  }
  ReportNote(path_and_message);
  g_status = 1;
}

void ReportError(const kestrel::IoError& error) {
  if (g_json) PrintJsonError(error.path().string(), error.ReasonWithDetail());
  ReportNote(ErrorText(error));
  g_status = 1;
}

CLI::Option* AddJsonFlag(CLI::App* command, bool& flag, const std::string& help) {
  return command->add_flag("--json", flag, help)->each([](const std::string&) { g_json = true; });
}

bool JsonMode() { return g_json; }

void PrintJsonError(const std::string& path, const std::string& message) {
  if (!g_json) return;
  nlohmann::ordered_json j;
  j["type"] = "error";
  j["path"] = path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(path);
  j["message"] = message;
  std::cout << JsonLine(j) << '\n';
  std::cout.flush();
}

void FailRun() { g_status = 1; }

int ExitStatus() { return g_status; }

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

std::string ChipSizesText(ChipPart part) {
  std::string text;
  for (int i = 0; i < kChipCount; ++i) text += (i ? ", " : "") + std::to_string(ChipKb(part, i));
  return text;
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrel::cli
