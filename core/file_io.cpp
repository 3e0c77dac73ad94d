#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/io_error.h"

namespace kestrel {
namespace fs = std::filesystem;

InFile::InFile(const fs::path& path) : path_(path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw IoError(path, kAccessDenied);
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) ThrowErrno(path, errno);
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
  Bytes data(size);
  if (size == 0) return data;
  if (offset + size > in.Size()) throw IoError(path, kReadBeyondEnd);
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

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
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

void AtomicFile::Commit() {
  if (fsync(fd_) != 0) ThrowErrno(target_, errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) ThrowErrno(target_, errno);
  if (rename(temp_.c_str(), target_.c_str()) != 0) ThrowErrno(target_, errno);
  committed_ = true;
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
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) ThrowErrno(path, errno);
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) ThrowErrno(path, errno);
  if (offset + data.size() > static_cast<std::uint64_t>(st.st_size))
    throw IoError(path, kReadBeyondEnd);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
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
  if (source.native() == destination.native()) throw IoError(source, kCopyIntoItself);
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
