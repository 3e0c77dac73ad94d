/*
 * Turns the result of identifying one ROM, or the message of a failed check, into the row the grid
 * shows. The status is mapped to the panel's own kind, the path is cut to the part below the
 * folder, and the texts are made once, here.
 */
#include "tools/database/verify_rows.h"

namespace kestrel {

const char* StatusWord(VerifyStatus status) {
  switch (status) {
    case VerifyStatus::Ok: return "ok";
    case VerifyStatus::HeaderDiffers: return "header differs";
    case VerifyStatus::BadDump: return "bad dump";
    case VerifyStatus::Overdump: return "overdump";
    case VerifyStatus::Unknown: return "unknown";
    case VerifyStatus::Problem: return "problem";
  }
  return "";
}

VerifyStatus StatusOf(db::RomStatus status) {
  switch (status) {
    case db::RomStatus::Ok: return VerifyStatus::Ok;
    case db::RomStatus::HeaderDiffers: return VerifyStatus::HeaderDiffers;
    case db::RomStatus::BadDump: return VerifyStatus::BadDump;
    case db::RomStatus::Overdump: return VerifyStatus::Overdump;
    case db::RomStatus::Unknown: break;
    case db::RomStatus::Chip: break;  // one chip of a game, not a ROM: verify counts it unknown
  }
  return VerifyStatus::Unknown;
}

namespace {

// The added slash keeps a sibling folder from matching: with folder "/roms", "/roms/a/b.nes" gives
// "a/b.nes" but "/roms2/b.nes" is returned whole.
std::string Below(const std::string& file, const std::string& folder) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  return file.compare(0, prefix.size(), prefix) == 0 ? file.substr(prefix.size()) : file;
}

}  // namespace

VerifyRow RowOf(const std::string& file, const std::string& folder, const db::Identification& id) {
  VerifyRow row;
  row.rom.path = file;
  row.rom.member = db::IsArchiveMember(file);
  // A member's path names a place inside an archive, so there is no file of its own to stamp.
  if (!row.rom.member) row.rom.stamp = StampOf(file);
  row.name = Below(file, folder);
  row.status = StatusOf(id.status);
  row.id = id;
  if (id.db && id.entry) {
    row.title = db::TitleText(id);
    row.database = db::SourceOf(*id.db);
  }
  // Chip comes first because its status has already become Unknown, and this text is what still
  // tells the two apart.
  row.differences = id.status == db::RomStatus::Chip ? db::StatusText(id)
                    : !id.differences.empty()          ? db::DifferencesText(id.differences)
                                                       : db::ShortnessText(id);
  return row;
}

VerifyRow ProblemRow(const std::string& file, const std::string& folder, const std::string& message) {
  VerifyRow row;
  row.rom.path = file;
  row.rom.member = db::IsArchiveMember(file);
  row.name = Below(file, folder);
  row.status = VerifyStatus::Problem;
  row.differences = message;
  return row;
}

}  // namespace kestrel
