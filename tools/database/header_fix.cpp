/*
 * Repairs a header in two steps: PlanHeaderFix works out the new bytes or a refusal, and
 * ApplyHeaderFix writes them. The plan carries the stamp and old bytes it was based on, and the
 * second step compares both again before writing. HexBytes and ChangedMarks render the headers as
 * lines that align.
 */
#include "tools/database/header_fix.h"

#include <cstdio>

#include "core/io_error.h"

namespace kestrel::db {
namespace fs = std::filesystem;

namespace {

std::uint64_t StatedLength(const HeaderBytes& header) {
  // The maximum size keeps the real file's length from affecting how the header is decoded.
  return NeededFileSize(DecodeNesHeader(header, UINT64_MAX));
}

HeaderBytes ReadHeader(const fs::path& path) {
  const InFile in(path);
  HeaderBytes bytes{};
  in.ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

bool IsArchiveMember(const fs::path& file) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as a file of its own.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) return false;
  // Climbs to the nearest existing part: for "a.zip/dir/x.nes", "a.zip/dir" is not found and
  // "a.zip" decides. A root is its own parent, which ends the walk.
  for (fs::path part = file.parent_path(); !part.empty() && part != part.parent_path();
       part = part.parent_path()) {
    const fs::file_status status = fs::status(part, ec);
    if (status.type() == fs::file_type::not_found) continue;
    return status.type() == fs::file_type::regular;
  }
  return false;
}

HeaderFix PlanHeaderFix(const CheckedRom& rom, const Identification& id) {
  HeaderFix fix;
  fix.path = rom.path;
  fix.stamp = rom.stamp;
  fix.differences = id.differences;
  if (rom.member) {
    fix.refusal = kArchiveMemberText;
    return fix;
  }
  try {
    fix.before = ReadHeader(rom.path);
  } catch (const IoError& e) {
    fix.refusal = e.reason();
    return fix;
  }
  // Until an implied header is known both sides are equal, so an early refusal shows no changed
  // bytes.
  fix.after = fix.before;
  // Compared after the read, so a change before or during it shows as well.
  if (StampOf(rom.path) != rom.stamp) {
    fix.refusal = kChangedSinceCheckText;
    return fix;
  }
  if (!id.entry || id.status != RomStatus::HeaderDiffers || id.differences.empty()) {
    fix.refusal = kHeaderAlreadyRightText;
    return fix;
  }
  const std::optional<HeaderBytes> implied = ImpliedHeader(id.entry->cart, &id.header);
  if (!implied) {
    fix.refusal = kNoMapperText;
    return fix;
  }
  fix.after = *implied;
  // An exact fit passes; a header needing 40976 bytes is refused for a file of 24592.
  if (StatedLength(fix.after) > id.file_size) {
    fix.refusal = "the database's header states more data than the file holds";
    return fix;
  }
  // What the write would refuse, said before it is tried.
  std::error_code ec;
  const fs::perms mode = fs::status(rom.path, ec).permissions();
  constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Refuses only when nobody has write permission. `after` stays filled in, so the change can
  // still be shown.
  if (!ec && (mode & kWrite) == fs::perms::none) fix.refusal = kReadOnly;
  return fix;
}

void ApplyHeaderFix(const HeaderFix& fix) {
  if (!fix.Writable()) throw IoError(fix.path, fix.refusal);
  // Checked under the lock, so nothing changes the file between the check and the write.
  const InPlaceFile edit(fix.path);
  if (StampOf(fix.path) != fix.stamp) throw IoError(fix.path, kChangedSinceCheckText);
  HeaderBytes now{};
  edit.CheckRange(0, now.size());
  edit.ReadAt(0, now.data(), now.size());
  // Catches a header that differs although the stamp still matches.
  if (now != fix.before) throw IoError(fix.path, kChangedSinceCheckText);
  PatchFile(fix.path, 0, fix.after);
}

std::string HexBytes(const HeaderBytes& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    if (i) text += ' ';
    text += two;
  }
  return text;
}

std::string ChangedMarks(const HeaderBytes& before, const HeaderBytes& after) {
  std::string marks;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i) marks += ' ';
    // Two characters and a separator per byte, as in HexBytes, so byte i starts at column 3 * i: a
    // change in byte 6 alone gives 18 spaces, then "^^". Equal headers end up as an empty string.
    marks += before[i] != after[i] ? "^^" : "  ";
  }
  while (!marks.empty() && marks.back() == ' ') marks.pop_back();
  return marks;
}

}  // namespace kestrel::db
