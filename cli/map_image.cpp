#include "cli/map_image.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/io_error.h"

extern char** environ;

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// A failure report is three short fields; anything longer is not one.
constexpr std::size_t kMaxReport = 64 * 1024;

fs::path ThisProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

bool IsProgram(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Closes both ends of a pipe on every way out.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (const int f : fd)
      if (f >= 0) close(f);
  }
  void CloseWriteEnd() {
    close(fd[1]);
    fd[1] = -1;
  }
};

}  // namespace

fs::path FindMapImageProgram() {
  const fs::path folder = ThisProgramFolder();
  if (folder.empty()) return {};
  for (const fs::path& candidate :
       {folder / KESTREL_LIBEXEC_FROM_BIN / kMapImageProgram, folder / kMapImageProgram}) {
    if (IsProgram(candidate)) return candidate.lexically_normal();
  }
  return {};
}

void SaveMapImage(const fs::path& rom, const fs::path& out) {
  const fs::path program = FindMapImageProgram();
  if (program.empty()) {
    const fs::path installed = (ThisProgramFolder() / KESTREL_LIBEXEC_FROM_BIN).lexically_normal();
    throw IoError(kMapImageProgram, "The map picture program is missing",
                  "looked in " + installed.string() + " and beside kestrel-cli");
  }
  Pipe report;
  if (pipe2(report.fd, O_CLOEXEC) != 0) ThrowErrno(program, errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report.fd[1], STDOUT_FILENO);
  std::string name = program.string(), rom_arg = rom.string(), out_arg = out.string();
  char* argv[] = {name.data(), rom_arg.data(), out_arg.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) ThrowErrno(program, spawned);
  report.CloseWriteEnd();

  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(report.fd[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (bytes.size() < kMaxReport) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  MapImageFailure failure;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && DecodeFailure(bytes, failure))
    throw IoError(failure.path, failure.reason, failure.detail);
  const std::string how = WIFSIGNALED(status)
                              ? std::string("killed by ") + strsignal(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status));
  throw IoError(program, "The map picture program failed", how);
}

}  // namespace kestrel::cli
