#pragma once
// The header editor's record logic, without a window: what each control of the editor
// shows after Open, Update and Generate, and the writes of Save and of the repair.
//
// A panel reads its controls into HeaderFields, calls one of these functions and writes
// the result back: HeaderFields into the edit fields, check boxes and groups,
// HeaderRecordView into hex_box, full_box, ModifiedLabel and SaveHeaderButton.
// Byte texts (hdr, ascii, bytes) hold one char per byte; the window shows them through
// Cp437ToUtf8 and reads hdr_box back through Utf8ToCp437.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "browser/listing.h"
#include "core/ines.h"

namespace kestrel {

enum class Mirroring { None, Vertical, Horizontal };  // MirroringGroup
enum class Region { None, Ntsc, Pal };                // RegionGroup

// The editor's controls.
struct HeaderFields {
  std::string hdr;     // hdr_box, bytes 0-3 (at most 4 characters)
  std::string prg;     // prg_box, KB
  std::string chr;     // chr_box, KB
  std::string ram;     // ram_box, KB
  std::string mapper;  // mapp_box
  int mapper_row = -1;          // ComboBox1's selected row, -1 for none
  bool mapper_focused = false;  // mapp_box has the keyboard focus: the number wins
  Mirroring mirroring = Mirroring::None;
  bool battery = false;      // CheckBox2
  bool four_screen = false;  // CheckBox3
  bool trainer = false;      // CheckBox4
  bool vs_system = false;    // CheckBox5
  Region region = Region::None;

  bool operator==(const HeaderFields&) const = default;
};

// hex_box, full_box and the modified indicator.
struct HeaderRecordView {
  std::string hex;    // 16 groups "XX ", 48 characters; empty when nothing is loaded
  std::string ascii;  // full_box: each byte, "." for a zero byte
  std::string bytes;  // the 16 decoded bytes of the record
  bool modified = false;  // ModifiedLabel lit and SaveHeaderButton enabled
};

struct HeaderUpdate {
  HeaderFields fields;
  HeaderRecordView record;
};

// Which fields reach the record. An NES 2.0 header keeps bytes 7-15 as they are, so
// RAM, region and VS change nothing there; a size the header states with byte 9 too
// (above 255 units, or in the exponent form) keeps its byte.
struct HeaderControls {
  bool nes2 = false;  // the panel says so
  bool prg = true, chr = true, ram = true, region = true, vs = true;
  int mapper_max = 255;  // the 12-bit number for NES 2.0
  bool operator==(const HeaderControls&) const = default;
};

struct HeaderOpen {
  HeaderFields fields;
  HeaderRecordView record;
  HeaderControls controls;
  bool loaded = false;          // a header is shown (else the editor is empty)
  bool clear_enabled = false;   // ClearHeaderButton
  bool reload_enabled = false;  // ReloadHeaderButton
};

// The controls of the editor loaded from `cur_nes`.
HeaderControls ControlsFor(const NES_class& cur_nes);

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kModifiedOnColour{200, 55, 55};
inline constexpr Rgb kModifiedOffColour{45, 45, 45};
constexpr Rgb ModifiedColour(bool modified) {
  return modified ? kModifiedOnColour : kModifiedOffColour;
}

// The save dialog of Save to a new header image.
inline constexpr const char* kSaveHeaderTitle = "Save Binary Header";
inline constexpr const char* kSaveHeaderFilter = "Binary files|*.bin|All files|*.*";
inline constexpr const char* kSaveHeaderDefaultExt = "bin";
inline constexpr const char* kSaveHeaderProposedName = "noname.hdr.bin";

// Field limits: every size fits one byte after its division.
inline constexpr int kPrgFieldMax = 4095;
inline constexpr int kChrFieldMax = 2047;
inline constexpr int kRamFieldMax = 2047;
inline constexpr int kMapperFieldMax = 255;

// A .nes file, or a header image (listing name ending in ".hdr", kind ".BIN"): the
// entries the editor loads, saves into in place and repairs.
bool HasHeader(const tf_list* entry);

// The value of a number field: empty is 0, a negative number 0, more than `max` is
// `max`; only those three are rewritten by Update ("04095" stays as typed). Throws IoError (no path) "'TEXT' is not a valid integer value" for any other
// text than an optional sign and decimal digits.
int FieldValue(const std::string& text, int max);

// The editor loaded from `record` (a header read from a file), whatever its file's kind.
HeaderOpen LoadHeaderEditor(const NES_class& record);

// Open: the editor for the selected entry (nullptr for none), loaded from `cur_nes`
// when the entry has a header, empty otherwise.
HeaderOpen OpenHeaderEditor(const tf_list* selected, const NES_class& cur_nes);

// Update: normalises the number fields, keeps the mapper number and list in step and
// rebuilds the record from `fields` and the current hex record `hex` (hex_box), in the
// clean layout, or the dirty one (bytes 7-15 kept) for a dirty or NES 2.0 `cur_nes`;
// modified compares with `cur_nes.raw`. For NES 2.0 the mapper field takes the 12-bit
// number, of which only the low nibble goes into byte 6; above 255 the list has no row
// (mapper_row -1) and the number stays.
// With `hex` empty nothing is loaded: the result repeats `fields` and an empty record.
// A number field that is not a number throws (see FieldValue) before anything changes.
HeaderUpdate UpdateHeader(const HeaderFields& fields, std::string_view hex,
                          const NES_class& cur_nes);

// The same, for an editor whose record came from elsewhere than `cur_nes` (filled from
// a database): `layout` decides the layout and the fields that reach the record,
// `reference` (16 bytes, or empty for none) what counts as modified.
HeaderUpdate UpdateHeader(const HeaderFields& fields, std::string_view hex, const NES_class& layout,
                          std::string_view reference);

// What a dirty header cannot take from the editor. Its bytes 7-15 stay as they are
// until it is repaired, so its mapper keeps the high nibble it is read with (none for a
// tool's text from byte 7 on) and its VS bit, PRG RAM and region stay as it is read.
// The first field of `fields` (as Update leaves them) that the record made from them
// would not read back with; None for a header that is not dirty (NES 2.0 has its
// HeaderControls).
enum class DirtyHeaderField { None, Mapper, Vs, Ram, Region };
DirtyHeaderField FieldADirtyHeaderCannotHold(const NES_class& cur_nes, const HeaderFields& fields);
// Said of such a field; each face adds how it repairs.
inline constexpr const char* kRepairDirtyHeaderFirst =
    "the header holds text from byte 7: repair it first";

// The editor filled from `header` (another header for the same file, such as the one a
// database implies) without saving: its fields and record, compared with `reference`,
// the bytes last loaded (cur_nes.raw). Update then works with `header` as its layout.
HeaderOpen FillHeaderEditor(const NES_class& header, std::string_view reference);

// "From database": nothing to fill where the fields, with `layout` (the header the
// record was loaded or filled from), make `header` (16 bytes) already. Fields that make
// no header (a number field that is not a number) leave it offered: Update says why.
inline constexpr const char* kDbButtonHint = "Fill the fields from the database's header";
inline constexpr const char* kDbAgreesHint = "The header is the database's already";
bool FieldsMakeHeader(const HeaderFields& fields, std::string_view hex, const NES_class& layout,
                      std::string_view header);

// Generate: makes `cur_nes` a clean empty header whose reference no record equals (so
// the editor stays modified) and returns the editor's contents: "NES" 0x1A and twelve
// zero bytes, mapp_box focused. SaveHeaderButton is enabled, ReloadHeaderButton not.
HeaderUpdate GenerateHeader(NES_class& cur_nes);

// Save in place: the 16 record bytes over the first 16 bytes of `path`. The file keeps
// its length; one shorter than 16 bytes is refused and left as it was.
void SaveHeaderInPlace(const std::filesystem::path& path, std::string_view bytes);

// Save to a new file: a 16-byte header image, replacing any old file whole; never over
// `source`, the file the record came from.
void SaveHeaderImage(const std::filesystem::path& path, std::string_view bytes,
                     const std::filesystem::path& source = {});

// What the editor holds after Save to a new file: the fields, clean, with `bytes` as raw.
NES_class RecordFromFields(const HeaderFields& fields, std::string_view bytes);

// The row to select after Save to a new file: the entry of `file` (a file name
// without folder), else row 0.
int RowOfSavedFile(const f_list& list, const std::string& file);

// Clear iNES header: "NES" 0x1A over bytes 0-3, bytes 8-15 zero, byte 7 keeps only the
// mapper's high nibble and the VS bit; bytes 4-6 and the rest of the file are not
// touched. Returns the repaired header as read back. A header that is not dirty (an NES
// 2.0 header among them) is refused with kNotDirty or kNes2NotDirty and left alone.
inline constexpr const char* kNotDirty = "header is not dirty: nothing to repair";
inline constexpr const char* kNes2NotDirty = "NES 2.0 header: nothing to repair";
NES_class ClearInesHeader(const std::filesystem::path& path);

// The same repair where a header that needs none is an answer, not a failure (a batch
// counts it as done): NotDirty or Nes2NotDirty, and the header as found, left alone and
// never opened for writing; else Repaired and the header as read back. Other faults
// throw as ClearInesHeader's do.
enum class RepairOutcome { Repaired, NotDirty, Nes2NotDirty };
struct HeaderRepair {
  RepairOutcome outcome = RepairOutcome::Repaired;
  NES_class header;
};
HeaderRepair RepairInesHeader(const std::filesystem::path& path);

// Where the editor's panel sits over the list.
struct PanelPlace {
  int left = 0, top = 0;
};
PanelPlace EditorPanelPlace(int list_top, int list_width, int list_height, int panel_width,
                            int panel_height);

}  // namespace kestrel
