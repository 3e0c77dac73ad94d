#pragma once
// File access for the tools: whole or partial reads, atomic new files, in-place patches.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/types.h>

namespace kestrel {

using Bytes = std::vector<std::uint8_t>;

// Throws kIsDirectory or kNotRegularFile unless `path` (links followed) is a regular
// file; a missing file gives kFileNotFound. Never opens the file, so a FIFO
// cannot block.
void RequireRegularFile(const std::filesystem::path& path);
// The size of `path` when it is a regular file (a link followed), else nothing: one stat.
std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path);

// What a folder argument names, links followed: a folder, something else, a path that
// cannot be looked up for want of permission, or nothing (any other failure: missing,
// a file on the way, a loop of links).
enum class FolderCheck { Folder, NotAFolder, Denied, Missing };
FolderCheck CheckFolder(const std::filesystem::path& path);

// Throws "File access denied", "Folder not found" or "Not a folder" unless `path` is a
// folder.
void RequireFolder(const std::filesystem::path& path);

// Which file a path names and how it stands now: two equal stamps of one path are the
// same file with the same size, modification and status change times, so unchanged as
// far as the file system's clock can tell. A path that names nothing has an empty stamp.
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::filesystem::path& path);
class InFile;
// The stamp of the file `in` holds open (empty if the descriptor cannot be looked up).
FileStamp StampOf(const InFile& in);

// Renames `from` to `to` unless something is there already: 0, or the error number
// (EEXIST when `to` exists, which is left as it was). Where the file system cannot
// rename so, a new link and the removal of the old one do the same.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The longest file name, in bytes, the file system of `folder` takes (NAME_MAX where
// it does not say).
std::size_t NameMax(const std::filesystem::path& folder);

// True when both paths name one file (same device and inode, also through links).
// A path that does not exist names no file.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Throws "The output is one of the inputs" (with the output's path) when `output` is the
// same file as any of `inputs`. Writers call it for every target before they write.
void RefuseOutputIsInput(const std::filesystem::path& output,
                         std::span<const std::filesystem::path> inputs);
void RefuseOutputIsInput(const std::filesystem::path& output,
                         std::initializer_list<std::filesystem::path> inputs);

// A read-only descriptor that is closed on every path out of the scope. Only regular
// files open: the open never blocks (a FIFO or device is refused, a folder is
// kIsDirectory), and the kind is checked on the descriptor, so it is the file read.
// Reads go straight to the descriptor, unbuffered: each asks for what it needs.
class InFile {
 public:
  explicit InFile(const std::filesystem::path& path);
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  int fd() const noexcept { return fd_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  // The size when opened.
  std::uint64_t Size() const noexcept { return size_; }
  void Seek(std::uint64_t offset) const;
  // Reads exactly `n` bytes or throws "Read beyond end of file".
  void ReadExact(void* data, std::size_t n) const;
  // Reads exactly `n` bytes at `offset` (positioned; the place of the reads is not moved).
  void ReadAt(std::uint64_t offset, void* data, std::size_t n) const;
  // Reads up to `n` bytes, fewer only at the end of the file; returns how many were read.
  std::size_t ReadSome(void* data, std::size_t n) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// A private copy of a file as it was when the copy was made: what is read from it
// cannot change, however the file changes meanwhile. The copy lies in an unnamed
// temporary file (O_TMPFILE in the temporary folder, else a memfd) and is made in
// kStreamBlock pieces, so memory stays bounded. A file that ends before the size it
// had when the copy began is "Read beyond end of file".
class FileSnapshot {
 public:
  explicit FileSnapshot(const InFile& in);
  ~FileSnapshot();
  FileSnapshot(const FileSnapshot&) = delete;
  FileSnapshot& operator=(const FileSnapshot&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::uint64_t Size() const noexcept { return size_; }
  // Reads exactly `n` bytes at `offset` of the copy.
  void ReadAt(std::uint64_t offset, void* data, std::size_t n) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Standard input read to its end into an unnamed temporary file, as a FileSnapshot's copy,
// for the readers that take a path: path() names the copy (/proc/self/fd/N). More than
// `max_bytes` is refused ("-: Standard input is larger than N MiB") before it fills a disk.
class StdinCopy {
 public:
  explicit StdinCopy(std::uint64_t max_bytes);
  ~StdinCopy();
  StdinCopy(const StdinCopy&) = delete;
  StdinCopy& operator=(const StdinCopy&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Bytes held in memory (an archive member) as an unnamed temporary file, for the readers
// that take a path: path() names the copy (/proc/PID/fd/N, so a program started from
// here reads it too).
class BytesCopy {
 public:
  explicit BytesCopy(std::span<const std::uint8_t> bytes);
  ~BytesCopy();
  BytesCopy(const BytesCopy&) = delete;
  BytesCopy& operator=(const BytesCopy&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A private folder (mode 0700) in the temporary folder, removed with all it holds at the
// end of the scope: where a writer that takes a path writes what goes to standard output.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// The output folder `dir` names, made when missing: the part of it that exists is taken
// as it is named (links followed: the folder the user chose), the missing rest is made
// with OpenFolder's rules, so a symbolic link in the place of a folder to make is
// kLinkInPlaceOfFolder. Something not a folder on the way is kNotAFolder, an empty name
// kFolderNotFound (the working folder is not taken instead), both naming `dir`.
void MakeOutFolder(const std::filesystem::path& dir);
// MakeOutFolder's refusals alone, making nothing: for a writer that makes its folder late.
void CheckOutFolder(const std::filesystem::path& dir);

std::uint64_t FileSize(const std::filesystem::path& path);
Bytes ReadFile(const std::filesystem::path& path);
// `size` bytes from `offset`; throws when the file is shorter.
Bytes ReadRange(const std::filesystem::path& path, std::uint64_t offset, std::size_t size);

// A folder held open, so that files are made in it whatever its path comes to name
// meanwhile. `root` is opened as it is named (links followed: it is the folder the user
// chose); then each component of the relative `below` is made when missing and entered
// relative to the one before, without following links: a symbolic link in the place of
// one is kLinkInPlaceOfFolder with the link's path, anything else that is not a folder
// kCannotCreateDir with root / below.
class OpenFolder {
 public:
  OpenFolder(const std::filesystem::path& root, const std::filesystem::path& below);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int fd() const noexcept { return fd_; }
  // root / below, for messages and what is shown.
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// A new or replaced file that appears under its name only once it is complete.
// The data goes to a temporary file in the target folder: an unnamed O_TMPFILE file
// where the file system has them, which a replaced target links as ".kestrel-XXXXXX"
// only just before its rename; else (vfat) ".kestrel-XXXXXX" from the start.
// Commit() gives it the target's name. Destroyed without Commit() (an exception on the
// way), and on SIGINT, SIGTERM and SIGHUP, it leaves no trace; a SIGKILL leaves none
// of an unnamed one. A missing target folder is kFolderNotFound, a file in its place
// kNotAFolder.
// A folder (or anything but a regular file) in the target's place is refused up front,
// and so is a target that is one of `inputs`.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& target,
                      std::span<const std::filesystem::path> inputs = {});
  // The file `name` inside an open folder: made, named and renamed relative to it.
  AtomicFile(std::shared_ptr<const OpenFolder> folder, const std::string& name,
             std::span<const std::filesystem::path> inputs = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t n);
  void Write(std::span<const std::uint8_t> data) { Write(data.data(), data.size()); }
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // `n` bytes of `value`, in bounded blocks.
  void WriteFill(std::uint8_t value, std::uint64_t n);
  // Access and modification times of the new file.
  void SetTimes(const struct timespec (&times)[2]);
  void Commit();
  // The halves of Commit(), for AtomicFileSet and the sort: make the data durable, then
  // rename. Name() gives an unnamed file over an existing target its temporary name
  // (Publish does it when not done), so a set's renames can follow one another.
  void Finish();
  void Name();
  void Publish();
  const std::filesystem::path& target() const noexcept { return target_; }
  // Empty while the data is in an unnamed (O_TMPFILE) file.
  const std::filesystem::path& temp_path() const noexcept { return temp_; }

 private:
  void Open(std::span<const std::filesystem::path> inputs);
  int Dir() const noexcept;  // what name_ and temp_at_ are relative to
  void SetTemp(const std::string& at);

  std::filesystem::path target_;
  std::shared_ptr<const OpenFolder> folder_;  // none: paths relative to the working folder
  std::string name_;
  std::filesystem::path temp_;
  std::string temp_at_;
  int fd_ = -1;
  int slot_ = -1;
  bool finished_ = false;
  bool committed_ = false;
};

// How many AtomicFiles with a named temporary SIGINT, SIGTERM and SIGHUP can clean up
// at once; a writer never holds more than this open together.
inline constexpr int kMaxLiveTemporaries = 1024;

// Several new files of one run, committed together: every target is checked when it is
// added (before anything is written), and Commit() renames them only once every one is
// complete. Destroyed without Commit(), it leaves none of them.
class AtomicFileSet {
 public:
  explicit AtomicFileSet(std::vector<std::filesystem::path> inputs = {});
  // Adds a target; refuses a duplicate target, a folder in the way and an input.
  AtomicFile& Add(const std::filesystem::path& target);
  AtomicFile& operator[](std::size_t i) { return *files_.at(i); }
  std::size_t size() const noexcept { return files_.size(); }
  void Commit();

 private:
  std::vector<std::filesystem::path> inputs_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
};

// An existing regular file opened for an in-place change: read and write without
// truncation, never grown, under an exclusive advisory lock (flock) held from the open
// to the end of the scope, so a read-modify-write is not interleaved with another.
// Opened again by the same thread inside that scope (a PatchFile within the edit),
// it shares the lock instead of waiting for itself. A file without any write bit in
// its mode is "File is read-only", whoever runs the program.
class InPlaceFile {
 public:
  explicit InPlaceFile(const std::filesystem::path& path);
  ~InPlaceFile();
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  std::uint64_t Size() const;
  // Throws "Read beyond end of file" unless [offset, offset + n) lies inside the file.
  void CheckRange(std::uint64_t offset, std::uint64_t n) const;
  void ReadAt(std::uint64_t offset, void* data, std::size_t n) const;
  // Makes sure writing [offset, offset + n) needs no new space: holes in the range
  // (a sparse file) are allocated first, so a full disk refuses the change ("No space
  // left on device") before its first byte instead of stopping it part way. Where the
  // file system cannot allocate ahead, the write goes on without. A writer that writes
  // one change in several WriteAt calls reserves the whole of it first.
  void Reserve(std::uint64_t offset, std::uint64_t n);
  // Positioned write inside the file (checked with CheckRange and reserved first).
  void WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    WriteAt(offset, data.data(), data.size());
  }
  void Sync();
  int fd() const noexcept { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::pair<dev_t, ino_t> key_{};
};

// Holds SIGINT, SIGTERM and SIGHUP back for a scope (they arrive at its end), so an
// in-place write they would tear runs to its end first.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t old_;
};

// Writes a whole new file atomically.
void WriteFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> data);
void WriteFileAtomic(const std::filesystem::path& target, const std::string& text);

// Overwrites `data.size()` bytes at `offset` in an existing file without truncating it,
// through InPlaceFile (locked, synced). The file must already reach offset + size, so a
// patch never grows or damages it.
void PatchFile(const std::filesystem::path& path, std::uint64_t offset,
               std::span<const std::uint8_t> data);

// Copies `source` to `destination` in 49,152-byte blocks and gives the copy the
// source's modification time. The same file (also through a link) is refused with
// "File cannot be copied into itself". The copy is atomic.
void CopyFileKeepDate(const std::filesystem::path& source,
                      const std::filesystem::path& destination);
// CopyFileKeepDate up to its commit: the refusal, the blocks and the date go into the
// returned temporary, which the caller commits (the sort makes whole batches durable
// at once). `size` receives the bytes copied.
std::unique_ptr<AtomicFile> StageCopyKeepDate(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              std::uint64_t* size = nullptr);
// The same into `name` inside an open folder.
std::unique_ptr<AtomicFile> StageCopyKeepDate(const std::filesystem::path& source,
                                              std::shared_ptr<const OpenFolder> folder,
                                              const std::string& name,
                                              std::uint64_t* size = nullptr);

inline constexpr std::size_t kCopyBlock = 49152;
// The buffer of every streaming copy: memory stays this small whatever the sizes.
inline constexpr std::size_t kStreamBlock = 1 << 20;

// Copies `n` bytes of `in` from `offset` to `out` in kStreamBlock pieces; throws
// "Read beyond end of file" when the file ends first.
void CopyRange(const InFile& in, std::uint64_t offset, std::uint64_t n, AtomicFile& out);

// The block loop of CopyFileKeepDate; returns the number of reads it made.
std::size_t CopyBlocks(const InFile& in, AtomicFile& out);

}  // namespace kestrel
