// What the commands share (cli_common.h): registration, help names, error reports and
// the run's status, which main.cpp returns once the command is done.

#include "cli/cli_common.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <map>

#include "core/chip_parts.h"
#include "core/file_io.h"

namespace kestrel::cli {
namespace {

// The run's exit status: the error reports and FailRun set it to 1, and ForgetCommands leaves it
// as it is.
int g_status = 0;
// Set while --json is being parsed, before the command's callback runs, so errors raised by the
// command already come out as JSON.
bool g_json = false;
// While stdout carries a file (an output "-"), error objects go to stderr with the rest.
bool g_stdout_carries_file = false;

// Usage lines by command. The keys are pointers to commands the CLI::App owns, so ForgetCommands
// must clear them before ParsedUsage is called after that app is gone.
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

// `otherwise` stands when no registered command was parsed.
std::string ParsedUsage(const std::string& otherwise) {
  std::string usage = otherwise;
  for (const auto& [sub, text] : Usages())
    if (sub->parsed()) usage = text;
  return usage;
}

void ForgetCommands() {
  Usages().clear();
  g_json = false;
  g_stdout_carries_file = false;
}

// Sets the value names shown in help, for this command and, by recursion, for those below it.
void NameValues(CLI::App& app) {
  static const std::map<std::string, std::string> names = {
      {"--prg-chip", "KB"},   {"--chr-chip", "KB"}, {"--out", "DIR"},
      {"header --out", "FILE"}, {"--tolerance", "N"}, {"--save", "LIST"},
      {"--image", "OUT.png|OUT.bmp"}, {"--format", "png|bmp"}, {"--by", "STEP"}, {"--to", "DIR"},
      {"--set", "FIELD=VALUE"}, {"--db", "FILE"}, {"rename --db", "DAT"},
      {"split --format", "bin|ihex|srec"},
      {"multi --format", "bin|ihex|srec"}, {"export --format", "bin|ihex|srec"},
      {"assemble --out", "GAME.nes"}, {"assemble --mapper", "N"},
      {"assemble --mirroring", "h|v|4"}, {"--fixdat", "FILE"},
      {"apply --out", "OUT"}, {"create --format", "bps|ips|ups"}};
  for (CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) {
      opt->type_name("");
      continue;
    }
    // The name with its command goes first, so a command can differ from the rest: --out is
    // "GAME.nes" under assemble and "DIR" where no such entry exists. An option in neither form
    // keeps its type name.
    auto it = names.find(app.get_name() + " " + opt->get_name());
    if (it == names.end()) it = names.find(opt->get_name());
    if (it != names.end()) opt->type_name(it->second);
  }
  // The filter that accepts everything is needed: without a filter CLI11 returns just the
  // subcommands that were parsed, and none are while help names are being set up.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) NameValues(*sub);
}

// An empty path is shown as '' so that the text still has something before its ": ".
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
    // "a.nes: not found" becomes path "a.nes" and message "not found". Without a separator the
    // whole text is the message and the path is null.
    if (colon == std::string::npos)
      PrintJsonError({}, path_and_message);
    else
      PrintJsonError(path_and_message.substr(0, colon), path_and_message.substr(colon + 2));
  }
  ReportNote(path_and_message);
  g_status = 1;
}

// The path is escaped for the stderr line alone; the JSON object gets it as it is, since JSON has
// its own escaping.
void ReportError(const std::string& path, const std::string& message) {
  if (g_json) PrintJsonError(path, message);
  ReportNote(PlainField(path) + ": " + message);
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
  std::ostream& to = g_stdout_carries_file ? std::cerr : std::cout;
  to << JsonLine(j) << '\n';
  // Flushed at once, so the object is out before ReportError writes its plain line to stderr.
  to.flush();
}

void FailRun() { g_status = 1; }

int ExitStatus() { return g_status; }

// Turns ParseChip's error text into a usage error on the option it came from; otherwise the result
// is the row of the choice.
int ParseChipOption(ChipPart part, const std::string& text, const std::string& option) {
  const ChipChoice choice = ParseChip(part, text);
  if (!choice.error.empty()) throw CLI::ValidationError(option, choice.error);
  return choice.row;
}

ImageFormat ParseFormatOption(const std::optional<std::string>& word) {
  if (!word) return ImageFormat::Bin;
  const auto format = ParseImageFormat(*word);
  if (!format) throw CLI::ValidationError("--format", "'" + *word + "' is not bin, ihex or srec");
  return *format;
}

void MakeOutFolder(const std::string& dir) { kestrel::MakeOutFolder(dir); }

void CheckOutFolder(const std::string& dir) { kestrel::CheckOutFolder(dir); }

// `in_place` is null for commands that don't change their files. When it is set, a single "-" is
// refused and the text is quoted as the reason; otherwise one "-" is allowed and two are not, as
// the first read would use up the input.
void CheckStdinFiles(const std::vector<std::string>& files, const char* in_place) {
  const auto n = std::count_if(files.begin(), files.end(), IsStdio);
  if (n > 0 && in_place != nullptr)
    throw CLI::ValidationError("-", std::string("standard input cannot be changed in place (") +
                                        in_place + "); a file named - is ./-");
  if (n > 1)
    throw CLI::ValidationError("-", "standard input is read once, so - is one FILE (" +
                                        std::to_string(n) + " given)");
}

void RefuseStdin(const std::string& arg, const std::string& why) {
  if (IsStdio(arg))
    throw CLI::ValidationError("-", "standard input is not read here: " + why +
                                        "; a file named - is ./-");
}

// Afterwards path_ names a real file whatever was given. For an archive member member_ is kept as
// long as this object; for a plain file it is dropped once the path has been copied.
InputFile::InputFile(const std::string& given) : given_(given) {
  if (!IsStdio(given)) {
    member_ = std::make_unique<db::FileOrMember>(given);
    path_ = member_->path();
    if (!member_->is_member()) member_.reset();
    return;
  }
  try {
    copy_ = std::make_unique<StdinCopy>(kMaxStdinBytes);
  } catch (const IoError& e) {
    // The error is thrown again under "-", the name the user typed, with its reason and detail
    // kept.
    throw IoError(std::string("-"), e.reason(), e.detail());
  }
  path_ = copy_->path();
}

InputFile::~InputFile() = default;

void RefuseMember(const std::string& file) {
  if (!IsStdio(file) && db::SplitMemberPath(file)) throw IoError(file, db::kMemberNotInPlace);
}

// For "-" the command writes to a scratch file as it would to any other, and Send copies it to
// stdout when it is complete. From here on JSON errors are kept off stdout, where they would mix
// with the file's bytes.
OutputFile::OutputFile(const std::string& given, const std::string& scratch_name) {
  if (!IsStdio(given)) {
    path_ = given;
    return;
  }
  scratch_ = std::make_unique<ScratchFolder>();
  to_stdout_ = true;
  g_stdout_carries_file = true;
  path_ = scratch_->path() / scratch_name;
}

OutputFile::~OutputFile() = default;

void OutputFile::Send() {
  if (!scratch_) return;
  // The file is opened before the scratch folder is released and is read through that open file.
  // With scratch_ empty, a second Send returns at once, as it does for a named output.
  const InFile in(path_);
  scratch_.reset();
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(in.Size(), kStreamBlock)));
  for (std::size_t n; (n = in.ReadSome(block.data(), block.size())) > 0;)
    std::cout.write(block.data(), static_cast<std::streamsize>(n));
  std::cout.flush();
}

std::ostream& OutputFile::Lines() const { return to_stdout_ ? std::cerr : std::cout; }

void NoteNotInes(const std::string& file, const NES_class& record) {
  // A record shorter than four bytes compares unequal as well, so it gets the note too.
  if (record.raw.compare(0, 4, "NES\x1A") == 0) return;
  // Lines already printed are flushed first, so the note on stderr follows them when both go to
  // one terminal.
  std::cout.flush();
  ReportNote(PlainField(file) + ": not an iNES file: no NES<1A> signature");
}

std::string ChipSizesText(ChipPart part) { return ChipKbList(part); }

// An indent of -1 keeps the object on one line. File names may hold bytes that are not UTF-8; the
// replace handler puts a replacement character there, where the default would throw.
std::string JsonLine(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrel::cli
