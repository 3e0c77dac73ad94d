#pragma once
// Repairing the headers of ROMs a folder check found wrong: what each header becomes,
// shown before anything is written, and the write itself, refused for a file that is
// not as the check saw it.

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "tools/database/identify.h"
#include "tools/database/implied_header.h"

namespace kestrel::db {

inline constexpr const char* kArchiveMemberText =
    "an archive member: it is not changed inside its archive";
inline constexpr const char* kChangedSinceCheckText = "changed since the check: verify it again";
inline constexpr const char* kHeaderAlreadyRightText = "the header already agrees";

// A ROM as a folder check saw it: the path it gave (ARCHIVE/MEMBER for a member), the
// file's stamp right after it was read, and what it was found to be.
struct CheckedRom {
  std::filesystem::path path;
  FileStamp stamp;
  bool member = false;
};

// True when `file` names a member of an archive: it is no file itself, and the nearest
// part of it that exists is a regular file.
bool IsArchiveMember(const std::filesystem::path& file);

struct HeaderFix {
  std::filesystem::path path;
  FileStamp stamp;       // the file as checked
  HeaderBytes before{};  // its header now
  HeaderBytes after{};   // the header its entry implies
  std::vector<HeaderDifference> differences;  // the fields that change, in words
  // Why it is not written ("File is read-only", an archive member, changed since the
  // check, ...); empty when it can be.
  std::string refusal;
  bool Writable() const { return refusal.empty(); }
};

// What fixing `rom` (identified as `id`) writes. Never throws: a file that cannot be
// read, is read-only, is an archive member or has changed since the check, an entry
// without a mapper and a header stating more data than the file holds give a refusal.
HeaderFix PlanHeaderFix(const CheckedRom& rom, const Identification& id);

// Writes `fix.after` over the first 16 bytes in place, under the file's lock, with the
// same primitives as `header --from-db`; only when the file is still the one planned
// (stamp and header bytes), else IoError kChangedSinceCheckText. A refused plan throws
// its refusal; a read-only file is "File is read-only". The file is wholly old or new.
void ApplyHeaderFix(const HeaderFix& fix);

// "4E 45 53 1A ...": the 16 bytes in upper-case hex, separated by spaces.
std::string HexBytes(const HeaderBytes& bytes);

// "            ^^": "^^" under each byte of HexBytes(after) that differs from `before`,
// spaces under the others, no space at the end.
std::string ChangedMarks(const HeaderBytes& before, const HeaderBytes& after);

}  // namespace kestrel::db
