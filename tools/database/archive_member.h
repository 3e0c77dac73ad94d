#pragma once
// ROMs inside .zip and .7z archives, named as verify prints them: ARCHIVE/MEMBER. The
// one place that reads a member, for verify and for the commands that take a FILE.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace kestrel {
class BytesCopy;
}

namespace kestrel::db {

// Archive members larger than this are skipped, never read.
inline constexpr std::uint64_t kMaxMemberBytes = 32ull << 20;

// "ARCHIVE/MEMBER" split where `path` names nothing on disk and a leading part of it is
// a regular .zip or .7z file (the first such part): the archive and the member's name
// inside it. Nothing for a path that exists or has no such part.
struct MemberPath {
  std::filesystem::path archive;
  std::string member;
};
std::optional<MemberPath> SplitMemberPath(const std::filesystem::path& path);

// Reads the member, at most kMaxMemberBytes, into memory. Throws IoError naming
// ARCHIVE/MEMBER for a member that is not there (or is no file), is larger, is
// encrypted or cannot be read, or whose name leads out of the archive; naming the
// archive for one that is not a regular file or not a readable archive.
std::vector<std::uint8_t> ReadMember(const MemberPath& member);

// A ROM given as a file or as ARCHIVE/MEMBER: path() is the file itself, or for a member
// a private copy of its bytes in an unnamed temporary file (it goes with this object).
class FileOrMember {
 public:
  explicit FileOrMember(const std::filesystem::path& given);
  ~FileOrMember();
  FileOrMember(const FileOrMember&) = delete;
  FileOrMember& operator=(const FileOrMember&) = delete;

  const std::filesystem::path& path() const noexcept;
  bool is_member() const noexcept { return copy_ != nullptr; }

 private:
  std::filesystem::path given_;
  std::unique_ptr<BytesCopy> copy_;
};

// The members beside `member` (in its folder of the archive) whose names begin with
// `prefix`, ignoring case, unpacked under their names into the folder `into`, `member`
// among them: for a command that reads the files beside the one it is given (splice).
// Each is bounded as ReadMember; one whose name leads out of the archive is not taken.
// Throws as ReadMember, naming the archive or ARCHIVE/MEMBER.
void UnpackBeside(const MemberPath& member, const std::string& prefix, const std::filesystem::path& into);

// "an archive member is not changed in place (unpack it first)": what the commands that
// write into their FILE say of ARCHIVE/MEMBER.
inline constexpr const char* kMemberNotInPlace =
    "an archive member is not changed in place (unpack it first)";

// For verify: a member name that would lead out of a folder it were unpacked into.
bool LeavesArchive(const std::string& name);
// The error text libarchive gives for `a`.
std::string ArchiveError(archive* a);
// Reads the member `entry` into `data`, bounded by kMaxMemberBytes; false (with `why`,
// "the member is encrypted", "larger than 32 MB ...", libarchive's text) when it is not
// read. `fatal` is set when the archive cannot be read any further.
bool ReadMemberData(archive* a, archive_entry* entry, std::vector<std::uint8_t>& data,
                    std::string& why, bool& fatal);

}  // namespace kestrel::db
