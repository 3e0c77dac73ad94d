#pragma once
// File access for the tools: whole or partial reads, atomic new files, in-place patches.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrel {

using Bytes = std::vector<std::uint8_t>;

// A read-only FILE* that is closed on every path out of the scope.
class InFile {
 public:
  explicit InFile(const std::filesystem::path& path);
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  std::FILE* get() const noexcept { return f_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  std::uint64_t Size() const;
  void Seek(std::uint64_t offset) const;
  // Reads exactly `n` bytes or throws "Read beyond end of file".
  void ReadExact(void* data, std::size_t n) const;
  // Reads up to `n` bytes; returns how many were read.
  std::size_t ReadSome(void* data, std::size_t n) const;

 private:
  std::filesystem::path path_;
  std::FILE* f_ = nullptr;
};

std::uint64_t FileSize(const std::filesystem::path& path);
Bytes ReadFile(const std::filesystem::path& path);
// `size` bytes from `offset`; throws when the file is shorter.
Bytes ReadRange(const std::filesystem::path& path, std::uint64_t offset, std::size_t size);

// A new or replaced file that appears under its name only once it is complete.
// The data goes to a temporary file in the target folder; Commit() renames it over
// the target. Destroyed without Commit() (an exception on the way), it leaves no trace.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t n);
  void Write(std::span<const std::uint8_t> data) { Write(data.data(), data.size()); }
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  void Commit();
  const std::filesystem::path& target() const noexcept { return target_; }
  const std::filesystem::path& temp_path() const noexcept { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes a whole new file atomically.
void WriteFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> data);
void WriteFileAtomic(const std::filesystem::path& target, const std::string& text);

// Overwrites `data.size()` bytes at `offset` in an existing file without truncating it.
// The file must already reach offset + size, so a patch never grows or damages it.
void PatchFile(const std::filesystem::path& path, std::uint64_t offset,
               std::span<const std::uint8_t> data);

// Copies `source` to `destination` in 49,152-byte blocks and gives the copy the
// source's modification time. Equal paths are refused. The copy is atomic.
void CopyFileKeepDate(const std::filesystem::path& source,
                      const std::filesystem::path& destination);

inline constexpr std::size_t kCopyBlock = 49152;

// The block loop of CopyFileKeepDate; returns the number of reads it made.
std::size_t CopyBlocks(const InFile& in, AtomicFile& out);

}  // namespace kestrel
