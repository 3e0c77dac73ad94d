/*
 * Builds the JSON objects that the commands print, and turns enums, file names and header fields
 * into the fixed words used in them. A builder starts from Typed, so the type word comes first,
 * and adds its fields in the order they are to appear, because the JSON type is an ordered one.
 * Callers may append more fields before handing the object to PrintJson. A value that cannot be
 * told is mostly written as null, so the key stays present. No state is kept between calls.
 */
#include "cli/json_output.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "cli/cli_common.h"
#include "core/text.h"
#include "tools/collection/data_csv.h"

namespace kestrel::cli {

Json Typed(const char* type) {
  Json j;
  j["type"] = type;
  return j;
}

void PrintJson(const Json& object, std::ostream& out) {
  out << JsonLine(object) << '\n';
}

Json FormatWord(const NES_class& record) {
  const auto word = HeaderFormatWord(record);
  // The optional becomes a string or null, so the field is present in either case.
  return word ? Json(*word) : Json();
}

// The switch has no default, which lets the compiler warn when a new status has no word. Unknown,
// and a value outside the enum, fall through to the last return.
const char* StatusWord(db::RomStatus status) {
  switch (status) {
    case db::RomStatus::BadDump:
      return "bad-dump";
    case db::RomStatus::Overdump:
      return "overdump";
    case db::RomStatus::HeaderDiffers:
      return "header-differs";
    case db::RomStatus::Ok:
      return "ok";
    case db::RomStatus::Chip:
      return "chip";
    case db::RomStatus::Unknown:
      break;
  }
  return "unknown";
}

Json FileSize(const std::filesystem::path& path) {
  std::error_code ec;
  // Both calls take an error code, so a missing file gives null instead of an exception. A folder
  // is turned away here, while an empty regular file gives 0, not null.
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  return size;
}

Json RomJson(const std::string& path, const NES_class& r, const Json& size) {
  Json j = Typed("rom");
  j["path"] = path;
  j["size"] = size;
  j["sign"] = Latin1ToUtf8(r.sign);
  j["prg_kb"] = r.prg_kb;
  j["chr_kb"] = r.chr_kb;
  j["ram_kb"] = r.ram_kb;
  j["mapper"] = r.mapper;
  j["submapper"] = r.submapper;
  j["mapper_name"] = std::string(MapperNameOf(r.mapper));
  j["mirroring"] = MirroringWord(r);
  j["battery"] = r.battery;
  j["trainer"] = r.trainer;
  j["four_screen"] = r.four_screen;
  j["vs_system"] = r.vs_system;
  j["ntsc"] = r.ntsc;
  j["dirty"] = r.dirty;
  // The dump loses its spaces and is lowered: "4E 45 53 1A" would end as "4e45531a".
  std::string hex = BytesToHex(r.raw);
  std::erase(hex, ' ');
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  j["raw"] = hex;
  j["info"] = Latin1ToUtf8(InfoText(r));
  j["format"] = FormatWord(r);
  j["prg_bytes"] = r.prg_bytes;
  j["chr_bytes"] = r.chr_bytes;
  j["prg_ram_bytes"] = r.prg_ram_bytes;
  j["prg_nvram_bytes"] = r.prg_nvram_bytes;
  j["chr_ram_bytes"] = r.chr_ram_bytes;
  j["chr_nvram_bytes"] = r.chr_nvram_bytes;
  j["console_type"] = r.console_type;
  j["timing"] = r.timing;
  return j;
}

Json ImageJson(const std::filesystem::path& path, const char* part) {
  return ImageJson(path.string(), path, part);
}

Json ImageJson(const std::string& named, const std::filesystem::path& written, const char* part) {
  Json j = Typed("image");
  j["path"] = named;
  j["part"] = part;
  const Json size = FileSize(written);
  // Unlike a rom object, an image has a number for its size even when the file cannot be measured:
  // null turns into 0.
  j["size"] = size.is_null() ? Json(0) : size;
  return j;
}

void AddSums(Json& image, const ImageSums& sums) {
  image["crc32"] = LowerHex(sums.crc32);
  image["sum32"] = LowerHex(sums.sum32);
}

// Compares the lowered file name, so Game.PRG.BIN gives "prg" and Game.hdr.bin gives "header". The
// dot before the word is part of the match: a file named just prg.bin gives null. The results
// point to string literals and stay valid after the call, but callers have to test for null.
const char* PieceWord(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"prg", "chr", "hdr", "misc"})
    if (name.ends_with(std::string(".") + word + ".bin"))
      return std::string_view(word) == "hdr" ? "header" : word;
  return nullptr;
}

Json MatchJson(const std::string& file, const db::Identification& id) {
  Json j = Typed("match");
  j["path"] = file;
  j["status"] = StatusWord(id.status);
  // The text's words after the status: what differs, or why an unknown file is short.
  const std::string text = db::StatusText(id);
  // Cuts at the first ": " and skips its two characters, so a later one stays in the text: "a: b:
  // c" gives "b: c". Without a separator the field is null.
  const auto colon = text.find(": ");
  j["differences"] = colon == std::string::npos ? Json() : Json(text.substr(colon + 2));
  j["title"] = id.entry ? Json(db::TitleText(id)) : Json();
  // The database pointer is followed only when there is an entry, so an identification with an
  // entry must have its database set too.
  j["source"] = id.entry ? Json(db::SourceOf(*id.db)) : Json();
  // The chip key is left out for other statuses, whereas title, source and matched_by are present
  // as null when there is no entry.
  if (id.status == db::RomStatus::Chip) j["chip"] = db::ChipText(id.chip);
  j["matched_by"] = id.entry ? Json(db::MatchedByWord(id.matched_by)) : Json();
  return j;
}

}  // namespace kestrel::cli
