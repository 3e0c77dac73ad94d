/*
 * Wraps Linux and glibc calls as small free functions and two owning classes. Failures come back
 * as a plain value (false, 0, an empty path, an error number), except where a folder cannot be
 * entered or noted, which throws through ThrowErrno. Utf8NamesOnThisThread swaps the calling
 * thread's locale for its lifetime. FileSystems keeps one open descriptor per device, which both
 * Flush and the function from Flusher pass to syncfs, so those descriptors must outlive either.
 */
#include "platform/os.h"

#include <fcntl.h>
#include <locale.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "core/io_error.h"

namespace kestrel {

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the kernel's CPU mask is larger than cpu_set_t. The fallback count may be
  // 0 when unknown, hence the max with 1.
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

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

bool IsRunnableFile(const std::filesystem::path& path) {
  std::error_code ec;
  // The file type is tested too, because X_OK on a folder means search permission and would pass.
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

void EndWithParent() { prctl(PR_SET_PDEATHSIG, SIGTERM); }

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

Utf8NamesOnThisThread::Utf8NamesOnThisThread() {
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (!utf8) continue;
    locale_ = utf8;
    old_ = uselocale(utf8);
    return;
  }
}

Utf8NamesOnThisThread::~Utf8NamesOnThisThread() {
  if (!locale_) return;
  // The old locale goes back first, as freeing one still in use is undefined. uselocale acts on
  // the calling thread, so the object must be destroyed on the thread that made it.
  uselocale(static_cast<locale_t>(old_));
  freelocale(static_cast<locale_t>(locale_));
}

FileSystems::~FileSystems() {
  for (const auto& [dev, fd] : folders_) close(fd);
}

void FileSystems::Add(const std::filesystem::path& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) ThrowErrno(folder, errno);
  // A second folder on a device already noted opens nothing, so descriptors grow with file
  // systems, not folders.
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
  // Captures descriptor numbers by value, without duplicating or owning them.
  return [fds] {
    for (const int fd : fds)
      if (syncfs(fd) != 0) return errno;
    return 0;
  };
}

std::uint64_t OpenFilesLimit() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::uint64_t>::max();
  return limit.rlim_cur;
}

bool ReserveDescriptors(std::size_t count) noexcept {
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return false;
  // A descriptor numbered past the others makes the table hold them all in one growth.
  const int far = probe > std::numeric_limits<int>::max() - static_cast<int>(count)
                      ? -1
                      : fcntl(probe, F_DUPFD_CLOEXEC, probe + static_cast<int>(count));
  // With probe 5 and count 100, the duplicate gets the lowest free number from 105 up, so the
  // table must reach that far. Closing it does not shrink the table. fcntl fails if 105 is at or
  // over the soft limit, and the result is then false.
  if (far >= 0) close(far);
  close(probe);
  return far >= 0;
}

void DiscardPages(void* start, std::size_t bytes) noexcept {
  madvise(start, bytes, MADV_DONTNEED);
}

void ReturnFreedMemory() noexcept { malloc_trim(0); }

}  // namespace kestrel
