#pragma once
// The verify panel's rows, without Qt: one typed row per ROM checked (or per file that
// could not be), its status and the texts its grid shows.

#include <string>

#include "tools/database/header_fix.h"
#include "tools/database/identify.h"

namespace kestrel {

// A row's status: a ROM's as identify gives it, or Problem for a file, archive or
// member that could not be checked.
enum class VerifyStatus { Ok, HeaderDiffers, BadDump, Overdump, Unknown, Problem };
inline constexpr int kVerifyStatusCount = 6;

// The words of `kestrel-cli verify`: "ok", "header differs", "bad dump", "overdump",
// "unknown", and "problem" for what it reports on stderr.
const char* StatusWord(VerifyStatus status);
VerifyStatus StatusOf(db::RomStatus status);

struct VerifyRow {
  db::CheckedRom rom;     // path as the check gave it, stamp, member or not
  std::string name;       // the path below the verified folder
  VerifyStatus status = VerifyStatus::Unknown;
  db::Identification id;  // for a ROM; points into the panel's databases
  std::string title;      // TitleOf the deciding entry
  std::string database;   // SourceOf its database
  std::string differences;  // the fields that differ, the shortness, or the problem
};

// The row made of what the check gave for `file` (below `folder`).
VerifyRow RowOf(const std::string& file, const std::string& folder, const db::Identification& id);
VerifyRow ProblemRow(const std::string& file, const std::string& folder, const std::string& message);

}  // namespace kestrel
