#pragma once
// A regular file opened for positioned reads, checked on its descriptor: one open and
// one fstat, no FILE stream. For the many small files a search reads one after the
// other (core/file_io.h's InFile is the general reader).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrel {

// The file system a folder lies on, looked at once: files on the same device need no
// look of their own.
class CheckedDevice {
 public:
  CheckedDevice() = default;
  // The device of `folder` when it is a real file system (not /proc or /sys).
  explicit CheckedDevice(const std::filesystem::path& folder);
  bool Holds(dev_t device) const { return known_ && device == device_; }

 private:
  dev_t device_ = 0;
  bool known_ = false;
};

class ReadOnlyFile {
 public:
  // Throws IoError as InFile does: a folder is kIsDirectory, a FIFO, a device or a file
  // of /proc or /sys kNotRegularFile; the open never blocks.
  // `path` outlives the file.
  explicit ReadOnlyFile(const std::filesystem::path& path, const CheckedDevice& checked = {});
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // As the open found it.
  std::uint64_t size() const noexcept { return size_; }
  // Exactly `n` bytes at `offset`, else kReadBeyondEnd.
  void ReadAt(std::uint64_t offset, void* data, std::size_t n) const;

 private:
  const std::filesystem::path& path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The size of `path` when it is a regular file (a link followed), else nothing: one stat.
std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path);

}  // namespace kestrel
