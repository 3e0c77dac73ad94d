#pragma once
// The operating system as the Qt-free code and kestrel-cli need it: the terminal test,
// the CPU set, the current folder, search permission, the flush of whole file systems,
// the program's own file, the local time and the character set of names. The file
// primitives themselves (atomic and in-place writes) are core/file_io.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

namespace kestrel {

// Whether standard error is a terminal, so that a progress line there is seen.
bool StderrIsTerminal();

// The cores this process may run on (taskset, cgroups), not all the machine has; at
// least 1.
unsigned UsableCores();

// Makes `folder` the process's current folder; IoError with the system's text otherwise.
void ChangeCurrentFolder(const std::filesystem::path& folder);

// Whether the names in `folder` can be read but not looked up (no search permission).
bool SearchDenied(const std::filesystem::path& folder);

// The running program's own file, links resolved; empty where the system does not say.
std::filesystem::path ExecutablePath();

// Whether `path` is a regular file this process may run.
bool IsRunnableFile(const std::filesystem::path& path);

// How many files this process may have open at once (its soft limit): 0 where the
// system does not say, UINT64_MAX where there is no limit.
std::uint64_t OpenFilesLimit() noexcept;

// Grows the process's descriptor table at once to hold `count` more descriptors than the
// lowest free one: the kernel grows it by doubling, and while other threads share it each
// growth waits for every processor to pass a quiet point. Whether the table now has room.
bool ReserveDescriptors(std::size_t count) noexcept;

// Gives the pages of [start, start + bytes) back to the system, keeping the addresses:
// they read as zeros afterwards. For a large buffer whose pieces are done with before
// the whole is freed. `start` is page-aligned.
void DiscardPages(void* start, std::size_t bytes) noexcept;

// Gives the memory freed so far back to the system (the allocator keeps it otherwise):
// for a reader that frees as much as it allocates while it works.
void ReturnFreedMemory() noexcept;

// Asks for SIGTERM when the process that started this one ends, so a helper program
// does not outlive the command it works for.
void EndWithParent();

// `when` in the user's time zone.
std::tm LocalTime(std::time_t when);

// While it lives, this thread reads and writes the characters of names as UTF-8, whatever
// the process's locale ("C" by default has no "é"); other threads are not touched. Where
// the system has no UTF-8 locale, nothing changes.
class Utf8NamesOnThisThread {
 public:
  Utf8NamesOnThisThread();
  ~Utf8NamesOnThisThread();
  Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
  Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;

 private:
  void* locale_ = nullptr;  // a locale_t
  void* old_ = nullptr;
};

// The file systems a batch of files goes to, one open folder each, so that one flush
// per file system makes the whole batch durable: an fsync per file costs a disk cache
// flush each.
class FileSystems {
 public:
  FileSystems() = default;
  ~FileSystems();
  FileSystems(const FileSystems&) = delete;
  FileSystems& operator=(const FileSystems&) = delete;

  // Notes the file system that holds the existing `folder`; IoError when it cannot be
  // opened.
  void Add(const std::filesystem::path& folder);

  // Flushes every file system noted so far: 0, or the first error number.
  int Flush() const noexcept;

  // The same flush, to run later and on another thread: it takes the list as it is now,
  // so file systems noted meanwhile do not disturb it. It must finish before this
  // object goes, which holds the folders open.
  std::function<int()> Flusher() const;

 private:
  std::map<std::uint64_t, int> folders_;  // device -> an open folder on it
};

}  // namespace kestrel
