/*
 * Opens a file once and judges it by its descriptor, so the file checked is the file later read. A
 * CheckedDevice built from a folder is handed to each open, which then skips fstatfs for files on
 * that same device. The size is taken at the open, while ReadAt asks the kernel each time.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "core/io_error.h"

namespace kestrel {
namespace {

// Files of these two also pass S_ISREG, but their st_size does not tell how much can be read.
bool RealFileSystem(const struct statfs& sf) {
  return sf.f_type != PROC_SUPER_MAGIC && sf.f_type != SYSFS_MAGIC;
}

}  // namespace

CheckedDevice::CheckedDevice(const std::filesystem::path& folder) {
  struct stat st {};
  struct statfs sf {};
  if (::stat(folder.c_str(), &st) == 0 && ::statfs(folder.c_str(), &sf) == 0 &&
      RealFileSystem(sf)) {
    // Set only when both calls succeed; otherwise Holds stays false and each file gets its own
    // fstatfs.
    device_ = st.st_dev;
    known_ = true;
  }
}

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path, const CheckedDevice& checked)
    : path_(path) {
  // O_NONBLOCK: a FIFO would wait for a writer. It changes nothing for the reads of a
  // regular file, so it is not turned off again.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    if (err == EISDIR) throw IoError(path, kIsDirectory);
    ThrowErrno(path, err);
  }
  struct stat st {};
  // A constructor that throws gets no destructor call, so the descriptor is closed here.
  const auto refuse = [this](const char* reason) {
    ::close(fd_);
    throw IoError(path_, reason);
  };
  if (::fstat(fd_, &st) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd_);
    ThrowErrno(path, err);
  }
  if (S_ISDIR(st.st_mode)) refuse(kIsDirectory);
  if (!S_ISREG(st.st_mode)) refuse(kNotRegularFile);
  if (!checked.Holds(st.st_dev)) {
    struct statfs sf {};
    if (::fstatfs(fd_, &sf) == 0 && !RealFileSystem(sf)) refuse(kNotRegularFile);
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

ReadOnlyFile::~ReadOnlyFile() {
  ::close(fd_);
}

void ReadOnlyFile::ReadAt(std::uint64_t offset, void* data, std::size_t n) const {
  auto* p = static_cast<std::uint8_t*>(data);
  // pread may return less than asked: with n 100 and 60 got, the next round asks for 40 at offset
  // + 60.
  for (std::size_t done = 0; done < n;) {
    const ssize_t got = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path_, errno);
    }
    if (got == 0) throw IoError(path_, kReadBeyondEnd);
    done += static_cast<std::size_t>(got);
  }
}

std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace kestrel
