#include "core/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <linux/magic.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <stdlib.h>  // mkdtemp
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/io_error.h"

namespace kestrel {
namespace fs = std::filesystem;

namespace {

// Refuses what an open of `fd` must not go on with: folders, FIFOs, devices, sockets.
void RequireRegular(const fs::path& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) throw IoError(path, kIsDirectory);
  if (!S_ISREG(st.st_mode)) throw IoError(path, kNotRegularFile);
}

// Files of /proc and /sys call themselves regular but have no size: refused too.
void RequireRealFileSystem(const fs::path& path, const struct statfs& sf) {
  if (sf.f_type == PROC_SUPER_MAGIC || sf.f_type == SYSFS_MAGIC)
    throw IoError(path, kNotRegularFile);
}

// /proc and /sys, like every file system without a disk of its own, have device numbers
// of major 0: a file on a disk needs no look at its file system.
bool MaybeVirtual(const struct stat& st) { return major(st.st_dev) == 0; }

// Opens without blocking (a FIFO would wait for a writer), checks the kind on the
// descriptor, then turns blocking back on for the reads and writes. `st` is the file as
// opened.
int OpenRegular(const fs::path& path, int flags, struct stat& st) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EISDIR) throw IoError(path, kIsDirectory);
    ThrowErrno(path, err);
  }
  try {
    if (fstat(fd, &st) != 0) ThrowErrno(path, errno);
    RequireRegular(path, st);
    struct statfs sf {};
    if (MaybeVirtual(st) && fstatfs(fd, &sf) == 0) RequireRealFileSystem(path, sf);
  } catch (...) {
    close(fd);
    throw;
  }
  // The status flags are those of the open: O_CLOEXEC and the access mode are not among
  // them, so `flags` is what they were but O_NONBLOCK.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}


// Exactly `n` bytes at `offset`, however many reads that takes; a file that ends first
// is "Read beyond end of file".
void ReadExactAt(int fd, const fs::path& path, std::uint64_t offset, void* data, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(data);
  for (std::size_t done = 0; done < n;) {
    // pread may return fewer bytes than asked, so `done` moves both the buffer and the file
    // position on. It leaves the descriptor's own offset alone, so InFile::ReadAt does not disturb
    // a sequential read.
    const ssize_t got = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path, errno);
    }
    if (got == 0) throw IoError(path, kReadBeyondEnd);
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace

void RequireRegularFile(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ThrowErrno(path, errno);
  RequireRegular(path, st);
  struct statfs sf {};
  if (MaybeVirtual(st) && statfs(path.c_str(), &sf) == 0) RequireRealFileSystem(path, sf);
}

// stat follows symbolic links, so a link to a folder counts as a folder. Failures other than
// EACCES are reported as Missing.
FolderCheck CheckFolder(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return errno == EACCES ? FolderCheck::Denied : FolderCheck::Missing;
  return S_ISDIR(st.st_mode) ? FolderCheck::Folder : FolderCheck::NotAFolder;
}

void RequireFolder(const fs::path& path) {
  switch (CheckFolder(path)) {
    case FolderCheck::Folder: return;
    case FolderCheck::NotAFolder: throw IoError(path, kNotAFolder);
    case FolderCheck::Denied: throw IoError(path, kAccessDenied);
    case FolderCheck::Missing: break;
  }
  throw IoError(path, kFolderNotFound);
}

namespace {
FileStamp StampOfStat(const struct stat& st) {
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return {true, st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim),
          ns(st.st_ctim)};
}
}  // namespace

FileStamp StampOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return StampOfStat(st);
}

FileStamp StampOf(const InFile& in) {
  struct stat st {};
  if (fstat(in.fd(), &st) != 0) return {};
  return StampOfStat(st);
}

// Hands back 0 or an errno value, so that a caller can tell EEXIST, a target that is already
// there, from other failures.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a new link fails as well when the target exists.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // For a moment the file has both names. If the old one cannot be removed, the new one is taken
  // back and the file stays where it was.
  if (unlink(from.c_str()) != 0) {
    const int err = errno;
    unlink(to.c_str());
    return err;
  }
  return 0;
}

std::size_t NameMax(const fs::path& folder) {
  const long max = pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

// Device and inode identify a file whatever path leads to it, so hard and symbolic links to it
// match. False when either path cannot be looked at, as with an output that does not exist yet.
bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RefuseOutputIsInput(const fs::path& output, std::span<const fs::path> inputs) {
  for (const fs::path& input : inputs) {
    if (SameFile(output, input)) throw IoError(output, kOutputIsInput);
  }
}

void RefuseOutputIsInput(const fs::path& output, std::initializer_list<fs::path> inputs) {
  RefuseOutputIsInput(output, std::span<const fs::path>(inputs.begin(), inputs.size()));
}

std::optional<std::uint64_t> RegularFileSize(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

InFile::InFile(const fs::path& path) : path_(path) {
  struct stat st {};
  fd_ = OpenRegular(path, O_RDONLY, st);
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InFile::~InFile() {
  if (fd_ >= 0) close(fd_);
}

void InFile::Seek(std::uint64_t offset) const {
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) ThrowErrno(path_, errno);
}

std::size_t InFile::ReadSome(void* data, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = read(fd_, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path_, errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void InFile::ReadAt(std::uint64_t offset, void* data, std::size_t n) const {
  ReadExactAt(fd_, path_, offset, data, n);
}

void InFile::ReadExact(void* data, std::size_t n) const {
  if (ReadSome(data, n) != n) throw IoError(path_, kReadBeyondEnd);
}

namespace {

// Where scratch files and folders go: $TMPDIR, else /tmp.
fs::path TempFolder() {
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  return folder;
}

// An unnamed scratch file for a snapshot: nothing of it is left however the program ends.
int OpenScratch(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Not every file system has O_TMPFILE. An anonymous memory file stands in, and the snapshot then
  // takes up memory instead of disk.
  const int memory = memfd_create("kestrel-snapshot", MFD_CLOEXEC);
  if (memory < 0) ThrowErrno(folder, errno);
  return memory;
}

// All `n` bytes to the scratch file at `offset`; a failure (a full disk) names `folder`.
void WriteScratchAt(int fd, const fs::path& folder, std::uint64_t offset,
                    const std::uint8_t* data, std::size_t n) {
  for (std::size_t put = 0; put < n;) {
    const ssize_t w = pwrite(fd, data + put, n - put, static_cast<off_t>(offset + put));
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(folder, errno);
    }
    put += static_cast<std::size_t>(w);
  }
}

}  // namespace

FileSnapshot::FileSnapshot(const InFile& in) : path_(in.path()), size_(in.Size()) {
  const fs::path folder = TempFolder();
  fd_ = OpenScratch(folder);
  try {
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(size_, kStreamBlock)));
    for (std::uint64_t done = 0; done < size_;) {
      const std::size_t part =
          static_cast<std::size_t>(std::min<std::uint64_t>(size_ - done, buffer.size()));
      in.ReadAt(done, buffer.data(), part);
      WriteScratchAt(fd_, folder, done, buffer.data(), part);
      done += part;
    }
  } catch (...) {
    close(fd_);
    throw;
  }
}

FileSnapshot::~FileSnapshot() {
  if (fd_ >= 0) close(fd_);
}

void FileSnapshot::ReadAt(std::uint64_t offset, void* data, std::size_t n) const {
  // Written with a subtraction because offset + n could wrap. With a size of 100 and n of 10, the
  // last offset allowed is 90.
  if (n > size_ || offset > size_ - n) throw IoError(path_, kReadBeyondEnd);
  ReadExactAt(fd_, path_, offset, data, n);
}

StdinCopy::StdinCopy(std::uint64_t max_bytes) {
  const fs::path folder = TempFolder();
  fd_ = OpenScratch(folder);
  try {
    std::vector<std::uint8_t> buffer(kStreamBlock);
    for (std::uint64_t done = 0;;) {
      const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno("-", errno);
      }
      if (n == 0) break;
      if (static_cast<std::uint64_t>(n) > max_bytes - done)
        throw IoError("-", "Standard input is larger than " +
                               std::to_string(max_bytes >> 20) + " MiB");
      WriteScratchAt(fd_, folder, done, buffer.data(), static_cast<std::size_t>(n));
      done += static_cast<std::uint64_t>(n);
    }
  } catch (...) {
    close(fd_);
    throw;
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

StdinCopy::~StdinCopy() {
  if (fd_ >= 0) close(fd_);
}

BytesCopy::BytesCopy(std::span<const std::uint8_t> bytes) {
  const fs::path folder = TempFolder();
  fd_ = OpenScratch(folder);
  try {
    WriteScratchAt(fd_, folder, 0, bytes.data(), bytes.size());
  } catch (...) {
    close(fd_);
    throw;
  }
  // By the process's number, not "self": a program this one starts opens it too.
  path_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
}

BytesCopy::~BytesCopy() {
  if (fd_ >= 0) close(fd_);
}

ScratchFolder::ScratchFolder() {
  const fs::path folder = TempFolder();
  std::string name = (folder / "kestrel-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) ThrowErrno(folder, errno);
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// The part of `dir` that exists (links followed) and the missing rest, or the refusal.
std::pair<fs::path, fs::path> OutFolderParts(const fs::path& dir) {
  if (dir.empty()) throw IoError(dir, kFolderNotFound);
  // "afile/" names the file too; looked up as it stands, it names nothing.
  std::string named = dir.string();
  while (named.size() > 1 && named.back() == '/') named.pop_back();
  // A dangling link does not exist here, so it stays in the rest, which OpenFolder refuses.
  for (fs::path head = named;; head = head.parent_path()) {
    struct stat st {};
    if (head.empty() || stat(head.c_str(), &st) == 0) {
      if (!head.empty() && !S_ISDIR(st.st_mode)) throw IoError(dir, kNotAFolder);
      const fs::path below = head.empty() ? fs::path(named) : fs::path(named).lexically_relative(head);
      for (const fs::path& part : below)
        if (part == "..") throw IoError(dir, kCannotCreateDir);
      return {head, below == "." ? fs::path() : below};
    }
    if (errno == EACCES) ThrowErrno(dir, errno);
    if (head == head.parent_path()) return {head, {}};
  }
}

}  // namespace

void MakeOutFolder(const fs::path& dir) {
  const auto [root, below] = OutFolderParts(dir);
  if (below.empty()) return;
  const OpenFolder made(root, below);
}

void CheckOutFolder(const fs::path& dir) { OutFolderParts(dir); }

std::uint64_t FileSize(const fs::path& path) { return InFile(path).Size(); }

Bytes ReadFile(const fs::path& path) {
  InFile in(path);
  Bytes data(in.Size());
  // The size is taken once, so a file that gets shorter before this read throws, and one that
  // grows is read up to its earlier size.
  in.ReadExact(data.data(), data.size());
  return data;
}

Bytes ReadRange(const fs::path& path, std::uint64_t offset, std::size_t size) {
  InFile in(path);
  const std::uint64_t file_size = in.Size();
  // Checked before the buffer exists, without overflow, so a wild range allocates nothing.
  if (size > file_size || offset > file_size - size) throw IoError(path, kReadBeyondEnd);
  Bytes data(size);
  if (size == 0) return data;
  in.Seek(offset);
  in.ReadExact(data.data(), size);
  return data;
}

namespace {

// Temporaries still open, so that SIGINT and SIGTERM (and SIGHUP) remove them before
// the default action ends the program. The handler only reads these slots.
// Zero-initialised static storage, no constructor run at start-up: the paths' pages (4 MB)
// are only touched once a temporary is listed, and the flags the handler and ListTemp
// scan lie together in one page apart from them.
constexpr int kTempSlots = kMaxLiveTemporaries;
constinit std::atomic<bool> g_temp_live[kTempSlots]{};
constinit char g_temp_paths[kTempSlots][PATH_MAX]{};
constinit std::mutex g_temp_mutex;

extern "C" void RemoveTempsAndDie(int sig) {
  for (int i = 0; i < kTempSlots; ++i)
    if (g_temp_live[i].load()) unlink(g_temp_paths[i]);
  // SA_RESETHAND has put the default action back; it runs once the handler returns.
  raise(sig);
}

void InstallTempCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal that is ignored, as under nohup, or that already has a handler keeps its present
      // treatment.
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction act {};
      act.sa_handler = RemoveTempsAndDie;
      sigemptyset(&act.sa_mask);
      act.sa_flags = SA_RESETHAND;
      sigaction(sig, &act, nullptr);
    }
  });
}

int ListTemp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  const std::lock_guard lock(g_temp_mutex);
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_live[i].load()) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    g_temp_live[i].store(true);
    return i;
  }
  return -1;
}

void UnlistTemp(int slot) {
  if (slot < 0) return;
  const std::lock_guard lock(g_temp_mutex);
  g_temp_live[slot].store(false);
}

// A fresh hidden name beside the target, of fixed length whatever the target's.
// An empty folder: the name alone, for a file made relative to an open folder.
std::string TempPattern(const fs::path& folder) { return (folder / ".kestrel-XXXXXX").string(); }

// The folder a target named by a path is in: "." for a bare name.
fs::path FolderOf(const fs::path& target) {
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Replaces the trailing "XXXXXX" of a TempPattern with letters and digits that differ
// from call to call and from process to process.
void FillTempName(std::string& pattern) {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::uint64_t x = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 29;
    pattern[i] = kChars[x % (sizeof kChars - 1)];
  }
}

// Publish names an unnamed file through /proc/self/fd, so without it such a file could not be
// given its target's name. Looked up once and remembered.
bool ProcFdUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

}  // namespace

OpenFolder::OpenFolder(const fs::path& root, const fs::path& below) : path_(root / below) {
  fd_ = open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) ThrowErrno(root, errno);
  fs::path reached = root;
  for (const fs::path& part : below) {
    reached /= part;
    const char* name = part.c_str();
    // An open of the name relative to the folder before it, never following a link, is
    // the folder the copies go to whatever happens to the path meanwhile.
    if (mkdirat(fd_, name, 0777) != 0 && errno != EEXIST) {
      close(fd_);
      throw IoError(path_, kCannotCreateDir);
    }
    const int next = openat(fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      struct stat st {};
      const bool link = fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      close(fd_);
      if (link) throw IoError(reached, kLinkInPlaceOfFolder);
      throw IoError(path_, kCannotCreateDir);
    }
    close(fd_);
    fd_ = next;
  }
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) close(fd_);
}

AtomicFile::AtomicFile(const fs::path& target, std::span<const fs::path> inputs)
    : target_(target), name_(target.string()) {
  Open(inputs);
}

AtomicFile::AtomicFile(std::shared_ptr<const OpenFolder> folder, const std::string& name,
                       std::span<const fs::path> inputs)
    : target_(folder->path() / name), folder_(std::move(folder)), name_(name) {
  Open(inputs);
}

void AtomicFile::Open(std::span<const fs::path> inputs) {
  struct stat st {};
  const bool exists = fstatat(Dir(), name_.c_str(), &st, 0) == 0;
  if (exists) RequireRegular(target_, st);
  RefuseOutputIsInput(target_, inputs);
  fs::path folder = ".";  // relative to Dir()
  if (!folder_) {
    folder = FolderOf(target_);
    struct stat folder_st {};
    if (stat(folder.c_str(), &folder_st) != 0) throw IoError(folder, kFolderNotFound);
    if (!S_ISDIR(folder_st.st_mode)) throw IoError(folder, kNotAFolder);
  }
  InstallTempCleanup();
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode = umask(0);
    umask(mode);
    mode = 0666 & ~mode;
  }
  // The data goes to an unnamed file where the file system has them, for a new target
  // and a replaced one alike: a kill then leaves nothing behind. It gets a name only
  // just before it is renamed over the target (Publish). Where there are none (vfat),
  // a named temporary from the start.
  if (ProcFdUsable()) {
    fd_ = openat(Dir(), folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      fchmod(fd_, mode);  // a replaced file's mode, which the umask would have cut
      return;
    }
  }
  const HoldSignals held;
  for (;;) {
    std::string pattern = TempPattern(folder_ ? fs::path() : folder);
    FillTempName(pattern);
    fd_ = openat(Dir(), pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      SetTemp(pattern);
      break;
    }
    if (errno != EEXIST) ThrowErrno(target_, errno);
  }
  fchmod(fd_, mode);
}

int AtomicFile::Dir() const noexcept { return folder_ ? folder_->fd() : AT_FDCWD; }

void AtomicFile::SetTemp(const std::string& at) {
  temp_at_ = at;
  temp_ = folder_ ? folder_->path() / at : fs::path(at);
  slot_ = ListTemp(temp_.string());
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_at_.empty()) {
    unlinkat(Dir(), temp_at_.c_str(), 0);
    UnlistTemp(slot_);
  }
}

void AtomicFile::Write(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd_, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(target_, errno);
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
}

void AtomicFile::WriteFill(std::uint8_t value, std::uint64_t n) {
  // One block is written again and again, so a long fill needs no more than kStreamBlock of
  // memory. For n of 0 the block is empty and nothing is written.
  const std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(n, kStreamBlock)), value);
  while (n > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(n, block.size()));
    Write(block.data(), part);
    n -= part;
  }
}

// Belongs after the last Write, which would move the modification time again.
void AtomicFile::SetTimes(const struct timespec (&times)[2]) {
  if (futimens(fd_, times) != 0) ThrowErrno(target_, errno);
}

// The data must reach the disk before the name does, or a power failure could leave the target's
// name on an incomplete file. Nothing may be written after this: a second call returns at once and
// would not flush it.
void AtomicFile::Finish() {
  if (finished_) return;
  if (fsync(fd_) != 0) ThrowErrno(target_, errno);
  finished_ = true;
}

void AtomicFile::Name() {
  if (committed_ || !temp_at_.empty()) return;
  struct stat st {};
  // A new target: Publish links it.
  if (fstatat(Dir(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
  const fs::path folder = folder_ ? fs::path() : FolderOf(target_);
  const HoldSignals held;
  // The link itself takes the name or says EEXIST, so the name is only made up here:
  // nothing else stands between it and the rename.
  for (;;) {
    std::string name = TempPattern(folder);
    FillTempName(name);
    if (linkat(AT_FDCWD, proc, Dir(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      SetTemp(name);
      return;
    }
    if (errno != EEXIST) ThrowErrno(target_, errno);
  }
}

void AtomicFile::Publish() {
  if (committed_) return;
  Name();
  if (temp_at_.empty()) {
    // A new target: the unnamed file gets its name. Should a file of that name have
    // come meanwhile, it gets a temporary name and replaces it.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    while (linkat(AT_FDCWD, proc, Dir(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) ThrowErrno(target_, errno);
      Name();
      if (!temp_at_.empty()) break;
    }
  }
  if (!temp_at_.empty() && renameat(Dir(), temp_at_.c_str(), Dir(), name_.c_str()) != 0)
    ThrowErrno(target_, errno);
  committed_ = true;
  UnlistTemp(slot_);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowErrno(target_, errno);
}

void AtomicFile::Commit() {
  Finish();
  Publish();
}

AtomicFileSet::AtomicFileSet(std::vector<fs::path> inputs) : inputs_(std::move(inputs)) {}

// Refuses a second output that leads to the same file as an earlier one. Comparing normalised
// paths covers targets that do not exist yet, where SameFile is false: "out/a" and "out/./a" give
// the same key. SameFile covers links to existing ones.
AtomicFile& AtomicFileSet::Add(const fs::path& target) {
  const fs::path key = fs::absolute(target).lexically_normal();
  for (const auto& file : files_) {
    if (fs::absolute(file->target()).lexically_normal() == key ||
        SameFile(file->target(), target))
      throw IoError(target, kOutputIsInput);
  }
  // Each file is held by pointer, so references returned earlier stay valid when the vector grows.
  files_.push_back(std::make_unique<AtomicFile>(target, inputs_));
  return *files_.back();
}

void AtomicFileSet::Commit() {
  for (auto& file : files_) file->Finish();
  // A signal between two renames would leave some files new and the rest old: it waits
  // for the last one. The temporaries are named first, so the renames follow each other
  // with nothing between.
  const HoldSignals held;
  for (auto& file : files_) file->Name();
  for (auto& file : files_) file->Publish();
}

namespace {

// flock() locks conflict between two opens of one file even in one process, so a
// thread that already holds a file's lock (a read-modify-write around a PatchFile)
// takes it again without waiting for itself.
struct HeldLock {
  // The count is how many InPlaceFile objects of the owning thread are open on the file; the entry
  // goes when it reaches zero.
  std::thread::id owner;
  int count = 0;
};
std::mutex g_lock_mutex;
std::map<std::pair<dev_t, ino_t>, HeldLock>& HeldLocks() {
  static std::map<std::pair<dev_t, ino_t>, HeldLock> held;
  return held;
}

}  // namespace

namespace {

bool NoWriteBit(const struct stat& st) {
  // Folders and devices pass here, so that OpenRegular refuses them with the reason that fits.
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

}  // namespace

InPlaceFile::InPlaceFile(const fs::path& path) : path_(path) {
  // Root could open a read-only file for writing; the mode says it is not to change.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && NoWriteBit(st)) throw IoError(path, kReadOnly);
  fd_ = OpenRegular(path, O_RDWR, st);
  if (NoWriteBit(st)) {  // the mode changed between the two looks
    close(fd_);
    throw IoError(path, kReadOnly);
  }
  key_ = {st.st_dev, st.st_ino};
  {
    const std::lock_guard lock(g_lock_mutex);
    auto it = HeldLocks().find(key_);
    if (it != HeldLocks().end() && it->second.owner == std::this_thread::get_id()) {
      ++it->second.count;
      return;
    }
  }
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    close(fd_);
    ThrowErrno(path, err);
  }
  const std::lock_guard lock(g_lock_mutex);
  HeldLocks()[key_] = {std::this_thread::get_id(), 1};
}

InPlaceFile::~InPlaceFile() {
  {
    // The entry is counted down before the close frees the lock. The other way round, a waiting
    // thread could store its own entry first and have that one removed here.
    const std::lock_guard lock(g_lock_mutex);
    auto it = HeldLocks().find(key_);
    if (it != HeldLocks().end() && --it->second.count == 0) HeldLocks().erase(it);
  }
  if (fd_ >= 0) close(fd_);  // the outermost one drops the lock
}

std::uint64_t InPlaceFile::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) ThrowErrno(path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void InPlaceFile::CheckRange(std::uint64_t offset, std::uint64_t n) const {
  const std::uint64_t size = Size();
  if (n > size || offset > size - n)
    throw IoError(path_, kReadBeyondEnd,
                  n <= UINT64_MAX - offset ? ShortFileDetail(size, offset + n)
                                           : "the file has " + std::to_string(size) + " bytes");
}

void InPlaceFile::ReadAt(std::uint64_t offset, void* data, std::size_t n) const {
  CheckRange(offset, n);
  ReadExactAt(fd_, path_, offset, data, n);
}

// Gets disk space for any hole in the range before a byte is written, so a full disk shows up
// while the old content is still whole. lseek moves the descriptor's offset, which does no harm
// because reads and writes here name their own position.
void InPlaceFile::Reserve(std::uint64_t offset, std::uint64_t n) {
  CheckRange(offset, n);
  if (n == 0) return;
  // The end of the file counts as a hole, so a range wholly of data finds the first
  // hole at or past its end.
  const off_t hole = lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
  // For offset 4096 and n 4096, a first hole at 8192 or later means the range is all data. A file
  // system that cannot tell is left without a reservation.
  if (hole < 0 || static_cast<std::uint64_t>(hole) >= offset + n) return;
  while (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) !=
         0) {
    if (errno == EINTR) continue;
    // Reserving is only a precaution, so the write goes ahead where it is not supported.
    if (errno == EOPNOTSUPP || errno == ENOSYS) return;
    ThrowErrno(path_, errno);
  }
}

// Never makes the file longer: Reserve throws for a range that passes its end, before anything is
// written.
void InPlaceFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  Reserve(offset, n);
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path_, errno);
    }
    done += static_cast<std::size_t>(put);
  }
}

void InPlaceFile::Sync() {
  if (fsync(fd_) != 0) ThrowErrno(path_, errno);
}

// Blocks the signals in the calling thread only. One that arrives meanwhile stays pending and is
// delivered after the old mask returns.
HoldSignals::HoldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

HoldSignals::~HoldSignals() {
  // Restores the saved mask instead of unblocking, so the object inside Publish leaves the signals
  // held for the one around it in AtomicFileSet::Commit.
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void WriteFileAtomic(const fs::path& target, std::span<const std::uint8_t> data) {
  AtomicFile out(target);
  out.Write(data);
  out.Commit();
}

void WriteFileAtomic(const fs::path& target, const std::string& text) {
  AtomicFile out(target);
  out.Write(text);
  out.Commit();
}

void PatchFile(const fs::path& path, std::uint64_t offset, std::span<const std::uint8_t> data) {
  InPlaceFile file(path);
  const HoldSignals held;
  file.WriteAt(offset, data);  // checks the range first
  file.Sync();
}

// Throws when the range passes the end of the input. What was written by then is only in the
// uncommitted output.
void CopyRange(const InFile& in, std::uint64_t offset, std::uint64_t n, AtomicFile& out) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(n, kStreamBlock)));
  while (n > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
    in.ReadAt(offset, buffer.data(), part);
    out.Write(buffer.data(), part);
    offset += part;
    n -= part;
  }
}

// Copies from the stream's present position to its end and returns the number of reads. The last
// read is the short one, so a file of exactly two blocks takes three reads.
std::size_t CopyBlocks(const InFile& in, AtomicFile& out) {
  std::vector<std::uint8_t> buffer(kCopyBlock);
  std::size_t reads = 0;
  for (;;) {
    const std::size_t got = in.ReadSome(buffer.data(), buffer.size());
    ++reads;
    out.Write(buffer.data(), got);
    if (got < buffer.size()) return reads;
  }
}

namespace {

void StageCopy(const InFile& in, AtomicFile& out, std::uint64_t* size) {
  const fs::path& source = in.path();
  CopyBlocks(in, out);
  struct stat st {};
  if (fstat(in.fd(), &st) != 0) ThrowErrno(source, errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  out.SetTimes(times);
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::unique_ptr<AtomicFile> StageCopyKeepDate(const fs::path& source, const fs::path& destination,
                                              std::uint64_t* size) {
  if (source.native() == destination.native() || SameFile(source, destination))
    throw IoError(source, kCopyIntoItself);
  InFile in(source);
  auto out = std::make_unique<AtomicFile>(destination);
  StageCopy(in, *out, size);
  return out;
}

std::unique_ptr<AtomicFile> StageCopyKeepDate(const fs::path& source,
                                              std::shared_ptr<const OpenFolder> folder,
                                              const std::string& name, std::uint64_t* size) {
  struct stat from {};
  struct stat to {};
  if (stat(source.c_str(), &from) == 0 && fstatat(folder->fd(), name.c_str(), &to, 0) == 0 &&
      from.st_dev == to.st_dev && from.st_ino == to.st_ino)
    throw IoError(source, kCopyIntoItself);
  InFile in(source);
  auto out = std::make_unique<AtomicFile>(std::move(folder), name);
  StageCopy(in, *out, size);
  return out;
}

void CopyFileKeepDate(const fs::path& source, const fs::path& destination) {
  StageCopyKeepDate(source, destination)->Commit();
}

}  // namespace kestrel
