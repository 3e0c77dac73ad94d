#include "platform/os.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "core/io_error.h"

namespace kestrel {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void ChangeCurrentFolder(const std::filesystem::path& folder) {
  if (::chdir(folder.c_str()) != 0) ThrowErrno(folder, errno);
}

bool SearchDenied(const std::filesystem::path& folder) {
  return access(folder.c_str(), X_OK) != 0 && errno == EACCES;
}

FileSystems::~FileSystems() {
  for (const auto& [dev, fd] : folders_) close(fd);
}

void FileSystems::Add(const std::filesystem::path& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) ThrowErrno(folder, errno);
  if (folders_.count(st.st_dev)) return;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(folder, errno);
  folders_.emplace(st.st_dev, fd);
}

int FileSystems::Flush() const noexcept {
  for (const auto& [dev, fd] : folders_)
    if (syncfs(fd) != 0) return errno;
  return 0;
}

std::function<int()> FileSystems::Flusher() const {
  std::vector<int> fds;
  for (const auto& [dev, fd] : folders_) fds.push_back(fd);
  return [fds] {
    for (const int fd : fds)
      if (syncfs(fd) != 0) return errno;
    return 0;
  };
}

}  // namespace kestrel
