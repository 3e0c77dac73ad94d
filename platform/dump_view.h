#pragma once
// A file mapped read-only for a long search, and what may happen to it meanwhile.
//
// Another program can cut the file, write into it or put another file in its place
// while it is searched. A cut would end the process (SIGBUS at the first read past the
// new end); here the pages past it read as zeros instead, on whatever thread reads
// them, and the view remembers it. Changed() then tells whether the bytes read were
// the file's as it was opened.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "core/file_io.h"

namespace kestrel {

class DumpView {
 public:
  // Refuses what InFile refuses (kFileNotFound, kIsDirectory, kNotRegularFile: FIFOs,
  // devices, files of /proc and /sys).
  explicit DumpView(const std::filesystem::path& path);
  ~DumpView();
  DumpView(const DumpView&) = delete;
  DumpView& operator=(const DumpView&) = delete;

  const std::filesystem::path& path() const noexcept { return file_.path(); }
  // The bytes as long as the file was when opened; nullptr when it was empty.
  const std::uint8_t* data() const noexcept { return data_; }
  std::uint64_t size() const noexcept { return size_; }

  // A read found the file shorter than the view. Cheap, for polling during the search.
  bool Cut() const noexcept;
  // Whether the file is no longer the one opened: it was cut, it has another size, it
  // was written (modification or status change time), or the path now names another
  // file. Asked after the last read, it covers every read made. A write within the
  // file system's clock tick of the last one before the open can go unseen.
  bool Changed() const;

 private:
  InFile file_;
  struct stat opened_ {};
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t mapped_ = 0;  // size_ rounded up to whole pages
  int slot_ = -1;
};

}  // namespace kestrel
