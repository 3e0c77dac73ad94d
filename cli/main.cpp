// kestrel-cli: Kestrel's ROM operations for scripts.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <streambuf>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "kestrel_version.h"

namespace kestrel::cli {
namespace {

int g_status = 0;

// std::cout's buffer: the bytes go on to C's stdout, buffered there as before, and the
// error number of the first write that fails is kept for the end of the run to name
// (stdio's own error flag keeps no reason, and a later flush may have nothing to write).
class StdoutBuf : public std::streambuf {
 public:
  // Flushes stdout; 0, or the error number of the first write that failed.
  int Finish() {
    sync();
    if (error_ == 0 && std::ferror(stdout)) error_ = EIO;
    return error_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return Put(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return Put(s, n); }
  int sync() override {
    errno = 0;
    if (std::fflush(stdout) == 0) return 0;
    Keep();
    return -1;
  }

 private:
  std::streamsize Put(const char* s, std::streamsize n) {
    errno = 0;
    const std::size_t done = std::fwrite(s, 1, static_cast<std::size_t>(n), stdout);
    if (done < static_cast<std::size_t>(n)) Keep();
    return static_cast<std::streamsize>(done);
  }
  void Keep() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  }

  int error_ = 0;
};

// What a failed write on stdout makes of the run's status. A reader that has gone (EPIPE,
// where SIGPIPE is ignored) ends it quietly, as SIGPIPE itself does.
int FinishStdout(StdoutBuf& buf, int status) {
  const int error = buf.Finish();
  if (error == 0 || error == EPIPE) return status;
  std::cerr << "kestrel-cli: write error: " << std::strerror(error) << '\n';
  return status == 0 ? 1 : status;
}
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

void ReportNote(const std::string& path_and_message) {
  std::cerr << "kestrel-cli: " << path_and_message << '\n';
}

void ReportError(const std::string& path_and_message) {
  ReportNote(path_and_message);
  g_status = 1;
}

void ReportError(const kestrel::IoError& error) { ReportError(ErrorText(error)); }

void FailRun() { g_status = 1; }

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

namespace {

// The command line, parsed and run; stdout goes through `stdout_buf`.
int Run(int argc, char** argv, StdoutBuf& stdout_buf) {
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
    return FinishStdout(stdout_buf, app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return FinishStdout(stdout_buf, app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return FinishStdout(stdout_buf, app.exit(e));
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
  // Once, at the end: what a command printed is worth nothing if it never arrived.
  return FinishStdout(stdout_buf, ExitStatus());
}

}  // namespace
}  // namespace kestrel::cli

int main(int argc, char** argv) {
  using namespace kestrel::cli;
  StdoutBuf stdout_buf;
  std::streambuf* const stdio_buf = std::cout.rdbuf(&stdout_buf);
  const int status = Run(argc, argv, stdout_buf);
  std::cout.rdbuf(stdio_buf);
  return status;
}
