#pragma once
// The one error type of the core. Its message is what the user reads.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestrel {

class IoError : public std::runtime_error {
 public:
  IoError(const std::filesystem::path& path, const std::string& reason);
  // `detail` (sizes and the like) is for kestrel-cli, which prints it after the reason
  // in brackets; the window shows the reason alone.
  IoError(const std::filesystem::path& path, const std::string& reason, std::string detail);

  // Message without the path, for places that show the path elsewhere.
  const std::string& reason() const noexcept { return reason_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  const std::string& detail() const noexcept { return detail_; }
  // "REASON (DETAIL)", or the reason alone without a detail: what kestrel-cli prints
  // after the path.
  std::string ReasonWithDetail() const;

 private:
  std::filesystem::path path_;
  std::string reason_;
  std::string detail_;
};

// Fixed texts for the commonest file failures, shown as they are by the window and
// kestrel-cli; ThrowErrno picks them for ENOENT and EACCES.
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kReadBeyondEnd = "Read beyond end of file";
inline constexpr const char* kAccessDenied = "File access denied";
inline constexpr const char* kCannotCreateDir = "Unable to create directory";
// A symbolic link where a folder is to be made or entered: never followed.
inline constexpr const char* kLinkInPlaceOfFolder = "A symbolic link stands in the folder's place";
inline constexpr const char* kCopyIntoItself = "File cannot be copied into itself";
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kIsDirectory = "Is a directory";
inline constexpr const char* kOutputIsInput = "The output is one of the inputs";
inline constexpr const char* kFolderNotFound = "Folder not found";
inline constexpr const char* kNotAFolder = "Not a folder";
// A file without any write permission bit: never changed in place, root or not.
inline constexpr const char* kReadOnly = "File is read-only";

// "the file has N bytes, its header needs M": the detail of a short ROM.
std::string ShortFileDetail(std::uint64_t has, std::uint64_t needs);
// Throws kReadBeyondEnd with that detail unless `has` reaches `needs`.
void RequireLength(const std::filesystem::path& path, std::uint64_t has, std::uint64_t needs);

// IoError for the current errno (ENOENT and EACCES get the texts above).
[[noreturn]] void ThrowErrno(const std::filesystem::path& path, int err);

}  // namespace kestrel
