#include "core/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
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

// Opens without blocking (a FIFO would wait for a writer), checks the kind, then turns
// blocking back on for the reads and writes.
int OpenRegular(const fs::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EISDIR) throw IoError(path, kIsDirectory);
    ThrowErrno(path, err);
  }
  struct stat st {};
  try {
    if (fstat(fd, &st) != 0) ThrowErrno(path, errno);
    RequireRegular(path, st);
  } catch (...) {
    close(fd);
    throw;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void RequireRegularFile(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ThrowErrno(path, errno);
  RequireRegular(path, st);
}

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

InFile::InFile(const fs::path& path) : path_(path) {
  const int fd = OpenRegular(path, O_RDONLY);
  f_ = fdopen(fd, "rb");
  if (!f_) {
    const int err = errno;
    close(fd);
    ThrowErrno(path, err);
  }
}

InFile::~InFile() {
  if (f_) std::fclose(f_);
}

std::uint64_t InFile::Size() const {
  struct stat st {};
  if (fstat(fileno(f_), &st) != 0) ThrowErrno(path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void InFile::Seek(std::uint64_t offset) const {
  if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) ThrowErrno(path_, errno);
}

std::size_t InFile::ReadSome(void* data, std::size_t n) const {
  const std::size_t got = std::fread(data, 1, n, f_);
  if (got < n && std::ferror(f_)) ThrowErrno(path_, errno);
  return got;
}

void InFile::ReadExact(void* data, std::size_t n) const {
  if (ReadSome(data, n) != n) throw IoError(path_, kReadBeyondEnd);
}

std::uint64_t FileSize(const fs::path& path) { return InFile(path).Size(); }

Bytes ReadFile(const fs::path& path) {
  InFile in(path);
  Bytes data(in.Size());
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

mode_t NewFileMode(const fs::path& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& target, std::span<const fs::path> inputs)
    : target_(target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) RequireRegular(target, st);
  RefuseOutputIsInput(target, inputs);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A short name of fixed length, so a target name near the limit still fits.
  std::string pattern = (folder / ".kestrel-XXXXXX").string();
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) throw IoError(target, kCannotCreateDir);
    ThrowErrno(target, err);
  }
  temp_ = pattern;
  fchmod(fd_, NewFileMode(target));
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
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

void AtomicFile::Finish() {
  if (fd_ < 0) return;
  if (fsync(fd_) != 0) ThrowErrno(target_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowErrno(target_, errno);
}

void AtomicFile::Publish() {
  if (rename(temp_.c_str(), target_.c_str()) != 0) ThrowErrno(target_, errno);
  committed_ = true;
}

void AtomicFile::Commit() {
  Finish();
  Publish();
}

AtomicFileSet::AtomicFileSet(std::vector<fs::path> inputs) : inputs_(std::move(inputs)) {}

AtomicFile& AtomicFileSet::Add(const fs::path& target) {
  const fs::path key = fs::absolute(target).lexically_normal();
  for (const auto& file : files_) {
    if (fs::absolute(file->target()).lexically_normal() == key ||
        SameFile(file->target(), target))
      throw IoError(target, kOutputIsInput);
  }
  files_.push_back(std::make_unique<AtomicFile>(target, inputs_));
  return *files_.back();
}

void AtomicFileSet::Commit() {
  for (auto& file : files_) file->Finish();
  for (auto& file : files_) file->Publish();
}

InPlaceFile::InPlaceFile(const fs::path& path) : path_(path) {
  fd_ = OpenRegular(path, O_RDWR);
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    close(fd_);
    ThrowErrno(path, err);
  }
}

InPlaceFile::~InPlaceFile() {
  if (fd_ >= 0) close(fd_);  // also drops the lock
}

std::uint64_t InPlaceFile::Size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) ThrowErrno(path_, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

void InPlaceFile::CheckRange(std::uint64_t offset, std::uint64_t n) const {
  const std::uint64_t size = Size();
  if (n > size || offset > size - n) throw IoError(path_, kReadBeyondEnd);
}

void InPlaceFile::ReadAt(std::uint64_t offset, void* data, std::size_t n) const {
  CheckRange(offset, n);
  auto* p = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path_, errno);
    }
    if (got == 0) throw IoError(path_, kReadBeyondEnd);
    done += static_cast<std::size_t>(got);
  }
}

void InPlaceFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  CheckRange(offset, n);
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
  file.WriteAt(offset, data);
  file.Sync();
}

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

void CopyFileKeepDate(const fs::path& source, const fs::path& destination) {
  if (source.native() == destination.native() || SameFile(source, destination))
    throw IoError(source, kCopyIntoItself);
  InFile in(source);
  AtomicFile out(destination);
  CopyBlocks(in, out);
  struct stat st {};
  if (fstat(fileno(in.get()), &st) != 0) ThrowErrno(source, errno);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(AT_FDCWD, out.temp_path().c_str(), times, 0) != 0)
    ThrowErrno(destination, errno);
  out.Commit();
}

}  // namespace kestrel
