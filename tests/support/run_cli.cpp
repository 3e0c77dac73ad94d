/*
 * Starts a program with fork and execv, waits for it to end and returns its exit status or signal
 * with what it printed. The public functions differ only in the arguments they pass to Run. Output
 * goes to files in a temporary folder, so the parent can wait first and read afterwards without a
 * full pipe blocking the child.
 */
#include "tests/support/run_cli.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/fixtures.h"

namespace kestrel::test {

CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd, int uid) {
  return RunProgram(ProgramFor(KESTREL_CLI_PATH, uid), args, cwd, uid);
}

CliResult RunCliFed(const std::vector<std::string>& args, const std::string& stdin_file,
                    const std::string& cwd) {
  return RunProgram(ProgramFor(KESTREL_CLI_PATH, -1), args, cwd, -1, stdin_file);
}

namespace {

// `stdout_fd` >= 0: stdout goes there, not to a capture file.
CliResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, int uid, const std::string& stdin_file, int stdout_fd,
              bool ignore_sigpipe) {
  TempDir capture;
  const auto out_path = capture / "out";
  const auto err_path = capture / "err";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child leaves only through execv or _exit, so it never runs the destructors and exit
  // handlers it copied from the test process.
  if (pid == 0) {
    const int out =
        stdout_fd >= 0 ? stdout_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // Opened before the chdir and the change of user, so a relative `stdin_file` is found from the
    // test's folder and with the test's rights.
    if (!stdin_file.empty()) {
      const int in = open(stdin_file.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(125);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // The groups go first: once setuid has given up root, setgroups and setgid would be refused.
    if (uid >= 0 && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
         setuid(static_cast<uid_t>(uid)) != 0))
      _exit(126);
    if (ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    // The pending alarm survives execv, as an ignored SIGPIPE does. A program that leaves SIGALRM
    // alone is killed after 60 seconds, giving status -1 and the signal's number.
    alarm(60);  // a command that hangs fails its test instead of the whole run
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    // execv wants writable pointers, so they point into this copy, which must not change size once
    // they are taken.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult result;
  // A failed setup shows up as an ordinary exit status: 125 for stdin, 126 for the user change,
  // 127 for chdir or execv.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (stdout_fd < 0) {
    const auto out = ReadBytes(out_path);
    result.out.assign(out.begin(), out.end());
  }
  const auto err = ReadBytes(err_path);
  result.err.assign(err.begin(), err.end());
  return result;
}

}  // namespace

CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, int uid, const std::string& stdin_file) {
  return Run(program, args, cwd, uid, stdin_file, -1, false);
}

CliResult RunCliInto(const std::vector<std::string>& args, int out, bool ignore_sigpipe,
                     const std::string& cwd) {
  return Run(ProgramFor(KESTREL_CLI_PATH, -1), args, cwd, -1, {}, out, ignore_sigpipe);
}

}  // namespace kestrel::test
