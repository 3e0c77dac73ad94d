/*
 * Decodes the 16-byte header of an NES ROM file into a record, then derives from that record the
 * text lines to show and the place of the PRG and CHR data. DecodeNesHeader fills the fields both
 * formats share, then takes the NES 2.0 or the iNES branch, judged by the header and the file size
 * together. Both branches fill the KB and the byte fields, so readers of either find them set. A
 * header without the signature is not refused here: it is decoded as iNES.
 */
#include "core/ines.h"

#include "core/io_error.h"

#include "core/file_io.h"
#include "core/iNes_Mapp.h"

namespace kestrel {
namespace {

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// A zero byte shows as "." so the signature stays printable.
char SignChar(std::uint8_t b) { return b == 0 ? '.' : static_cast<char>(b); }

// Doubles as the mark for an absurd size: IsNes2Header turns down a header that reaches it. Two
// sizes below it add up without overflowing 64 bits.
constexpr std::uint64_t kNes2SizeLimit = std::uint64_t{1} << 40;

// A ROM size of an NES 2.0 header: the LSB byte with the MSB nibble of byte 9 in units,
// or, for the nibble 0xF, 2^E x (2M + 1) bytes from the LSB byte EEEEEEMM. Sizes of
// 2^40 bytes and more come back as kNes2SizeLimit.
std::uint64_t Nes2RomSize(std::uint8_t lsb, std::uint8_t msb_nibble, std::uint64_t unit) {
  // LSB 0x08 with nibble 0 and 16384-byte units gives 131072 bytes; LSB 0 with nibble 1 gives 256
  // units, 4 MB.
  if (msb_nibble != 0x0F) return ((std::uint64_t{msb_nibble} << 8) | lsb) * unit;
  // LSB byte 0x29 has E = 10 and M = 1: 1024 x 3 = 3072 bytes.
  const unsigned exponent = lsb >> 2;
  const std::uint64_t multiplier = (lsb & 0x03u) * 2 + 1;
  // E can be as high as 63, where the product would overflow. Below 40 it is at most 2^39 x 7,
  // which fits and is capped afterwards.
  if (exponent >= 40) return kNes2SizeLimit;
  const std::uint64_t size = (std::uint64_t{1} << exponent) * multiplier;
  return size < kNes2SizeLimit ? size : kNes2SizeLimit;
}

// A shift of 0 means no RAM, not 64 bytes; 7 gives 64 << 7 = 8192 bytes.
std::uint64_t RamSize(unsigned shift) { return shift == 0 ? 0 : std::uint64_t{64} << shift; }

bool HasNesSignature(const HeaderBytes& b) {
  return b[0] == 'N' && b[1] == 'E' && b[2] == 'S' && b[3] == 0x1A;
}

// Byte 7 says NES 2.0, the sizes are sane and the file can hold them; a 16-byte header
// image has no data to measure.
bool IsNes2Header(const HeaderBytes& b, std::uint64_t file_size) {
  if (!HasNesSignature(b) || (b[7] & 0x0C) != 0x08) return false;
  const std::uint64_t prg = Nes2RomSize(b[4], b[9] & 0x0F, 16384);
  const std::uint64_t chr = Nes2RomSize(b[5], b[9] >> 4, 8192);
  if (prg >= kNes2SizeLimit || chr >= kNes2SizeLimit) return false;
  if (file_size == kHeaderSize) return true;
  const std::uint64_t trainer = (b[6] & 0x04) ? kTrainerSize : 0;
  // A header that claims more data than the file holds is decoded as iNES instead. A longer file
  // is accepted.
  return file_size >= kHeaderSize + trainer + prg + chr;
}

// A tool's name written from byte 7 on ("DiskDude!"): byte 7 is a letter of it.
bool HoldsToolText(const HeaderBytes& b) {
  // A printable byte 7 is not enough: 0x40 is also the plain upper nibble of mapper 64. Something
  // in bytes 12-15 must back it up.
  return b[7] >= 0x20 && b[7] <= 0x7E && (b[12] | b[13] | b[14] | b[15]) != 0;
}

// Appends to r.sign, so it needs a fresh record and must run before DecodeInes, which may append
// more. r.raw always gets 16 characters; zeros show as "." in the first four only.
void DecodeCommon(const HeaderBytes& b, NES_class& r) {
  for (int i = 0; i < 4; ++i) r.sign += SignChar(b[static_cast<std::size_t>(i)]);
  r.raw = r.sign;
  for (std::size_t i = 4; i < kHeaderSize; ++i) r.raw += static_cast<char>(b[i]);
  r.mirroring = (b[6] & 0x01) ? "Vertical" : "Horizontal";
  r.battery = (b[6] & 0x02) != 0;
  r.trainer = (b[6] & 0x04) != 0;
  r.four_screen = (b[6] & 0x08) != 0;
}

void DecodeNes2(const HeaderBytes& b, NES_class& r) {
  r.format = HeaderFormat::Nes2;
  // Twelve bits from three bytes: byte 6 = 0x10, byte 7 = 0x48 and byte 8 = 0x01 give 0x141,
  // mapper 321.
  r.mapper = ((b[8] & 0x0F) << 8) | (b[7] & 0xF0) | (b[6] >> 4);
  r.submapper = b[8] >> 4;
  r.prg_bytes = Nes2RomSize(b[4], b[9] & 0x0F, 16384);
  r.chr_bytes = Nes2RomSize(b[5], b[9] >> 4, 8192);
  r.prg_ram_bytes = RamSize(b[10] & 0x0Fu);
  r.prg_nvram_bytes = RamSize(b[10] >> 4);
  r.chr_ram_bytes = RamSize(b[11] & 0x0Fu);
  r.chr_nvram_bytes = RamSize(b[11] >> 4);
  r.console_type = b[7] & 0x03;
  r.timing = b[12] & 0x03;

  // The KB fields round down (24577 bytes gives 24), so exact work needs the byte fields.
  // IsNes2Header keeps both ROM sizes below 2^40, so their KB values fit 32 bits.
  r.prg_kb = static_cast<std::int32_t>(r.prg_bytes / 1024);
  r.chr_kb = static_cast<std::int32_t>(r.chr_bytes / 1024);
  r.ram_kb = static_cast<std::int32_t>((r.prg_ram_bytes + r.prg_nvram_bytes) / 1024);
  r.vs_system = r.console_type == 1;
  // Timing 2 (multiple regions) counts as NTSC in this flag, 3 (Dendy) does not.
  r.ntsc = r.timing != 1 && r.timing != 3;
}

void DecodeInes(const HeaderBytes& b, NES_class& r) {
  r.prg_kb = b[4] * kPrgBankKb;
  r.chr_kb = b[5] * kChrBankKb;
  r.ram_kb = b[8] * kRamBankKb;
  r.vs_system = (b[7] & 0x01) != 0;
  r.mapper = (b[6] >> 4) | (b[7] & 0xF0);
  r.ntsc = (b[9] & 0x01) == 0;
  // Bits that plain iNES leaves zero mark the header dirty. An NES 2.0 header that failed the size
  // test ends up here too, through bit 3 of byte 7.
  r.dirty = (b[7] & 0x0E) != 0 || (b[9] & 0xFE) != 0;
  for (std::size_t i = kHeaderPaddingOffset; i < kHeaderSize; ++i) r.dirty = r.dirty || b[i] != 0;

  if (r.dirty) {
    // Bytes 7-15 hold some other tool's text: show it, and trust neither RAM nor region.
    r.sign += ' ';
    for (std::size_t i = kHeaderTextOffset; i < kHeaderSize; ++i) r.sign += SignChar(b[i]);
    r.ram_kb = 0;
    r.ntsc = true;
    // With "DiskDude!" from byte 7 on and byte 6 = 0x10, the "D" (0x44) would make mapper 65; the
    // result is mapper 1.
    if (HoldsToolText(b)) {
      // Emulators read such a header with byte 6's nibble alone.
      r.mapper = b[6] >> 4;
      r.vs_system = false;
    }
  }
  // Derived last, so these fields follow the RAM, region and VS values as corrected above.
  r.prg_bytes = static_cast<std::uint64_t>(r.prg_kb) * 1024;
  r.chr_bytes = static_cast<std::uint64_t>(r.chr_kb) * 1024;
  r.prg_ram_bytes = static_cast<std::uint64_t>(r.ram_kb) * 1024;
  r.console_type = r.vs_system ? 1 : 0;
  r.timing = r.ntsc ? 0 : 1;
}

// "PRG: 128KB (8x16KB)" for whole units, else "PRG: 24577 bytes".
std::string SizeLine(const char* what, std::uint64_t bytes, std::uint64_t unit_kb) {
  const std::uint64_t unit = unit_kb * 1024;
  // 24 KB of PRG is no multiple of 16 KB, so it is shown as 24576 bytes.
  if (bytes % unit != 0) return std::string(what) + ": " + std::to_string(bytes) + " bytes";
  const std::uint64_t kb = bytes / 1024;
  return std::string(what) + ": " + std::to_string(kb) + "KB (" + std::to_string(kb / unit_kb) +
         "x" + std::to_string(unit_kb) + "KB)";
}

std::string MapperLine(const NES_class& r) {
  return "Mapper: " + std::to_string(r.mapper) + " [" + std::string(ShortMapperNameOf(r.mapper)) +
         "]";
}

std::vector<std::string> Nes2InfoLines(const NES_class& r) {
  std::vector<std::string> lines;
  lines.push_back("HDR: " + r.sign);
  lines.emplace_back("Format: NES 2.0");
  if (r.console_type == 1) lines.emplace_back("VS Unisystem");
  if (r.console_type == 2) lines.emplace_back("PlayChoice-10");
  if (r.console_type == 3) {
    // Only a record filled by the decoder is sure to have all 16 raw bytes; one made in code may
    // not, and shows 0.
    const int extended = r.raw.size() == kHeaderSize ? r.raw[13] & 0x0F : 0;
    lines.push_back("Console: extended " + std::to_string(extended));
  }
  lines.push_back(MapperLine(r));
  if (r.submapper != 0) lines.push_back("Submapper: " + std::to_string(r.submapper));
  lines.push_back("Mirroring: " + r.mirroring);
  lines.push_back(SizeLine("PRG", r.prg_bytes, 16));
  lines.push_back(r.chr_bytes == 0 ? std::string("CHR: Static RAM") : SizeLine("CHR", r.chr_bytes, 8));
  const std::uint64_t ram = r.prg_ram_bytes + r.prg_nvram_bytes;
  if (ram != 0)
    lines.push_back("RAM: " + (ram % 1024 == 0 ? std::to_string(ram / 1024) + "KB"
                                               : std::to_string(ram) + " bytes"));
  lines.emplace_back(r.battery ? "Battery: YES" : "Battery: N/A");
  lines.emplace_back(r.trainer ? "Trainer: Installed" : "Trainer: N/A");
  lines.emplace_back(r.four_screen ? "4 Scr VRAM: YES" : "4 Scr VRAM: N/A");
  static constexpr const char* kRegions[] = {"Region: NTSC", "Region: PAL", "Region: Multiple",
                                             "Region: Dendy"};
  // The mask keeps the index inside the four names, whatever timing the record carries.
  lines.emplace_back(kRegions[r.timing & 3]);
  return lines;
}

}  // namespace

NES_class DecodeNesHeader(const HeaderBytes& bytes, std::uint64_t file_size) {
  NES_class record;
  DecodeCommon(bytes, record);
  if (IsNes2Header(bytes, file_size))
    DecodeNes2(bytes, record);
  else
    DecodeInes(bytes, record);
  return record;
}

void ReadNesHeader(const std::filesystem::path& path, NES_class& record) {
  ReadNesHeader(InFile(path), record);
}

// The record is assigned last, so an exception from the length check or the read leaves the
// caller's old one as it was.
void ReadNesHeader(const InFile& in, NES_class& record) {
  RequireLength(in.path(), in.Size(), kHeaderSize);
  HeaderBytes bytes{};
  in.ReadAt(0, bytes.data(), bytes.size());
  record = DecodeNesHeader(bytes, in.Size());
}

const char* FormatName(HeaderFormat format) {
  return format == HeaderFormat::Nes2 ? "NES 2.0" : "iNES";
}

std::string_view ShortMapperNameOf(std::int32_t mapper) {
  // NES 2.0 mapper numbers reach 4095 but the table has 256 rows, and ShortMapperName takes 0-255
  // only.
  if (mapper < 0 || mapper >= static_cast<std::int32_t>(MapperNames.size())) return "No Info";
  return ShortMapperName(mapper);
}

std::string_view MapperNameOf(std::int32_t mapper) {
  if (mapper < 0 || mapper >= static_cast<std::int32_t>(MapperNames.size())) return "No Info";
  return MapperNames[static_cast<std::size_t>(mapper)];
}

std::vector<std::string> InfoLines(const NES_class& r) {
  // The lines below use the KB fields, which suffice for iNES because its sizes are whole banks.
  if (r.IsNes2()) return Nes2InfoLines(r);
  std::vector<std::string> lines;
  lines.push_back("HDR: " + r.sign);
  if (r.vs_system) lines.emplace_back("VS Unisystem");
  lines.push_back(MapperLine(r));
  lines.push_back("Mirroring: " + r.mirroring);
  lines.push_back("PRG: " + std::to_string(r.prg_kb) + "KB (" + std::to_string(r.prg_kb / kPrgBankKb) +
                  "x16KB)");
  if (r.chr_kb == 0)
    lines.emplace_back("CHR: Static RAM");
  else
    lines.push_back("CHR: " + std::to_string(r.chr_kb) + "KB (" + std::to_string(r.chr_kb / kChrBankKb) +
                    "x8KB)");
  if (r.ram_kb > 0)
    lines.push_back("RAM: " + std::to_string(r.ram_kb) + "KB (" + std::to_string(r.ram_kb / kRamBankKb) +
                    "x8KB)");
  lines.emplace_back(r.battery ? "Battery: YES" : "Battery: N/A");
  lines.emplace_back(r.trainer ? "Trainer: Installed" : "Trainer: N/A");
  lines.emplace_back(r.four_screen ? "4 Scr VRAM: YES" : "4 Scr VRAM: N/A");
  lines.emplace_back(r.ntsc ? "Region: NTSC" : "Region: PAL");
  return lines;
}

// The last line ends in CR LF as well.
std::string InfoText(const NES_class& record) {
  std::string text;
  for (const auto& line : InfoLines(record)) text += line + "\r\n";
  return text;
}

RomLayout LayoutOf(const NES_class& record) {
  RomLayout layout;
  layout.prg_offset = kHeaderSize + (record.trainer ? kTrainerSize : 0);
  // Records made in code for iNES headers may carry the KB fields alone.
  const bool nes2 = record.IsNes2();
  // With 128 KB of PRG and no trainer, PRG starts at 16 and CHR at 16 + 131072 = 131088.
  layout.prg_size = nes2 ? record.prg_bytes : static_cast<std::uint64_t>(record.prg_kb) * 1024;
  layout.chr_offset = layout.prg_offset + layout.prg_size;
  layout.chr_size = nes2 ? record.chr_bytes : static_cast<std::uint64_t>(record.chr_kb) * 1024;
  return layout;
}

// The end of the CHR data, which is the smallest file that holds everything the header declares; 8
// KB of CHR after the PRG above makes 139280. Bytes beyond it are not counted.
std::uint64_t NeededFileSize(const NES_class& record) {
  const RomLayout layout = LayoutOf(record);
  return layout.chr_offset + layout.chr_size;
}

}  // namespace kestrel
