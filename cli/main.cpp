// kestrel-cli: Kestrel's ROM operations for scripts. This file is the entry alone: the
// command line dispatched to the commands, and the check of stdout at the end.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <streambuf>
#include <string_view>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/completion.h"
#include "core/io_error.h"
#include "kestrel_version.h"

namespace kestrel::cli {
namespace {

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

// The families of commands, in the order help lists them, each with the commands it
// adds. Building the whole tree is most of what a short call costs, and a call that
// names its command needs only that command's family.
struct Family {
  void (*add)(CLI::App&);
  std::array<std::string_view, 4> names;
};
constexpr Family kFamilies[] = {
    {AddInfoCommands, {"info", "ls"}},
    {AddHeaderCommands, {"split", "splice", "header"}},
    {AddMultiromCommands, {"multi", "analyse", "stretch"}},
    {AddSortCommands, {"sort"}},
    {AddCsvCommands, {"csv"}},
    {AddMapCommands, {"map", "bank"}},
    {AddDbCommands, {"identify", "verify", "db", "rename"}},
    {AddPatchCommands, {"patch"}},
    {AddAssembleCommands, {"assemble"}},
};

const Family* FamilyOf(std::string_view command) {
  for (const Family& family : kFamilies)
    for (const std::string_view name : family.names)
      if (!name.empty() && name == command) return &family;
  return nullptr;
}

CLI::App* Named(CLI::App& parent, const char* name) {
  const auto found = parent.get_subcommands([&](CLI::App* sub) { return sub->get_name() == name; });
  return found.empty() ? nullptr : found.front();
}

// The command line, parsed and run; stdout goes through `stdout_buf`.
int Run(int argc, char** argv, StdoutBuf& stdout_buf) {
  ForgetCommands();
  CLI::App app{"Kestrel: NES ROM headers, chip images and collections, for scripts."};
  app.name("kestrel-cli");
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", "kestrel-cli " + std::string(kestrel::kVersion),
                       "Print the version and exit");
  // A command's family alone when the first word names one; the whole tree for help,
  // --version, an unknown word, and should the family not add the command after all.
  const Family* only = argc > 1 ? FamilyOf(argv[1]) : nullptr;
  if (only != nullptr) only->add(app);
  if (only == nullptr || Named(app, argv[1]) == nullptr)
    for (const Family& family : kFamilies)
      if (&family != only) family.add(app);
  NameValues(app);
  // The build writes the completion scripts from the whole tree (no help lists this).
  if (argc == 3 && std::string_view(argv[1]) == "--completion") {
    if (WriteCompletion(app, argv[2], std::cout)) return FinishStdout(stdout_buf, 0);
    std::cerr << "kestrel-cli: " << argv[2] << ": no completion for this shell (bash, zsh, fish)\n";
    return 2;
  }

  const std::string usage_line =
      "kestrel-cli COMMAND [OPTIONS] ARGS... (kestrel-cli --help lists them)";
  // CLI11 would only say that a command is required.
  if (argc > 1 && argv[1][0] != '-') {
    CLI::App* command = Named(app, argv[1]);
    if (command == nullptr) {
      std::cerr << "kestrel-cli: " << argv[1] << ": unknown command\nUsage: " << usage_line << '\n';
      return 2;
    }
    // The same for the second word of `stretch` and `bank`.
    if (!command->get_subcommands({}).empty() && argc > 2 && argv[2][0] != '-' &&
        Named(*command, argv[2]) == nullptr) {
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
    PrintJsonError({}, e.what());
    std::cerr << "kestrel-cli: " << e.what() << "\nUsage: " << ParsedUsage(usage_line) << '\n';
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
