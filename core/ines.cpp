#include "core/ines.h"

#include "core/io_error.h"

#include "core/file_io.h"
#include "core/iNes_Mapp.h"

namespace kestrel {
namespace {

// A zero byte shows as "." so the signature stays printable.
char SignChar(std::uint8_t b) { return b == 0 ? '.' : static_cast<char>(b); }

std::uint8_t ReadByte(const InFile& in) {
  std::uint8_t b = 0;
  in.ReadExact(&b, 1);
  return b;
}

}  // namespace

void ReadNesHeader(const std::filesystem::path& path, NES_class& record) {
  const InFile in(path);
  RequireLength(path, in.Size(), kHeaderSize);
  record = NES_class{};
  for (int i = 0; i < 4; ++i) record.sign += SignChar(ReadByte(in));
  record.raw = record.sign;

  const std::uint8_t b4 = ReadByte(in);
  record.raw += static_cast<char>(b4);
  record.prg_kb = b4 * 16;

  const std::uint8_t b5 = ReadByte(in);
  record.raw += static_cast<char>(b5);
  record.chr_kb = b5 * 8;

  const std::uint8_t b6 = ReadByte(in);
  record.raw += static_cast<char>(b6);
  record.mirroring = (b6 & 0x01) ? "Vertical" : "Horizontal";
  record.battery = (b6 & 0x02) != 0;
  record.trainer = (b6 & 0x04) != 0;
  record.four_screen = (b6 & 0x08) != 0;
  record.mapper = b6 >> 4;

  const std::uint8_t b7 = ReadByte(in);
  record.raw += static_cast<char>(b7);
  record.vs_system = (b7 & 0x01) != 0;
  if (b7 & 0x0E) record.dirty = true;
  record.mapper |= b7 & 0xF0;

  const std::uint8_t b8 = ReadByte(in);
  record.raw += static_cast<char>(b8);
  record.ram_kb = b8 * 8;

  const std::uint8_t b9 = ReadByte(in);
  record.raw += static_cast<char>(b9);
  record.ntsc = (b9 & 0x01) == 0;
  if (b9 & 0xFE) record.dirty = true;

  for (int i = 10; i < 16; ++i) {
    const std::uint8_t b = ReadByte(in);
    record.raw += static_cast<char>(b);
    if (b != 0) record.dirty = true;
  }

  if (record.dirty) {
    // Bytes 7-15 hold some other tool's text: show it, and trust neither RAM nor region.
    in.Seek(7);
    record.sign += ' ';
    for (int i = 7; i < 16; ++i) record.sign += SignChar(ReadByte(in));
    record.ram_kb = 0;
    record.ntsc = true;
  }
}

std::vector<std::string> InfoLines(const NES_class& r) {
  std::vector<std::string> lines;
  lines.push_back("HDR: " + r.sign);
  if (r.vs_system) lines.emplace_back("VS Unisystem");
  lines.push_back("Mapper: " + std::to_string(r.mapper) + " [" +
                  std::string(ShortMapperName(r.mapper)) + "]");
  lines.push_back("Mirroring: " + r.mirroring);
  lines.push_back("PRG: " + std::to_string(r.prg_kb) + "KB (" + std::to_string(r.prg_kb / 16) +
                  "x16KB)");
  if (r.chr_kb == 0)
    lines.emplace_back("CHR: Static RAM");
  else
    lines.push_back("CHR: " + std::to_string(r.chr_kb) + "KB (" + std::to_string(r.chr_kb / 8) +
                    "x8KB)");
  if (r.ram_kb > 0)
    lines.push_back("RAM: " + std::to_string(r.ram_kb) + "KB (" + std::to_string(r.ram_kb / 8) +
                    "x8KB)");
  lines.emplace_back(r.battery ? "Battery: YES" : "Battery: N/A");
  lines.emplace_back(r.trainer ? "Trainer: Installed" : "Trainer: N/A");
  lines.emplace_back(r.four_screen ? "4 Scr VRAM: YES" : "4 Scr VRAM: N/A");
  lines.emplace_back(r.ntsc ? "Region: NTSC" : "Region: PAL");
  return lines;
}

std::string InfoText(const NES_class& record) {
  std::string text;
  for (const auto& line : InfoLines(record)) text += line + "\r\n";
  return text;
}

RomLayout LayoutOf(const NES_class& record) {
  RomLayout layout;
  layout.prg_offset = kHeaderSize + (record.trainer ? kTrainerSize : 0);
  layout.prg_size = static_cast<std::uint64_t>(record.prg_kb) * 1024;
  layout.chr_offset = layout.prg_offset + layout.prg_size;
  layout.chr_size = static_cast<std::uint64_t>(record.chr_kb) * 1024;
  return layout;
}

}  // namespace kestrel
