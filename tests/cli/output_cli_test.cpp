// kestrel-cli's stdout going wrong: a full disk is a failure, a reader that has gone is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;

struct Ended {
  int status = -1;  // the exit status, -1 for a signal
  int signal = 0;
  std::string err;
};

// kestrel-cli with `out` as its stdout, run in `dir`; SIGPIPE ignored when asked, as a
// shell or a program that starts it may have it.
Ended RunWithStdout(const std::vector<std::string>& args, int out, bool ignore_sigpipe,
                    const fs::path& dir) {
  test::TempDir capture;
  const fs::path err_path = capture / "err";
  const std::string program = test::ProgramFor(KESTREL_CLI_PATH, -1);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    alarm(60);  // a command that hangs fails its test instead of the whole run
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Ended ended;
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const auto err = test::ReadBytes(err_path);
  ended.err.assign(err.begin(), err.end());
  return ended;
}

// A folder whose listing is longer than one stdio buffer, so that a write fails on the
// way and not only at the end.
void MakeFolder(const fs::path& dir) {
  test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  fs::create_directory(dir / "many");
  for (int i = 0; i < 200; ++i)
    test::WriteRom(dir / "many" / ("A game with a long name, number " + std::to_string(i) + ".nes"),
                   MakeHeader(1, 1));
}

const std::vector<std::vector<std::string>> kRuns = {
    {"ls", "."},
    {"ls", "many"},
    {"ls", "--json", "many"},
    {"info", "Game.nes"},
    {"info", "--json", "Game.nes"},
    {"header", "Game.nes"},
    {"map", "Game.nes"},
    {"info", "--help"},
    {"--version"},
};

TEST(CliStdout, AWriteErrorIsAFailure) {
  test::TempDir dir;
  MakeFolder(dir.path());
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const auto& args : kRuns) {
    const Ended r = RunWithStdout(args, full, false, dir.path());
    EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
    EXPECT_EQ(r.err, "kestrel-cli: write error: No space left on device\n") << args.back();
  }
  close(full);
}

// A reader that has gone (head, a closed pager) ends the run quietly, as it always did:
// by SIGPIPE, or where that is ignored, with the status of the work itself.
TEST(CliStdout, AClosedPipeStaysQuiet) {
  test::TempDir dir;
  MakeFolder(dir.path());
  for (const bool ignore : {false, true}) {
    for (const auto& args : kRuns) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      const Ended r = RunWithStdout(args, ends[1], ignore, dir.path());
      close(ends[1]);
      if (ignore) {
        EXPECT_EQ(r.status, 0) << args.back();
      } else {
        EXPECT_EQ(r.signal, SIGPIPE) << args.back();
      }
      EXPECT_EQ(r.err, "") << args.back();
    }
  }
}

}  // namespace
}  // namespace kestrel
