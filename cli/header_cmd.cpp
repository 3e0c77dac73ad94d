// split: chip images of a ROM; splice: a ROM from chip images; header: the header
// editor's record, edited, written or repaired.

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/listing.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/each_file.h"
#include "cli/json_output.h"
#include "core/chip_parts.h"
#include "core/chips.h"
#include "core/ines.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "tools/database/identify.h"
#include "tools/header/header_editor.h"
#include "tools/header/split.h"
#include "tools/header/splice.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// The listing's entry for a file named on the command line, when the listing shows it.
std::optional<tf_list> ListedEntry(const fs::path& path) {
  return FileEntry(path.filename().string(), 0);
}

// The chip row for a chip asked for on the command line, or the fitted one. With
// `several` a chip smaller than the data takes it in pieces; one that holds it all is
// said to make one image.
int ChipRow(const std::string& file, ChipPart part, const std::optional<std::string>& chip,
            std::int64_t data_kb, const std::string& option, bool several) {
  const char* what = part == ChipPart::Prg ? "PRG" : "CHR";
  if (!chip) return FittedChip(part, data_kb);
  const int row = ParseChipOption(part, *chip, option);
  const std::string kb = std::to_string(ChipKb(part, row));
  if (data_kb > 0 && ChipKb(part, row) < data_kb && !several)
    throw IoError(file, "a chip of " + kb + " KB is smaller than the " +
                            std::to_string(data_kb) + " KB of " + what +
                            " data (--chips puts it on several)");
  if (several && data_kb > 0 && ChipKb(part, row) >= data_kb)
    ReportNote(PlainField(file) + ": the " + std::to_string(data_kb) + " KB of " + what +
               " data fit one chip of " + kb + " KB: one image");
  return row;
}

struct SplitArgs {
  std::vector<std::string> files;
  std::optional<std::string> prg_chip, chr_chip;
  bool header = false;
  bool chips = false;  // data larger than its chip over several
  std::optional<std::string> format;
  std::optional<std::string> out;
  bool json = false;
  bool quiet = false;  // no FILE of split has nothing to do
};

fs::path SplitFolder(const SplitArgs& a, const std::string& file) {
  if (a.out) return *a.out;
  // A member's images go beside its archive, never into it.
  if (const auto member = db::SplitMemberPath(file)) return member->archive.parent_path();
  return fs::path(file).parent_path();
}

void SplitFile(const SplitArgs& a, const std::string& file, std::ostream& out) {
  const fs::path path(file);
  const std::optional<tf_list> entry = ListedEntry(path);
  if (!entry || entry->kind != EntryKind::Nes) throw IoError(file, msg::kNotNesFile);
  // ARCHIVE/MEMBER is read from a copy of the member, named as given.
  const InputFile input(file);
  NES_class rom;
  input.Run([&](const fs::path& read) { ReadNesHeader(read, rom); });
  try {
    OpenSplit(rom);  // sizes no chip holds
  } catch (const IoError& e) {
    throw IoError(file, e.reason());
  }
  const int prt = ChipRow(file, ChipPart::Prg, a.prg_chip, rom.prg_kb, "--prg-chip", a.chips);
  // Without CHR ROM there is no CHR image; a CHR chip asked for is only checked.
  const int crt = ChipRow(file, ChipPart::Chr, a.chr_chip, rom.chr_kb, "--chr-chip", a.chips);
  const fs::path out_dir = SplitFolder(a, file);
  SplitOptions options;
  options.header_image = a.header;
  options.several_chips = a.chips;
  options.format = ParseFormatOption(a.format);
  // Made only now: a refusal before leaves no empty folder.
  if (a.out) MakeOutFolder(*a.out);
  std::vector<WrittenImage> images;
  input.Run([&](const fs::path& read) {
    images = SplitRomImages(read, rom, entry->name, prt, crt, options, out_dir);
  });
  for (const auto& written : images) {
    if (!a.json) {
      out << SumsLine(PlainField(written.path.string()), written.sums) << '\n';
      continue;
    }
    const char* piece = PieceWord(written.path);
    Json j = ImageJson(written.path, piece ? piece : "misc");
    AddSums(j, written.sums);
    j["source"] = file;
    PrintJson(j, out);
  }
}

void RunSplit(const SplitArgs& a) {
  for (const auto& file : a.files) RefuseStdin(file, "split names the images after FILE");
  if (a.prg_chip) ParseChipOption(ChipPart::Prg, *a.prg_chip, "--prg-chip");
  if (a.chr_chip) ParseChipOption(ChipPart::Chr, *a.chr_chip, "--chr-chip");
  ParseFormatOption(a.format);
  if (a.out) CheckOutFolder(*a.out);
  // Two sets of images under one stem in one folder: refused before any is written.
  std::vector<SplitTarget> targets;
  for (const auto& file : a.files) {
    const auto entry = ListedEntry(fs::path(file));
    if (entry && entry->kind == EntryKind::Nes)
      targets.push_back({file, entry->name, SplitFolder(a, file)});
  }
  const auto clashes = FindStemClashes(targets);
  for (const auto& [later, earlier] : clashes)
    ReportError(targets[later].rom.string(), PlainField(StemClashText(targets[earlier].rom)));
  if (!clashes.empty()) return;
  ForEachFile(a.files, !a.json, [&](const std::string& file, std::ostream& out) {
    SplitFile(a, file, out);
  });
}

struct SpliceArgs {
  std::string header_image;
  std::optional<std::string> out;
  bool json = false;
};

void PrintSpliced(const SpliceArgs& a, const fs::path& result) {
  if (a.json) {
    Json j = ImageJson(result, "rom");
    j["source"] = a.header_image;
    PrintJson(j, std::cout);
  } else {
    std::cout << PlainField(result.string()) << '\n';
  }
}

// A header image inside an archive: its pieces unpacked into a private folder and
// spliced from there into --out; without --out the result would go into the archive.
void SpliceMember(const SpliceArgs& a, const db::MemberPath& member) {
  if (!a.out) throw IoError(a.header_image, db::kMemberNotInPlace);
  const std::string name = fs::path(member.member).filename().string();
  const std::optional<tf_list> entry = ListedEntry(name);
  if (!entry || !IsHeaderImage(*entry)) throw IoError(a.header_image, msg::kNotHeaderImage);
  CheckOutFolder(*a.out);
  const ScratchFolder scratch;
  const std::string stem = name.substr(0, name.size() - 8);
  db::UnpackBeside(member, stem + ".", scratch.path());
  // Errors about the copies name the members.
  const fs::path shown_folder = fs::path(a.header_image).parent_path();
  const auto shown = [&](const IoError& e) {
    const fs::path p = e.path();
    if (p.parent_path() != scratch.path()) return e;
    return IoError(shown_folder / p.filename(), e.reason(), e.detail());
  };
  if (!fs::exists(scratch.path() / name)) throw IoError(a.header_image, "no such member in the archive");
  try {
    const auto pieces = FindSplicePieces(scratch.path() / name);
    if (!pieces)
      throw IoError(a.header_image, "No PRG image " + stem + ".prg.bin beside the header image");
    MakeOutFolder(*a.out);
    PrintSpliced(a, Splice(scratch.path(), *pieces, fs::path(*a.out)));
  } catch (const IoError& e) {
    throw shown(e);
  }
}

void RunSplice(const SpliceArgs& a) {
  RefuseStdin(a.header_image, "splice reads the pieces beside the header image");
  if (const auto member = db::SplitMemberPath(a.header_image)) return SpliceMember(a, *member);
  if (a.out) CheckOutFolder(*a.out);
  const fs::path path(a.header_image);
  const std::string file_name = path.filename().string();
  const std::optional<tf_list> entry = ListedEntry(path);
  if (!entry || !IsHeaderImage(*entry)) throw IoError(a.header_image, msg::kNotHeaderImage);
  RequireRegularFile(path);
  const auto pieces = FindSplicePieces(path);
  if (!pieces)
    throw IoError(a.header_image, "No PRG image " + file_name.substr(0, file_name.size() - 8) +
                                      ".prg.bin beside the header image");
  if (a.out) MakeOutFolder(*a.out);
  PrintSpliced(a, Splice(path.parent_path(), *pieces, a.out ? fs::path(*a.out) : fs::path()));
}

// --set FIELD=VALUE, as the editor's fields take them.
const std::vector<std::string> kSetFields = {"sign",    "prg",     "chr",         "ram",
                                             "mapper",  "mirroring", "battery",   "trainer",
                                             "four-screen", "vs",  "region"};

// Cuts at the first =, so a value may hold more of them: sign=A=B gives sign and A=B. Text without
// = comes back with an empty value, which is why CheckSet looks for the = itself.
std::pair<std::string, std::string> SplitSet(const std::string& set) {
  const auto eq = set.find('=');
  if (eq == std::string::npos) return {set, {}};
  return {set.substr(0, eq), set.substr(eq + 1)};
}

// A decimal number with an optional sign, or nothing (for an empty field, the editor's 0).
std::optional<long long> PlainNumber(const std::string& text) {
  // Starts past a leading sign. For a lone sign, as for empty text, pos then equals the size and
  // nothing is returned.
  std::size_t pos = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (pos == text.size()) return std::nullopt;
  long long value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    // From 1,000,000,000 on, further digits are checked but no longer added, so long input cannot
    // overflow: 12345678901 yields 1234567890. That is not the number typed, but it is still far
    // above the KB limits it is compared with.
    if (value < 1'000'000'000) value = value * 10 + (text[pos] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// Empty when `set` is well formed, else why not: all that is wrong whatever FILE's header
// says, found before FILE is read. The header's own limits are CheckSetForHeader's.
std::string CheckSet(const std::string& set) {
  if (set.find('=') == std::string::npos) return "--set takes FIELD=VALUE, got '" + set + "'";
  const auto [field, value] = SplitSet(set);
  bool known = false;
  for (const auto& f : kSetFields) known = known || f == field;
  if (!known) {
    std::string list;
    for (const auto& f : kSetFields) list += (list.empty() ? "" : ", ") + f;
    return "unknown field '" + field + "' (fields: " + list + ")";
  }
  // The length is taken after conversion to CP437, the form ApplySet stores: é is two bytes in
  // UTF-8 but counts as one here.
  if (field == "sign" && Utf8ToCp437(value).size() > 4) return "sign takes at most 4 characters";
  if (field == "prg" || field == "chr" || field == "ram" || field == "mapper") {
    // The editor's own reading of a number field, so both refuse the same texts.
    try {
      // Called for its exception alone. All four fields are tested with the PRG limit here; the
      // tighter limits follow below and in CheckSetForHeader.
      FieldValue(value, kPrgFieldMax);
    } catch (const IoError& e) {
      return field + ": " + e.reason();
    }
    const auto number = PlainNumber(value);
    const int unit_kb = field == "prg" ? 16 : 8;
    const int max_kb = 255 * unit_kb;
    // PRG runs to 255 * 16 = 4080 KB, CHR and RAM to 255 * 8 = 2040 KB. prg=40 leaves 40 % 16 = 8
    // and is refused, while chr=40 is five whole units and passes. A mapper has no units, and an
    // empty value has no number to test.
    if (field != "mapper" && number && (*number < 0 || *number > max_kb || *number % unit_kb != 0))
      return field + " takes whole " + std::to_string(unit_kb) + " KB units, 0-" +
             std::to_string(max_kb) + " KB";
  }
  if (field == "mirroring" && value != "vertical" && value != "horizontal")
    return "mirroring takes vertical or horizontal";
  if (field == "region" && value != "ntsc" && value != "pal") return "region takes ntsc or pal";
  if ((field == "battery" || field == "trainer" || field == "four-screen" || field == "vs") &&
      value != "0" && value != "1")
    return field + " takes 0 or 1";
  return {};
}

// Changes the editor fields only; UpdateHeader makes the record from them afterwards. CheckSet
// must have passed the text first, because an unknown field would set no value here and a flag
// value other than 1 would read as off.
void ApplySet(HeaderFields& f, const std::string& set) {
  const auto [field, value] = SplitSet(set);
  // The fields are carried from one --set to the next, so a focus left by an earlier mapper=N has
  // to be dropped before this one is looked at.
  f.mapper_focused = false;
  if (field == "sign") f.hdr = Utf8ToCp437(value);
  if (field == "prg") f.prg = value;
  if (field == "chr") f.chr = value;
  if (field == "ram") f.ram = value;
  if (field == "mapper") {
    f.mapper = value;
    f.mapper_focused = true;
  }
  // Whatever is not vertical becomes horizontal, which holds because CheckSet lets just those two
  // words through. Region below works the same way.
  if (field == "mirroring")
    f.mirroring = value == "vertical" ? Mirroring::Vertical : Mirroring::Horizontal;
  if (field == "battery") f.battery = value == "1";
  if (field == "trainer") f.trainer = value == "1";
  if (field == "four-screen") f.four_screen = value == "1";
  if (field == "vs") f.vs_system = value == "1";
  if (field == "region") f.region = value == "ntsc" ? Region::Ntsc : Region::Pal;
}

// The files whose header the editor writes into in place.
bool TakesHeaderInPlace(const std::string& file) {
  const auto entry = FileEntry(fs::path(file).filename().string(), 0);
  return entry && HasHeader(&*entry);
}

// Narrower than TakesHeaderInPlace, which also accepts header images. The refusal of PRG size 0
// and --from-db go by this test.
bool IsNesFile(const std::string& file) {
  const auto entry = FileEntry(fs::path(file).filename().string(), 0);
  return entry && entry->kind == EntryKind::Nes;
}

// Raises the error type CLI11 uses for bad option values, not an IoError. Since it does not
// return, a failed test in CheckSetForHeader ends there.
[[noreturn]] void Refuse(const std::string& file, const std::string& set, const std::string& why) {
  throw CLI::ValidationError(file + ": --set " + set, why);
}

// What the editor would silently clamp, cut or drop is a usage error here.
void CheckSetForHeader(const std::string& file, const std::string& set,
                       const HeaderControls& controls, const NES_class& cur_nes) {
  // Named copies, not a structured binding: the lambda below uses them (clang 14).
  const auto split = SplitSet(set);
  const std::string& field = split.first;
  const std::string& value = split.second;
  if (controls.nes2 && (field == "ram" || field == "region" || field == "vs"))
    Refuse(file, set, field + " is not set in an NES 2.0 header: bytes 7-15 are kept as they are");
  const auto number = PlainNumber(value);
  if ((field == "prg" && !controls.prg) || (field == "chr" && !controls.chr))
    Refuse(file, set, field + " of this NES 2.0 header is stated with byte 9 too and is kept");
  if (field == "mapper" && number) {
    if (!controls.nes2 && (*number < 0 || *number > kMapperFieldMax))
      Refuse(file, set, "mapper takes 0-255");
    // Only the low nibble goes into byte 6; bytes 7 and 8 keep the rest.
    const long long first = cur_nes.mapper & ~0x0F;
    if (controls.nes2 && (*number < first || *number > first + 15))
      Refuse(file, set, "this NES 2.0 header keeps mapper bits 4-11 in bytes 7-8: mapper takes " +
                      std::to_string(first) + "-" + std::to_string(first + 15));
  }
}

// The PRG size the record states (NES 2.0 sizes as such).
std::uint64_t RecordPrgBytes(const std::string& bytes) {
  // Starts as zeros, and the copy stops at the shorter of the two lengths, so a short record is
  // padded with zeros and extra bytes are ignored.
  std::array<std::uint8_t, kHeaderSize> b{};
  for (std::size_t i = 0; i < kHeaderSize && i < bytes.size(); ++i)
    b[i] = static_cast<std::uint8_t>(bytes[i]);
  return DecodeNesHeader(b, kHeaderSize).prg_bytes;
}

struct HeaderArgs {
  std::vector<std::string> files;
  bool from_db = false;
  bool dry_run = false;
  std::vector<std::string> dbs;
  bool generate = false;
  std::vector<std::string> sets;
  bool fix = false;
  bool force = false;
  std::optional<std::string> out;
  bool json = false;
  bool quiet = false;
};

// The record as a `rom` object, decoded as the header of a file of `size` would be.
Json RecordJson(const std::string& file, const std::string& bytes, const Json& size) {
  std::array<std::uint8_t, kHeaderSize> b{};
  for (std::size_t i = 0; i < kHeaderSize && i < bytes.size(); ++i)
    b[i] = static_cast<std::uint8_t>(bytes[i]);
  return RomJson(file, DecodeNesHeader(b, size.is_null() ? kHeaderSize : size.get<std::uint64_t>()),
                 size);
}

// A ROM whose header states no PRG data is of no use to any tool; only on request.
void RefusePrgZeroInPlace(const HeaderArgs& a, const std::string& file, const std::string& bytes) {
  // Returning lets the write go on. With --out the .nes is left alone, and a header image is not a
  // ROM, so both pass; the record is decoded last, when nothing else has settled the matter.
  if (a.out || a.force || !IsNesFile(file) || RecordPrgBytes(bytes) != 0) return;
  throw IoError(file, "the header would state PRG size 0; --force writes it into the .nes");
}

// What became of one FILE of --fix or --from-db; a FILE that fails throws instead.
enum class Done { Repaired, AlreadyRight, NotInDatabases };

// The closing count of --fix or --from-db over several FILEs: "62 files: 4 repaired, 58
// already right" (with --from-db ", N not in the databases" too), ", N failed" when any did.
class Tally {
 public:
  void Add(Done done) { ++counts_[static_cast<int>(done)]; }
  std::string Text(std::size_t files, bool from_db, bool dry_run) const {
    const auto n = [this](Done d) { return counts_[static_cast<int>(d)]; };
    const std::size_t failed =
        files - n(Done::Repaired) - n(Done::AlreadyRight) - n(Done::NotInDatabases);
    std::string text = CountOf(files, "file", "files") + ": " +
                       std::to_string(n(Done::Repaired)) +
                       (dry_run ? " would be repaired, " : " repaired, ") +
                       std::to_string(n(Done::AlreadyRight)) + " already right";
    if (from_db) text += ", " + std::to_string(n(Done::NotInDatabases)) + " not in the databases";
    if (failed > 0) text += ", " + std::to_string(failed) + " failed";
    return text;
  }
  Json AsJson(std::size_t files, bool from_db) const {
    const auto n = [this](Done d) { return counts_[static_cast<int>(d)]; };
    Json j = Typed("summary");
    j["of"] = "header";
    j["files"] = files;
    j["repaired"] = n(Done::Repaired);
    j["already_right"] = n(Done::AlreadyRight);
    if (from_db) j["not_in_databases"] = n(Done::NotInDatabases);
    j["failed"] = files - n(Done::Repaired) - n(Done::AlreadyRight) - n(Done::NotInDatabases);
    return j;
  }

 private:
  std::size_t counts_[3] = {0, 0, 0};
};

// --fix: "Clear iNES header", in place. A header that needs no repair is said so on
// stderr and is done: nothing to do is no failure.
Done FixHeader(const HeaderArgs& a, const std::string& file, std::ostream& out) {
  NES_class before;
  ReadNesHeader(file, before);
  if (before.dirty) RefusePrgZeroInPlace(a, file, before.raw);
  const HeaderRepair repair = RepairInesHeader(file);
  if (a.json) {
    Json j = RomJson(file, repair.outcome == RepairOutcome::Repaired ? repair.header : before,
                     FileSize(file));
    j["changed"] = repair.outcome == RepairOutcome::Repaired;
    j["written"] = repair.outcome == RepairOutcome::Repaired ? Json(file) : Json();
    PrintJson(j, out);
  }
  if (repair.outcome == RepairOutcome::Repaired) {
    if (!a.json) out << BytesToHex(repair.header.raw) << '\n';
    return Done::Repaired;
  }
  if (!a.quiet)
    ReportNote(PlainField(file) + ": " +
               (repair.outcome == RepairOutcome::Nes2NotDirty ? kNes2NotDirty : kNotDirty));
  return Done::AlreadyRight;
}

// The record printed, or generated and edited with --set, in place or into --out.
void EditHeader(const HeaderArgs& a, const std::string& file, bool writes, std::ostream& out) {
  // An in-place edit holds the file's lock from the read to the write.
  std::optional<InPlaceFile> edit;
  if (writes && !a.out) edit.emplace(file);
  NES_class cur_nes;
  HeaderFields fields;
  HeaderRecordView record;
  HeaderControls controls;
  Json size;  // of the file read: for "-" the copy of standard input
  if (a.generate) {
    size = FileSize(file);
    const HeaderUpdate generated = GenerateHeader(cur_nes);
    fields = generated.fields;
    record = generated.record;
  } else {
    // Read from "-" only when printed or written to --out: in place it is refused first.
    const InputFile input(file);
    input.Run([&](const fs::path& path) {
      ReadNesHeader(path, cur_nes);
      size = FileSize(path);
    });
    NoteNotInes(file, cur_nes);
    const HeaderOpen open = LoadHeaderEditor(cur_nes);
    fields = open.fields;
    record = open.record;
    controls = open.controls;
  }
  for (const auto& set : a.sets) CheckSetForHeader(file, set, controls, cur_nes);
  for (const auto& set : a.sets) {
    ApplySet(fields, set);
    try {
      const HeaderUpdate update = UpdateHeader(fields, record.hex, cur_nes);
      fields = update.fields;
      record = update.record;
    } catch (const IoError& e) {
      throw IoError(file, "--set " + set + ": " + e.reason());
    }
    // Not a usage error: the value is sound, the header needs its repair first.
    if (FieldADirtyHeaderCannotHold(cur_nes, fields) != DirtyHeaderField::None)
      throw IoError(file, "--set " + set + ": " + kRepairDirtyHeaderFirst + " (--fix)");
  }

  if (a.out) {
    SaveHeaderImage(*a.out, record.bytes, file);
  } else if (writes) {
    RefusePrgZeroInPlace(a, file, record.bytes);
    SaveHeaderInPlace(file, record.bytes);
  }
  if (a.json) {
    // Printing gives the header as read; --generate and --set the record made.
    Json j = a.generate || !a.sets.empty() ? RecordJson(file, record.bytes, size)
                                           : RomJson(file, cur_nes, size);
    j["written"] = a.out ? Json(*a.out) : writes ? Json(file) : Json();
    PrintJson(j, out);
    return;
  }
  out << record.hex << '\n';
}

// One FILE, in the mode the options ask for; what became of it for --fix.
std::optional<Done> HeaderFile(const HeaderArgs& a, const std::string& file, std::ostream& out) {
  const bool writes = a.fix || a.generate || !a.sets.empty() || a.out;
  if (writes && !a.out) RefuseMember(file);
  if (writes && !a.out && !TakesHeaderInPlace(file))
    throw IoError(file, a.fix ? "Not a .nes file or header image: only those are repaired"
                              : "Not a .nes file or header image; --out FILE writes a header "
                                "image");
  std::error_code ec;
  if (a.out && fs::equivalent(file, *a.out, ec))
    throw IoError(*a.out, "--out names FILE itself; without --out the record is written in place");
  if (a.fix) return FixHeader(a, file, out);
  EditHeader(a, file, writes, out);
  return std::nullopt;
}

// --from-db: the header FILE's database entry implies, written where it differs.
Done HeaderFromDbFile(const HeaderArgs& a, const db::DbSet& set, const std::string& file,
                      std::ostream& out) {
  if (!IsNesFile(file) && !IsStdio(file)) throw IoError(file, msg::kNotNesFile);
  if (!a.dry_run) RefuseMember(file);
  db::FromDbResult r;
  const InputFile input(file);
  input.Run([&](const fs::path& path) { r = db::HeaderFromDb(path, set, a.dry_run); });
  if (r.id.status == db::RomStatus::Unknown || r.id.status == db::RomStatus::Chip) {
    ReportError(file, "not in the databases; left as it is");
    return Done::NotInDatabases;
  }
  if (a.json) {
    Json j = Typed("rom");
    j["path"] = file;
    j["changed"] = r.header.has_value();
    if (r.header) j["differences"] = db::DifferencesText(r.id.differences);
    j["written"] = r.header && !a.dry_run ? Json(file) : Json();
    PrintJson(j, out);
  }
  if (!r.header) return Done::AlreadyRight;
  if (!a.json) out << PlainField(file) << ": " << db::DifferencesText(r.id.differences) << '\n';
  return Done::Repaired;
}

void RunHeader(const HeaderArgs& a) {
  if (a.out && a.files.size() > 1)
    throw CLI::ValidationError("--out", "writes one header image, so it takes one FILE (" +
                                            std::to_string(a.files.size()) + " given)");
  // Only what is printed, or written to --out, is read from standard input.
  const char* in_place = a.fix                                 ? "--fix"
                         : a.from_db && !a.dry_run             ? "--from-db"
                         : a.out                               ? nullptr
                         : a.generate                          ? "--generate"
                         : !a.sets.empty()                     ? "--set"
                                                               : nullptr;
  CheckStdinFiles(a.files, in_place);
  Tally tally;
  if (a.from_db) {
    const db::DbSet set = db::DbSet::Load({a.dbs.begin(), a.dbs.end()});
    // Each line names its FILE, as a --json line does: no banners.
    ForEachFile(a.files, false, [&](const std::string& file, std::ostream& out) {
      tally.Add(HeaderFromDbFile(a, set, file, out));
    });
  } else {
    ForEachFile(a.files, !a.json, [&](const std::string& file, std::ostream& out) {
      if (const auto done = HeaderFile(a, file, out)) tally.Add(*done);
    });
  }
  if ((a.fix || a.from_db) && a.files.size() > 1) {
    if (a.json) PrintJson(tally.AsJson(a.files.size(), a.from_db), std::cout);
    std::cout.flush();
    std::cerr << tally.Text(a.files.size(), a.from_db, a.dry_run) << '\n';
  }
}

}  // namespace

void AddHeaderCommands(CLI::App& app) {
  auto split_args = std::make_shared<SplitArgs>();
  CLI::App* split = AddCommand(
      app, "split",
      "Write the PRG, CHR (and header) chip images of each .nes FILE, and STEM.misc.bin with "
      "any bytes after CHR; each image's line gives its size, CRC32 and SUM32",
      "kestrel-cli split [--prg-chip KB|PART] [--chr-chip KB|PART] [--chips] [--format "
      "bin|ihex|srec] [--header] [--out DIR] [--json] FILE...");
  split->add_option("--prg-chip", split_args->prg_chip,
                    "PRG chip size in KB or a part name: " + AcceptedChipForms(ChipPart::Prg) + "; " + kLowVoltageNote +
                        " (default: the smallest that holds the data)");
  split->add_option("--chr-chip", split_args->chr_chip,
                    "CHR chip size in KB or a part name: " + AcceptedChipForms(ChipPart::Chr) + "; " + kLowVoltageNote +
                        " (default: the smallest that holds the data)");
  split->add_flag("--chips", split_args->chips,
                  "Data larger than its chip goes onto several, the first holding the lowest "
                  "addresses: STEM.1of2.prg.bin, STEM.2of2.prg.bin");
  split->add_option("--format", split_args->format,
                    "bin (default), ihex (Intel HEX, .hex) or srec (S-records, .srec) for the "
                    "chip images; the header image stays .bin");
  split->add_flag("--header", split_args->header, "Also write the header image STEM.hdr.bin");
  split->add_option("--out", split_args->out,
                    "Folder for the images (default: each FILE's folder)");
  AddJsonFlag(split, split_args->json, "One JSON object per image written, with its crc32 and sum32");
  split->add_option("FILE", split_args->files, "The .nes files")->required();
  AddQuietFlag(split, split_args->quiet);
  NoteSeveralFiles(split, "each one's paths follow a line ==> FILE <==; two FILEs whose images "
                          "would go into one folder under one stem (ignoring case) are refused "
                          "before anything is written");
  split->callback([split_args] { RunSplit(*split_args); });

  auto splice_args = std::make_shared<SpliceArgs>();
  CLI::App* splice =
      AddCommand(app, "splice",
                 "Join STEM.hdr.bin, STEM.prg.bin (or all of STEM.1ofN.prg.bin ... "
                 "STEM.NofN.prg.bin, in order) and, when present, STEM.chr.bin (or its pieces) "
                 "and STEM.misc.bin into STEM.nes",
                 "kestrel-cli splice [--out DIR] [--json] HEADER_IMAGE");
  splice->add_option("--out", splice_args->out,
                     "Folder for STEM.nes (default: the folder of the pieces)");
  AddJsonFlag(splice, splice_args->json, "Print the ROM written as a JSON object");
  splice->add_option("HEADER_IMAGE", splice_args->header_image, "The header image STEM.hdr.bin")
      ->required();
  splice->callback([splice_args] { RunSplice(*splice_args); });

  auto header_args = std::make_shared<HeaderArgs>();
  CLI::App* header = AddCommand(
      app, "header", "Print, edit, generate or repair the iNES header of each FILE",
      "kestrel-cli header FILE... [--generate] [--set FIELD=VALUE]... [--fix] [--force] "
      "[--out FILE] [--json] | header --from-db [--db FILE]... [--dry-run] [--json] FILE...");
  header->add_option("FILE", header_args->files,
                     "A .nes file or header image; - for standard input (printed, or with --out)")
      ->required();
  auto* generate =
      header->add_flag("--generate", header_args->generate, "Start from a new clean header");
  auto* set = header->add_option("--set", header_args->sets,
                                 "Change a field: sign, prg, chr, ram (KB), mapper, "
                                 "mirroring=vertical|horizontal, battery|trainer|four-screen|"
                                 "vs=0|1, region=ntsc|pal");
  // One value each: the FILEs may follow.
  set->expected(1)->allow_extra_args(false)->take_all()->check(CLI::Validator(CheckSet, ""));
  auto* out = header->add_option(
      "--out", header_args->out,
      "Write the record to this 16-byte header image instead (one FILE only)");
  header->add_flag("--force", header_args->force,
                   "Write a header stating PRG size 0 into a .nes file all the same");
  header->add_flag("--fix", header_args->fix,
                   "Clear iNES header: repair a dirty header in place (one with nothing to "
                   "repair is said so on stderr and left as it is: no failure)")
      ->excludes(generate)
      ->excludes(set)
      ->excludes(out);
  auto* from_db = header->add_flag(
      "--from-db", header_args->from_db,
      "Write the header the databases give each .nes FILE, where its own differs");
  from_db->excludes(generate)->excludes(set)->excludes(out)->excludes("--fix")->excludes("--force");
  header->add_option("--db", header_args->dbs, "With --from-db: a database (repeatable), replaces the installed ones")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all()
      ->needs(from_db);
  header->add_flag("--dry-run", header_args->dry_run, "With --from-db: print the differences, write nothing")
      ->needs(from_db);
  AddQuietFlag(header, header_args->quiet);
  NoteSeveralFiles(header,
                   "each record follows a line ==> FILE <== (with --from-db each line names its "
                   "FILE: no banner); --out takes one FILE; --fix and --from-db end with a "
                   "count on stderr (N files: repaired, already right, not in the databases, "
                   "failed)");
  AddJsonFlag(header, header_args->json,
              "One JSON object per FILE (the header as info --json gives it), then the count");
  header->callback([header_args] { RunHeader(*header_args); });
}

}  // namespace kestrel::cli
