/*
 * Builds the 16-byte header a database entry implies and lists where a ROM's own header disagrees
 * with that entry. ImpliedHeader first settles the values the entry may leave open, falling back
 * on the ROM's header, then chooses between iNES and NES 2.0 and packs the bytes. CompareHeader
 * turns both sides into words and keeps the pairs that differ, so two values with the same word
 * count as equal. No state is kept between calls.
 */
#include "tools/database/implied_header.h"

namespace kestrel::db {
namespace {

// A ROM size as NES 2.0 states it: units in the LSB byte and the MSB nibble, or for
// sizes the units cannot state the exponent form 2^E x (2M + 1), the smallest one
// that holds the size.
void EncodeRomSize(std::uint64_t bytes, std::uint64_t unit, std::uint8_t& lsb,
                   std::uint8_t& msb) {
  // An MSB nibble of 0xF marks the exponent form, so plain unit counts must stop at 0xEFF. 512 KB
  // of PRG ROM is 32 units of 16 KB, giving lsb 0x20 and msb 0.
  if (bytes % unit == 0 && bytes / unit <= 0xEFF) {
    lsb = static_cast<std::uint8_t>((bytes / unit) & 0xFF);
    msb = static_cast<std::uint8_t>((bytes / unit) >> 8);
    return;
  }
  msb = 0x0F;
  std::uint64_t best = UINT64_MAX;
  for (unsigned exponent = 0; exponent < 61; ++exponent) {
    for (unsigned m = 0; m < 4; ++m) {
      // Stopping at exponent 60 keeps the largest product, 2^60 x 7, within 64 bits. 24 KB is not
      // whole 16 KB units but equals 2^13 x 3, so exponent 13 and m 1 give lsb 0x35.
      const std::uint64_t size = (std::uint64_t{1} << exponent) * (2 * m + 1);
      if (size >= bytes && size < best) {
        best = size;
        lsb = static_cast<std::uint8_t>(exponent << 2 | m);
      }
    }
  }
}

// NES 2.0 RAM sizes are 64 << shift bytes.
std::uint8_t RamShift(std::uint64_t bytes) {
  // Shift 0 is kept for no RAM, so 1 to 128 bytes take shift 1. 8192 bytes give 7, and sizes above
  // 2 MB stay at 15, the most a nibble holds.
  if (bytes == 0) return 0;
  std::uint8_t shift = 1;
  while (shift < 15 && (std::uint64_t{64} << shift) < bytes) ++shift;
  return shift;
}

// iNES states no CHR RAM size, so a ROM without CHR ROM is taken to have CHR RAM.
bool RomHasChrRam(const NES_class& rom) {
  return rom.IsNes2() ? rom.chr_ram_bytes + rom.chr_nvram_bytes > 0 : rom.chr_bytes == 0;
}

// Gives 0 without a ROM or when its raw header is not full length, so `i` need only be below
// kHeaderSize.
std::uint8_t OwnByte(const NES_class* own, std::size_t i) {
  return own && own->raw.size() == kHeaderSize ? static_cast<std::uint8_t>(own->raw[i]) : 0;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

// Values are settled before the format is chosen, because a submapper, timing or console type
// taken from the ROM can by itself force NES 2.0. The ROM's submapper is borrowed only when both
// mappers agree, since its number has meaning only within one mapper.
std::optional<HeaderBytes> ImpliedHeader(const DbCartridge& cart, const NES_class* own) {
  if (!cart.known || cart.mapper < 0) return std::nullopt;
  const std::int32_t mapper = cart.mapper;
  // The NES 2.0 database gives the submapper, 0 included.
  const std::int32_t submapper = cart.nes2 || cart.submapper != 0 ? cart.submapper
                                 : own && own->mapper == mapper ? own->submapper
                                                                : 0;
  const bool vertical = cart.mirroring == DbMirroring::Unknown
                            ? own && own->mirroring == "Vertical"
                            : cart.mirroring == DbMirroring::Vertical;
  // The trainer bit says what the file holds: the entry's only without a file.
  const bool trainer = own ? own->trainer : cart.nes2 && cart.trainer;
  // A negative value means the entry does not give the field.
  const std::int32_t timing = cart.timing >= 0 ? cart.timing : own ? own->timing : 0;
  const std::int32_t console = cart.console_type >= 0 ? cart.console_type : own ? own->console_type : 0;
  const std::uint64_t prg_ram = cart.gives_prg_ram ? cart.prg_ram_bytes : own ? own->prg_ram_bytes : 0;
  const std::uint64_t prg_nvram =
      cart.gives_prg_ram ? cart.prg_nvram_bytes : own ? own->prg_nvram_bytes : 0;

  // The other bytes start at 0, so the iNES path sets only those it uses.
  HeaderBytes b{'N', 'E', 'S', 0x1A};
  // Mapper 4 with a battery and vertical mirroring gives 0x43.
  b[6] = static_cast<std::uint8_t>((mapper & 0x0F) << 4 | (cart.four_screen ? 0x08 : 0) |
                                   (trainer ? 0x04 : 0) | (cart.battery ? 0x02 : 0) |
                                   (vertical ? 0x01 : 0));
  // A single value iNES cannot hold, such as mapper 256 or 40 KB of PRG ROM, moves the whole
  // header to NES 2.0. PRG RAM sizes are not tested, so they never force it.
  const bool ines = !cart.nes2 && mapper <= 255 && submapper == 0 && cart.prg_bytes % 16384 == 0 &&
                    cart.prg_bytes / 16384 <= 255 && cart.chr_bytes % 8192 == 0 &&
                    cart.chr_bytes / 8192 <= 255 && (timing == 0 || timing == 1) &&
                    (console == 0 || console == 1) &&
                    !(cart.chr_bytes > 0 && cart.chr_ram_bytes > 0);
  if (ines) {
    b[4] = static_cast<std::uint8_t>(cart.prg_bytes / 16384);
    b[5] = static_cast<std::uint8_t>(cart.chr_bytes / 8192);
    b[7] = static_cast<std::uint8_t>((mapper & 0xF0) | (console == 1 ? 0x01 : 0));
    b[9] = timing == 1 ? 0x01 : 0x00;
    return b;
  }
  std::uint8_t prg_msb = 0, chr_msb = 0;
  EncodeRomSize(cart.prg_bytes, 16384, b[4], prg_msb);
  EncodeRomSize(cart.chr_bytes, 8192, b[5], chr_msb);
  b[7] = static_cast<std::uint8_t>((mapper & 0xF0) | 0x08 | (console & 0x03));
  // The mapper is split over three bytes: 260 (0x104) puts 4 in the high nibble of byte 6, 0 in
  // that of byte 7 and 1 in the low nibble here.
  b[8] = static_cast<std::uint8_t>((submapper & 0x0F) << 4 | ((mapper >> 8) & 0x0F));
  b[9] = static_cast<std::uint8_t>(chr_msb << 4 | prg_msb);
  b[10] = static_cast<std::uint8_t>(RamShift(prg_nvram) << 4 | RamShift(prg_ram));
  b[11] = static_cast<std::uint8_t>(RamShift(cart.chr_nvram_bytes) << 4 | RamShift(cart.chr_ram_bytes));
  b[12] = static_cast<std::uint8_t>(timing & 0x03);
  if (cart.nes2) {
    // The console type decides how byte 13 is read: two nibbles for a VS System, one type number
    // for an extended console.
    b[13] = static_cast<std::uint8_t>(console == 1   ? (cart.vs_hardware & 0x0F) << 4 | (cart.vs_ppu & 0x0F)
                                      : console == 3 ? cart.extended_console & 0x0F
                                                     : 0);
    b[14] = static_cast<std::uint8_t>(cart.misc_roms & 0x03);
    b[15] = static_cast<std::uint8_t>(cart.expansion & 0x3F);
    return b;
  }
  // The VS hardware, extended console, misc ROMs and expansion device of an NES 2.0
  // ROM: no database states them.
  const bool own_nes2 = own && own->IsNes2();
  // Copied only when the console types agree, as the byte would otherwise be read with another
  // meaning.
  b[13] = own_nes2 && own->console_type == console ? OwnByte(own, 13) : 0;
  b[14] = own_nes2 ? OwnByte(own, 14) : 0;
  b[15] = own_nes2 ? OwnByte(own, 15) : 0;
  return b;
}

std::vector<HeaderDifference> CompareHeader(const DbCartridge& cart, const NES_class& rom) {
  std::vector<HeaderDifference> out;
  if (!cart.known) return out;
  const auto differ = [&](const char* field, const std::string& from, const std::string& to) {
    if (from != to) out.push_back({field, from, to});
  };
  if (cart.mapper >= 0) differ("mapper", std::to_string(rom.mapper), std::to_string(cart.mapper));
  if (cart.nes2) differ("submapper", std::to_string(rom.submapper), std::to_string(cart.submapper));
  differ("prg", SizeWord(rom.prg_bytes), SizeWord(cart.prg_bytes));
  differ("chr", SizeWord(rom.chr_bytes), SizeWord(cart.chr_bytes));
  // Only the presence of CHR RAM is compared, not its size.
  differ("chr-ram", YesNo(RomHasChrRam(rom)), YesNo(cart.HasChrRam()));
  if (cart.mirroring != DbMirroring::Unknown)
    differ("mirroring", rom.mirroring == "Vertical" ? "vertical" : "horizontal",
           cart.mirroring == DbMirroring::Vertical ? "vertical" : "horizontal");
  differ("four-screen", YesNo(rom.four_screen), YesNo(cart.four_screen));
  differ("battery", YesNo(rom.battery), YesNo(cart.battery));
  if (cart.timing >= 0) differ("timing", TimingWord(rom.timing), TimingWord(cart.timing));
  if (cart.console_type >= 0)
    differ("console", ConsoleWord(rom.console_type), ConsoleWord(cart.console_type));
  return out;
}

std::string DifferenceText(const HeaderDifference& d) {
  return d.field + " " + d.from + " -> " + d.to;
}

std::string DifferencesText(const std::vector<HeaderDifference>& differences) {
  std::string text;
  for (const auto& d : differences) text += (text.empty() ? "" : ", ") + DifferenceText(d);
  return text;
}

std::string SizeWord(std::uint64_t bytes) {
  // Nothing is rounded (1536 gives "1536b", 0 gives "0k"), so different sizes never share a word
  // and CompareHeader can compare the text.
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + "k" : std::to_string(bytes) + "b";
}

const char* TimingWord(std::int32_t timing) {
  switch (timing) {
    case 1: return "pal";
    case 2: return "multi";
    case 3: return "dendy";
    default: return "ntsc";
  }
}

const char* ConsoleWord(std::int32_t console_type) {
  switch (console_type) {
    case 1: return "vs";
    case 2: return "playchoice-10";
    case 3: return "extended";
    default: return "nes";
  }
}

}  // namespace kestrel::db
