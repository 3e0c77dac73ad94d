/*
 * Turns a 16-byte NES header into the editor's fields and back into a record, and writes such
 * records to files. LoadHeaderEditor fills the fields from a decoded header; UpdateHeader tidies
 * them and builds a new record, taking from the current one the bytes the fields can't state.
 * ViewOf gives that record its hex, bytes, ASCII and modified mark. The hex text uses three
 * characters a byte, and the offsets in UpdateHeader depend on it. RepairInesHeader works without
 * the fields, straight on the file.
 */
#include "tools/header/header_editor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel {
namespace {

std::string TwoHexDigits(int value) {
  char text[3];
  // The mask keeps the low byte, so the text is two digits and fits the buffer: 0x123 gives "23".
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xFFu);
  return text;
}

// The space is part of the record's layout of three characters a byte.
std::string Group(int value) { return TwoHexDigits(value) + ' '; }

// Whether the digits of a field (after an optional sign) name a number above `max`.
bool AboveMax(const std::string& text, int max) {
  long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    value = value * 10 + (c - '0');
    // Leaving at the first value above the limit also keeps a long run of digits from overflowing.
    if (value > max) return true;
  }
  return false;
}

// Rewrites a number field the way Update does: empty to "0", a negative number to "0",
// a number above the limit to the limit. Any other text ("07", "04095") stays as typed.
int NormaliseField(std::string& text, int max) {
  // This throws on text that is no number, before the field is touched.
  const int value = FieldValue(text, max);
  if (text.empty() || text.front() == '-' || AboveMax(text, max)) text = std::to_string(value);
  return value;
}

// Bytes 4 and 5 of an NES 2.0 header state the size alone when byte 9's nibble is 0.
bool Nes2SizeInOneByte(const NES_class& cur_nes, bool chr) {
  if (cur_nes.raw.size() != kHeaderSize) return true;
  const auto b9 = static_cast<std::uint8_t>(cur_nes.raw[9]);
  // The low nibble belongs to PRG and the high one to CHR: with byte 9 at 0x10, byte 4 states the
  // PRG size alone but byte 5 does not state the CHR size alone.
  return (chr ? b9 >> 4 : b9 & 0x0F) == 0;
}

std::string DecodeRecord(std::string_view hex) {
  std::string bytes;
  // Steps over two digits and a space, drops a lone digit at the end and stops after 16 bytes.
  for (std::size_t k = 0; k + 2 <= hex.size() && bytes.size() < kHeaderSize; k += 3)
    bytes += HexToBytes(hex.substr(k, 2));
  return bytes;
}

std::string AsciiOf(std::string_view bytes) {
  std::string ascii(bytes);
  // Only zero bytes become dots; other control characters, such as the 0x1A of the signature,
  // stay.
  for (char& c : ascii)
    if (c == '\0') c = '.';
  return ascii;
}

HeaderRecordView ViewOf(std::string hex, const std::string& reference) {
  HeaderRecordView view;
  // The bytes are decoded before the hex text is moved into the view below.
  view.bytes = DecodeRecord(hex);
  view.ascii = AsciiOf(view.bytes);
  view.modified = view.bytes != reference;
  view.hex = std::move(hex);
  return view;
}

}  // namespace

bool HasHeader(const tf_list* entry) {
  if (!entry || entry->IsFolder()) return false;
  return entry->kind == EntryKind::Nes || IsHeaderImage(*entry);
}

// Gives a number from 0 to max: empty and negative texts give 0, and a larger number gives max. A
// lone sign or any other character throws, so callers must expect IoError.
int FieldValue(const std::string& text, int max) {
  if (text.empty()) return 0;
  std::size_t pos = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) throw IoError({}, "'" + text + "' is not a valid integer value");
  long long value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') throw IoError({}, "'" + text + "' is not a valid integer value");
    // Adding stops once the value is above max, which prevents overflow, but the loop goes on so
    // that "99999x" is still refused.
    if (value <= max) value = value * 10 + (c - '0');
  }
  if (negative) return 0;
  return value > max ? max : static_cast<int>(value);
}

HeaderControls ControlsFor(const NES_class& cur_nes) {
  HeaderControls c;
  if (!cur_nes.IsNes2()) return c;
  c.nes2 = true;
  c.prg = Nes2SizeInOneByte(cur_nes, false);
  c.chr = Nes2SizeInOneByte(cur_nes, true);
  // UpdateHeader keeps bytes 7 to 15 of an NES 2.0 header, so these fields could not reach the
  // record.
  c.ram = c.region = c.vs = false;
  c.mapper_max = 4095;
  return c;
}

HeaderOpen LoadHeaderEditor(const NES_class& cur_nes) {
  HeaderOpen open;
  // Without a whole record the result stays unloaded, with default fields and controls.
  if (cur_nes.raw.size() != kHeaderSize) return open;
  open.controls = ControlsFor(cur_nes);

  HeaderFields& f = open.fields;
  f.hdr = cur_nes.sign.substr(0, 4);
  f.prg = std::to_string(cur_nes.prg_kb);
  f.chr = std::to_string(cur_nes.chr_kb);
  f.ram = std::to_string(cur_nes.ram_kb);
  f.mapper = std::to_string(cur_nes.mapper);
  // A number above the table has no row to select, so -1 marks it while the text keeps the number.
  f.mapper_row = cur_nes.mapper <= kMapperFieldMax ? cur_nes.mapper : -1;
  f.battery = cur_nes.battery;
  f.four_screen = cur_nes.four_screen;
  f.trainer = cur_nes.trainer;
  f.vs_system = cur_nes.vs_system;
  f.mirroring = cur_nes.mirroring == "Vertical"     ? Mirroring::Vertical
                : cur_nes.mirroring == "Horizontal" ? Mirroring::Horizontal
                                                    : Mirroring::None;
  f.region = cur_nes.ntsc ? Region::Ntsc : Region::Pal;

  open.record = ViewOf(BytesToHex(cur_nes.raw), cur_nes.raw);
  open.loaded = true;
  open.clear_enabled = cur_nes.dirty;
  return open;
}

HeaderOpen OpenHeaderEditor(const tf_list* selected, const NES_class& cur_nes) {
  HeaderOpen open = HasHeader(selected) ? LoadHeaderEditor(cur_nes) : HeaderOpen{};
  // Reload depends on the entry's kind alone: a header image can be opened for editing without
  // being reloadable.
  open.reload_enabled = selected && !selected->IsFolder() && selected->kind == EntryKind::Nes;
  return open;
}

HeaderUpdate UpdateHeader(const HeaderFields& fields, std::string_view hex,
                          const NES_class& cur_nes) {
  return UpdateHeader(fields, hex, cur_nes, cur_nes.raw);
}

HeaderUpdate UpdateHeader(const HeaderFields& fields, std::string_view hex,
                          const NES_class& cur_nes, std::string_view reference) {
  HeaderUpdate update{fields, {}};
  // With no current record there is nothing to take the kept bytes from, so the fields come back
  // as given and the record stays empty.
  if (hex.empty()) return update;
  // The current record should always be whole; pad a short one so bytes 7-15 exist.
  std::string current(hex);
  while (current.size() < 3 * kHeaderSize) current += "00 ";

  HeaderFields& f = update.fields;
  const HeaderControls controls = ControlsFor(cur_nes);
  std::string record;
  for (std::size_t i = 0; i < 4; ++i)
    record += Group(i < f.hdr.size() ? static_cast<std::uint8_t>(f.hdr[i]) : 0);

  const int prg = NormaliseField(f.prg, kPrgFieldMax);
  const int chr = NormaliseField(f.chr, kChrFieldMax);
  const int ram = NormaliseField(f.ram, kRamFieldMax);
  int mapper = NormaliseField(f.mapper, controls.mapper_max);

  // The mapper has two inputs, and the focus says which one wins: with the focus in the field its
  // number picks the row, otherwise the row rewrites the number.
  if (f.mapper_focused) {
    // NES 2.0 numbers above the table have no row.
    f.mapper_row = mapper <= kMapperFieldMax ? mapper : -1;
  } else if (f.mapper_row < 0 && mapper > kMapperFieldMax) {
    // An NES 2.0 number without a row stays until a row is picked.
  } else {
    if (f.mapper_row < 0 || f.mapper_row > kMapperFieldMax) f.mapper_row = 0;
    mapper = f.mapper_row;
    f.mapper = std::to_string(mapper);
  }

  // The mapper's two low nibbles go in front of the flag bits, as bit texts.
  const std::string mapper_bits = HexToBits(TwoHexDigits(mapper & 0xFF));
  const std::string flags6 = std::string(f.four_screen ? "1" : "0") + (f.trainer ? "1" : "0") +
                             (f.battery ? "1" : "0") +
                             (f.mirroring == Mirroring::Vertical ? "1" : "0");
  const std::string byte6 = BitsToHex(mapper_bits.substr(4, 4) + flags6);
  const std::string byte7 = BitsToHex(mapper_bits.substr(0, 4) + (f.vs_system ? "0001" : "0000"));
  const std::string byte9 = BitsToHex(f.region == Region::Ntsc ? "00000000" : "00000001");

  // A size byte that byte 9 also speaks for is kept as it is.
  record += controls.prg ? Group(prg / kPrgBankKb) : current.substr(12, 3);
  record += controls.chr ? Group(chr / kChrBankKb) : current.substr(15, 3);
  record += byte6 + ' ';
  if (cur_nes.dirty || controls.nes2) {
    // The last 27 characters are bytes 7 to 15, carried over unchanged. In a dirty header they
    // hold no usable fields, and in NES 2.0 they mean something else than the fields do.
    record += current.substr(current.size() - 27);
  } else {
    record += byte7 + ' ';
    record += Group(ram / kRamBankKb);
    record += byte9 + ' ';
    // The last 18 characters are bytes 10 to 15, which no field covers.
    record += current.substr(current.size() - 18);
  }
  update.record = ViewOf(std::move(record), std::string(reference));
  return update;
}

// Names the first changed field whose value would be lost, since UpdateHeader keeps bytes 7 to 15
// of a dirty header.
DirtyHeaderField FieldADirtyHeaderCannotHold(const NES_class& cur_nes, const HeaderFields& f) {
  if (!cur_nes.dirty) return DirtyHeaderField::None;
  // Only byte 6 takes the mapper: its low nibble.
  if ((FieldValue(f.mapper, kMapperFieldMax) & ~0x0F) != (cur_nes.mapper & ~0x0F))
    return DirtyHeaderField::Mapper;
  if (f.vs_system != cur_nes.vs_system) return DirtyHeaderField::Vs;
  // Compared in banks, as the header stores them, so a change within one bank does not count.
  if (FieldValue(f.ram, kRamFieldMax) / kRamBankKb != cur_nes.ram_kb / kRamBankKb)
    return DirtyHeaderField::Ram;
  if ((f.region == Region::Ntsc) != cur_nes.ntsc) return DirtyHeaderField::Region;
  return DirtyHeaderField::None;
}

HeaderOpen FillHeaderEditor(const NES_class& header, std::string_view reference) {
  HeaderOpen open = LoadHeaderEditor(header);
  if (!open.loaded) return open;
  // Loading compared the record with itself, so the mark is set again here, against the caller's
  // reference.
  open.record.modified = open.record.bytes != reference;
  return open;
}

bool FieldsMakeHeader(const HeaderFields& fields, std::string_view hex, const NES_class& layout,
                      std::string_view header) {
  try {
    // The rebuilt record is compared byte by byte; a field that holds no number counts as no
    // match.
    return UpdateHeader(fields, hex, layout).record.bytes == header;
  } catch (const std::exception&) {
    return false;
  }
}

HeaderUpdate GenerateHeader(NES_class& cur_nes) {
  // The caller's header is replaced as well, so later updates work from this empty one and not
  // from the file shown before.
  cur_nes = NES_class{};
  cur_nes.sign = "NES\x1A";
  cur_nes.mirroring = "Horizontal";
  cur_nes.ntsc = true;
  cur_nes.raw.clear();  // no 16-byte record equals it

  HeaderUpdate generated;
  HeaderFields& f = generated.fields;
  f.hdr = cur_nes.sign;
  f.prg = f.chr = f.ram = f.mapper = "0";
  f.mapper_row = 0;
  // Makes the next update read the mapper from its text and not from the row.
  f.mapper_focused = true;
  f.mirroring = Mirroring::Horizontal;
  f.region = Region::Ntsc;
  std::string bytes = "NES\x1A";
  bytes.resize(kHeaderSize, '\0');
  generated.record = ViewOf(BytesToHex(bytes), cur_nes.raw);
  return generated;
}

namespace {

std::span<const std::uint8_t> AsBytes(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

void CheckRecord(const std::filesystem::path& path, std::string_view bytes) {
  // Checked before any write, so a record of the wrong length leaves the file as it was.
  if (bytes.size() != kHeaderSize) throw IoError(path, "The header record is not 16 bytes");
}

}  // namespace

void SaveHeaderInPlace(const std::filesystem::path& path, std::string_view bytes) {
  CheckRecord(path, bytes);
  // Overwrites the first 16 bytes only; the ROM data after them stays in place.
  PatchFile(path, 0, AsBytes(bytes));
}

void SaveHeaderImage(const std::filesystem::path& path, std::string_view bytes,
                     const std::filesystem::path& source) {
  CheckRecord(path, bytes);
  // Refuses to write over the source before anything is written; an empty source means there is
  // none to protect.
  if (!source.empty()) RefuseOutputIsInput(path, {source});
  WriteFileAtomic(path, AsBytes(bytes));
}

NES_class RecordFromFields(const HeaderFields& fields, std::string_view bytes) {
  NES_class r;
  r.sign = fields.hdr;
  r.prg_kb = FieldValue(fields.prg, kPrgFieldMax);
  r.chr_kb = FieldValue(fields.chr, kChrFieldMax);
  r.ram_kb = FieldValue(fields.ram, kRamFieldMax);
  r.mapper = FieldValue(fields.mapper, kMapperFieldMax);
  // None also becomes "Horizontal", in line with UpdateHeader, which sets the mirroring bit for
  // Vertical only.
  r.mirroring = fields.mirroring == Mirroring::Vertical ? "Vertical" : "Horizontal";
  r.battery = fields.battery;
  r.trainer = fields.trainer;
  r.four_screen = fields.four_screen;
  r.vs_system = fields.vs_system;
  r.ntsc = fields.region == Region::Ntsc;
  r.dirty = false;
  r.raw = std::string(bytes);
  return r;
}

int RowOfSavedFile(const f_list& list, const std::string& file) {
  // The first match wins and folders are passed over. A result of 0 can mean the first row or no
  // match at all.
  for (std::size_t i = 0; i < list.items.size(); ++i)
    if (!list.items[i].IsFolder() && list.items[i].file == file) return static_cast<int>(i);
  return 0;
}

namespace {

// Why `header` needs no repair, or Repaired when it needs one.
RepairOutcome NeedOf(const NES_class& header) {
  // Asked first, because NES 2.0 gives bytes 8 to 15 a meaning and a repair would wipe them.
  if (header.IsNes2()) return RepairOutcome::Nes2NotDirty;
  return header.dirty ? RepairOutcome::Repaired : RepairOutcome::NotDirty;
}

}  // namespace

// Rewrites the signature and bytes 7 to 15 and leaves bytes 4 to 6 alone. The outcome tells
// whether anything was written, and the header is the one last read from the file.
HeaderRepair RepairInesHeader(const std::filesystem::path& path) {
  HeaderRepair repair;
  ReadNesHeader(path, repair.header);
  // Before asking for write access: a clean header in a read-only file is no fault.
  repair.outcome = NeedOf(repair.header);
  if (repair.outcome != RepairOutcome::Repaired) return repair;
  const InPlaceFile edit(path);  // locked from the read to the read back
  {
    // Read again, decide and write under one lock: an edit beside it cannot slip in.
    InPlaceFile file(path);
    std::array<std::uint8_t, kHeaderSize> bytes{};
    file.ReadAt(0, bytes.data(), bytes.size());
    const NES_class before = DecodeNesHeader(bytes, file.Size());
    repair.outcome = NeedOf(before);
    // The header may have changed since the first read; then the fresh one is returned and nothing
    // is written.
    if (repair.outcome != RepairOutcome::Repaired) {
      repair.header = before;
      return repair;
    }
    // The whole record in one write, with the signals held: a SIGTERM cannot leave the
    // signature repaired and bytes 7-15 not.
    static constexpr std::array<std::uint8_t, 4> kSign = {'N', 'E', 'S', 0x1A};
    std::copy(kSign.begin(), kSign.end(), bytes.begin());
    // Byte 7 is rebuilt from what was decoded: mapper 0x42 with the VS flag gives 0x41.
    bytes[7] = static_cast<std::uint8_t>((before.mapper & 0xF0) + (before.vs_system ? 1 : 0));
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    const HoldSignals held;
    file.WriteAt(0, bytes);
    file.Sync();
  }
  // Read back from the file, so the caller sees what is stored there and not what was meant to be.
  ReadNesHeader(path, repair.header);
  return repair;
}

// For callers that treat a header needing no repair as an error: both such outcomes become
// exceptions.
NES_class ClearInesHeader(const std::filesystem::path& path) {
  HeaderRepair repair = RepairInesHeader(path);
  if (repair.outcome == RepairOutcome::Nes2NotDirty) throw IoError(path, kNes2NotDirty);
  if (repair.outcome == RepairOutcome::NotDirty) throw IoError(path, kNotDirty);
  return std::move(repair.header);
}

PanelPlace EditorPanelPlace(int list_top, int list_width, int list_height, int panel_width,
                            int panel_height) {
  // Centres the panel over the list: a list 800 wide and a panel 300 wide give 250. A panel larger
  // than the list gets a negative offset, as nothing is clamped.
  return {(list_width - panel_width) / 2, list_top + (list_height - panel_height) / 2};
}

}  // namespace kestrel
