/*
 * Spawns a program directly and collects its standard output through a pipe. RunProgram starts the
 * child, closes its own write end, reads until end of file and only then reaps the child, in that
 * order. Pipe and SpawnActions release what they hold even when ThrowErrno leaves early.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/io_error.h"

extern char** environ;

namespace kestrel {
namespace {

// Closes both ends of a pipe on every way out.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (const int f : fd)
      if (f >= 0) close(f);
  }
  void CloseWriteEnd() {
    close(fd[1]);
    // Keeps the destructor from closing the same number twice.
    fd[1] = -1;
  }
};

// Closes the file actions on every way out.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::string ProgramResult::EndText() const {
  return exited ? "exit status " + std::to_string(status)
                : std::string("killed by ") + strsignal(status);
}

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, std::size_t max_output) {
  Pipe out;
  // Both ends close at exec; the child keeps only the copy that dup2 makes as its standard output.
  if (pipe2(out.fd, O_CLOEXEC) != 0) ThrowErrno(program, errno);
  std::string name = program.string();
  std::vector<std::string> args = arguments;
  std::vector<char*> argv{name.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  {
    SpawnActions spawn;
    posix_spawn_file_actions_adddup2(&spawn.actions, out.fd[1], STDOUT_FILENO);
    const int spawned =
        posix_spawn(&pid, name.c_str(), &spawn.actions, nullptr, argv.data(), environ);
    // posix_spawn returns its error number, so errno is not consulted.
    if (spawned != 0) ThrowErrno(program, spawned);
  }
  // While this copy stayed open, the read below would never see end of file.
  out.CloseWriteEnd();

  ProgramResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out.fd[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With a limit of 5000, a first read of 4096 is kept whole, a second gives 904 and later ones
    // are dropped.
    if (result.output.size() < max_output)
      result.output.append(
          buffer, std::min(static_cast<std::size_t>(n), max_output - result.output.size()));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return result;
}

}  // namespace kestrel
