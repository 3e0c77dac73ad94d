// The header an entry implies, on a table of entries of each format.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/ines.h"
#include "core/text.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/implied_header.h"

namespace kestrel {
namespace {
using test::Bytes;
using test::MakeHeader;

// Data for the entries' keys, as small as one 16 KB PRG bank. These tests never look a ROM up, so
// it need not fit the sizes that the board elements state.
const Bytes kKey = test::PrgChrOf(test::RomBytes(MakeHeader(1, 0)));

// Parses a file with a single game and returns its cartridge. If the parser dropped the entry, the
// expectation prints its reason and an empty cartridge is returned, so the test fails with a
// message instead of reading past the end of the list.
db::DbCartridge Nst(const std::string& attrs, const std::string& board_attrs,
                    const std::string& board, const std::string& element = "cartridge") {
  const auto d = db::Database::Parse(
      "NstDatabase.xml", test::NstXml(test::NstGame(kKey, attrs, board_attrs, board, element)));
  EXPECT_EQ(d.entries().size(), 1u) << (d.ignored().empty() ? "" : d.ignored()[0].reason);
  return d.entries().empty() ? db::DbCartridge{} : d.entries()[0].cart;
}

// The same for an nes.hsi entry, whose string gives mapper, flags, PRG in 16 KB units and CHR in 8
// KB units.
db::DbCartridge Hsi(const std::string& extrainfo) {
  const auto d = db::Database::Parse("nes.hsi", test::HsiXml(test::HsiHash(kKey, "x", "", extrainfo)));
  EXPECT_EQ(d.entries().size(), 1u);
  return d.entries().empty() ? db::DbCartridge{} : d.entries()[0].cart;
}

// Gives 32 hex digits without spaces, two for each header byte, or "none" where no header is
// implied. That lets one string column in the table cover both outcomes.
std::string Hex(const std::optional<db::HeaderBytes>& bytes) {
  if (!bytes) return "none";
  std::string text = BytesToHex(std::string(bytes->begin(), bytes->end()));
  std::erase(text, ' ');
  return text;
}

// Decodes a header as a ROM's own. The size passed is 1 GiB, far above the largest cartridge here
// (4096 KB), so no header in these tests states more than that.
NES_class Own(test::Header h) {
  return DecodeNesHeader(h, std::uint64_t{1} << 30);
}

// One board element on a line of its own, so that calls can be joined with +. Further attributes
// go in `extra`, which ends in a space to match the form without any.
std::string Kb(const char* tag, const char* size, const char* extra = "") {
  return std::string("<") + tag + " size=\"" + size + "\" " + extra + "/>\n";
}

TEST(ImpliedHeader, TableOfEntries) {
  // Trainer in byte 6, VS in byte 7 and PAL in byte 9: three things an nes.hsi entry cannot
  // overrule, so they have to come through from the ROM.
  test::Header pal_vs_trainer = MakeHeader(8, 16, 0x04, 0x01);
  pal_vs_trainer[9] = 0x01;
  test::Header nes2 = MakeHeader(16, 16, 0x40, 0x08);
  nes2[8] = 0x10;   // submapper 1
  nes2[10] = 0x07;  // 8 KB PRG RAM
  nes2[15] = 0x05;  // an expansion device
  // The two differ in the mirroring bit alone. An entry without a pad must give back whichever the
  // ROM had.
  const NES_class vertical = Own(MakeHeader(2, 4, 0x01));
  const NES_class horizontal = Own(MakeHeader(2, 4, 0x00));
  const NES_class mapper5 = Own(MakeHeader(2, 0, 0x50));
  const NES_class own_pal_vs_trainer = Own(pal_vs_trainer);
  const NES_class own_nes2 = Own(nes2);
  // The last nes.hsi case depends on this header being taken for NES 2.0. Read as iNES, it would
  // have no submapper or device to keep.
  ASSERT_TRUE(own_nes2.IsNes2());

  const std::string ntsc = "system=\"NES-NTSC\" dump=\"ok\"";
  const struct {
    const char* name;
    db::DbCartridge cart;
    // The header the ROM has now, or null when there is none. It fills in what the entry leaves
    // open, and with null those fields take defaults such as horizontal mirroring.
    const NES_class* own;
    // Bytes 4 and 5 are the sizes. In the 4096k case 256 units do not fit one byte, so byte 4 is
    // 00 and the low nibble of byte 9 is 1. A 4k CHR is less than one 8 KB unit: byte 9 has F in
    // its high nibble and byte 5 is 30, an exponent of 12, or 4096 bytes. RAM is 64 << n, so 9k
    // rounds up to 16k (n = 8) and 1k is n = 4, giving 84 in byte 10.
    const char* header;
  } cases[] = {
      {"TLROM, PAL", Nst("system=\"NES-PAL\"", "type=\"NES-TLROM\" mapper=\"4\"",
                         Kb("prg", "256k") + Kb("chr", "128k")),
       nullptr, "4E45531A101040000001000000000000"},
      {"pad h=1 is vertical, vram is CHR RAM",
       Nst(ntsc, "mapper=\"2\"", Kb("prg", "128k") + Kb("vram", "8k") + "<pad h=\"1\" v=\"0\" />\n"),
       nullptr, "4E45531A080021000000000000000000"},
      {"pad v=1 is horizontal, wram battery",
       Nst(ntsc, "mapper=\"1\"", Kb("prg", "256k") + Kb("vram", "8k") +
                                     Kb("wram", "8k", "battery=\"1\" ") + "<pad h=\"0\" v=\"1\" />\n"),
       nullptr, "4E45531A100012000000000000000000"},
      {"chip battery", Nst("system=\"Famicom\"", "mapper=\"19\"",
                           Kb("prg", "128k") + Kb("chr", "128k") + "<chip type=\"163\" battery=\"1\" />\n"),
       nullptr, "4E45531A081032100000000000000000"},
      {"VS-Unisystem: four-screen and VS",
       Nst("system=\"VS-Unisystem\"", "mapper=\"99\"", Kb("prg", "32k") + Kb("chr", "16k") + Kb("vram", "4k"),
           "arcade"),
       nullptr, "4E45531A020238610000000000000000"},
      {"NES-TVROM: four-screen", Nst(ntsc, "type=\"NES-TVROM\" mapper=\"4\"",
                                     Kb("prg", "64k") + Kb("chr", "64k") + Kb("vram", "4k")),
       nullptr, "4E45531A040848000000000000000000"},
      {"NES-DRROM: four-screen", Nst(ntsc, "type=\"NES-DRROM\" mapper=\"206\"",
                                     Kb("prg", "128k") + Kb("chr", "64k") + Kb("vram", "2k")),
       nullptr, "4E45531A0808E8C00000000000000000"},
      {"TENGEN-800004: four-screen", Nst(ntsc, "type=\"TENGEN-800004\" mapper=\"206\"",
                                         Kb("prg", "64k") + Kb("chr", "32k") + Kb("vram", "2k")),
       nullptr, "4E45531A0404E8C00000000000000000"},
      {"NES-TR1ROM: four-screen", Nst(ntsc, "type=\"NES-TR1ROM\" mapper=\"4\"",
                                      Kb("prg", "128k") + Kb("chr", "64k") + Kb("vram", "2k")),
       nullptr, "4E45531A080848000000000000000000"},
      {"Dendy: NES 2.0, timing 3", Nst("system=\"Dendy\"", "mapper=\"4\"", Kb("prg", "256k") + Kb("chr", "256k")),
       nullptr, "4E45531A102040080000000003000000"},
      {"Playchoice-10: NES 2.0, console type 2",
       Nst("system=\"Playchoice-10\"", "mapper=\"1\"", Kb("prg", "128k") + Kb("chr", "128k"), "arcade"),
       nullptr, "4E45531A0810100A0000000000000000"},
      {"TQROM: CHR ROM and CHR RAM, NES 2.0",
       Nst(ntsc, "type=\"NES-TQROM\" mapper=\"119\"", Kb("prg", "128k") + Kb("chr", "64k") + Kb("vram", "8k")),
       nullptr, "4E45531A080870780000000700000000"},
      {"mapper 74: CHR ROM and 2 KB CHR RAM",
       Nst("system=\"Famicom\"", "mapper=\"74\"", Kb("prg", "512k") + Kb("chr", "128k") + Kb("vram", "2k")),
       nullptr, "4E45531A2010A0480000000500000000"},
      {"mapper 258: NES 2.0", Nst(ntsc, "mapper=\"258\"", Kb("prg", "128k") + Kb("chr", "128k")), nullptr,
       "4E45531A081020080100000000000000"},
      {"NES 2.0 RAM sizes rounded up",
       Nst("system=\"Dendy\"", "mapper=\"1\"", Kb("prg", "128k") + Kb("vram", "8k") +
                                                   Kb("wram", "9k", "battery=\"1\" ") + Kb("wram", "1k")),
       nullptr, "4E45531A080012080000840703000000"},
      {"CHR of 4k: NES 2.0 exponent form", Nst(ntsc, "mapper=\"0\"", Kb("prg", "16k") + Kb("chr", "4k")),
       nullptr, "4E45531A0130000800F0000000000000"},
      {"PRG of 4096k: NES 2.0 MSB nibble", Nst(ntsc, "mapper=\"4\"", Kb("prg", "4096k") + Kb("vram", "8k")),
       nullptr, "4E45531A000040080001000700000000"},
      {"no CHR ROM, no vram: 8 KB CHR RAM", Nst(ntsc, "mapper=\"2\"", Kb("prg", "128k")), nullptr,
       "4E45531A080020000000000000000000"},
      {"no pad: the ROM's vertical bit kept", Nst(ntsc, "mapper=\"3\"", Kb("prg", "32k") + Kb("chr", "32k")),
       &vertical, "4E45531A020431000000000000000000"},
      {"no pad: the ROM's horizontal kept", Nst(ntsc, "mapper=\"3\"", Kb("prg", "32k") + Kb("chr", "32k")),
       &horizontal, "4E45531A020430000000000000000000"},
      // The ROM's own mapper is no more than a guess: the header it is in may be wrong.
      {"no mapper: none, whatever the ROM's", Nst(ntsc, "type=\"UNL-EDU2000\"", Kb("prg", "32k") + Kb("vram", "8k")),
       &mapper5, "none"},
      {"no mapper and no ROM: none", Nst(ntsc, "type=\"UNL-EDU2000\"", Kb("prg", "32k")), nullptr, "none"},
      {"nes.hsi mapper 289: NES 2.0", Hsi("289 0 128 0"), nullptr, "4E45531A800010280100000700000000"},
      {"nes.hsi FLAGS: bits 0, 1, 3 only; the trainer is the ROM's", Hsi("4 247 16 16"), nullptr,
       "4E45531A101043000000000000000000"},
      {"nes.hsi FLAGS bit 3: four-screen", Hsi("4 8 16 16"), nullptr, "4E45531A101048000000000000000000"},
      {"nes.hsi keeps the ROM's timing, VS and trainer", Hsi("4 1 16 16"), &own_pal_vs_trainer,
       "4E45531A101045010001000000000000"},
      {"an NES 2.0 ROM keeps its submapper, PRG RAM and device", Hsi("4 0 16 16"), &own_nes2,
       "4E45531A101040081000070000000005"},
      {"Logiqx: none", db::DbCartridge{}, &vertical, "none"},
  };
  for (const auto& c : cases) {
    const auto header = db::ImpliedHeader(c.cart, c.own);
    EXPECT_EQ(Hex(header), c.header) << c.name;
    // The rows that expect "none" have no header to decode, so the check below does not apply to
    // them.
    if (!header) continue;
    // Written into a ROM, the header agrees with the entry.
    const NES_class written = DecodeNesHeader(*header, std::uint64_t{1} << 30);
    // The round trip ties the two functions together. If ImpliedHeader wrote a field in a way
    // CompareHeader reads differently, a file would still be reported as differing after its
    // header was written.
    EXPECT_EQ(db::DifferencesText(db::CompareHeader(c.cart, written)), "") << c.name;
  }
}

TEST(ImpliedHeader, DifferencesInOrderAndWords) {
  const db::DbCartridge cart =
      Nst("system=\"NES-PAL\"", "mapper=\"2\"",
          Kb("prg", "256k") + Kb("vram", "8k") + Kb("wram", "8k", "battery=\"1\" ") +
              "<pad h=\"1\" v=\"0\" />\n");
  // The mapper is spread over two bytes: 1 from the high nibble of 0x18 and 1 from that of 0x11
  // make 0x11, or 17. The low nibbles set four-screen and VS.
  test::Header h = MakeHeader(8, 1, 0x18, 0x11);  // mapper 17, four-screen, VS
  const NES_class rom = Own(h);
  // This header differs in every field that is compared, so the one string fixes both the order
  // and the wording. Other tests match parts of the same text.
  EXPECT_EQ(db::DifferencesText(db::CompareHeader(cart, rom)),
            "mapper 17 -> 2, prg 128k -> 256k, chr 8k -> 0k, chr-ram no -> yes, "
            "mirroring horizontal -> vertical, four-screen yes -> no, battery no -> yes, "
            "timing ntsc -> pal, console vs -> nes");
  // The trainer and PRG RAM are never compared; nes.hsi gives no timing and no VS.
  const db::DbCartridge hsi = Hsi("2 0 8 1");
  // 0x24 is mapper 2 with the trainer bit, and 0x01 marks VS. Neither bit is something the nes.hsi
  // entry can contradict, so the list is empty.
  const NES_class with_trainer = Own(MakeHeader(8, 1, 0x24, 0x01));
  EXPECT_EQ(db::DifferencesText(db::CompareHeader(hsi, with_trainer)), "");
}

TEST(ImpliedHeader, ChrRomAndChrRamTogether) {
  // The iNES header of such a board cannot state its CHR RAM.
  const db::DbCartridge tqrom = Nst("system=\"NES-NTSC\"", "type=\"NES-TQROM\" mapper=\"119\"",
                                    Kb("prg", "128k") + Kb("chr", "64k") + Kb("vram", "8k"));
  // Both sizes are kept, since this board has 64 KB of CHR ROM beside 8 KB of RAM. Treating RAM as
  // the mere absence of ROM would lose the second one.
  EXPECT_EQ(tqrom.chr_bytes, 65536u);
  EXPECT_EQ(tqrom.chr_ram_bytes, 8192u);
  // 0x70 in both bytes gives mapper 0x77, or 119, so everything an iNES header can say is right.
  // The difference that remains can only be settled by an NES 2.0 header.
  EXPECT_EQ(db::DifferencesText(db::CompareHeader(tqrom, Own(MakeHeader(8, 8, 0x70, 0x70)))),
            "chr-ram no -> yes");
  // A four-screen board's vram holds the nametables, not CHR.
  const db::DbCartridge tvrom = Nst("system=\"NES-NTSC\"", "type=\"NES-TVROM\" mapper=\"4\"",
                                    Kb("prg", "64k") + Kb("chr", "64k") + Kb("vram", "4k"));
  // The 4k of vram must not be counted here. As CHR RAM it would make every such ROM differ and
  // force its header into NES 2.0.
  EXPECT_EQ(tvrom.chr_ram_bytes, 0u);
  EXPECT_TRUE(tvrom.four_screen);
}

TEST(ImpliedHeader, TheConsoleTypeIsOneField) {
  const std::string board = Kb("prg", "128k") + Kb("chr", "128k");
  const db::DbCartridge pc10 = Nst("system=\"Playchoice-10\"", "mapper=\"1\"", board, "arcade");
  const db::DbCartridge vs = Nst("system=\"VS-Unisystem\"", "mapper=\"1\"", board, "arcade");
  const db::DbCartridge nes = Nst("system=\"NES-NTSC\"", "mapper=\"1\"", board);
  const auto with = [](std::uint8_t byte6, std::uint8_t byte7) {
    return Own(MakeHeader(8, 16, byte6, byte7));
  };
  // The VS rows use 0x18 and not 0x10 because a VS entry counts as four-screen even without a vram
  // element. With that bit clear, a second difference would join the console. 0x0A and 0x0B are
  // the NES 2.0 mark 0x08 plus console types 2 and 3.
  const struct {
    const char* name;
    const db::DbCartridge& cart;
    NES_class rom;
    const char* differences;
  } cases[] = {
      {"PlayChoice-10 entry, NES ROM", pc10, with(0x10, 0x00), "console nes -> playchoice-10"},
      // iNES has no PlayChoice-10: byte 7 bit 1 only makes the header dirty.
      {"PlayChoice-10 entry, iNES byte 7 bit 1", pc10, with(0x10, 0x02), "console nes -> playchoice-10"},
      {"PlayChoice-10 entry, VS ROM", pc10, with(0x10, 0x01), "console vs -> playchoice-10"},
      {"PlayChoice-10 entry, NES 2.0 console type 2", pc10, with(0x10, 0x0A), ""},
      {"VS entry, NES ROM", vs, with(0x18, 0x00), "console nes -> vs"},
      {"VS entry, NES 2.0 extended console", vs, with(0x18, 0x0B), "console extended -> vs"},
      {"NES entry, NES 2.0 console type 2", nes, with(0x10, 0x0A), "console playchoice-10 -> nes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(db::DifferencesText(db::CompareHeader(c.cart, c.rom)), c.differences) << c.name;
  // The repair of the dirty iNES header: NES 2.0, console type 2.
  const NES_class dirty = with(0x10, 0x02);
  // Makes sure the starting point really is the damaged case; a clean header would give the same
  // result below and hide the loss of it.
  ASSERT_TRUE(dirty.dirty);
  // 0x0A in byte 7 is the NES 2.0 mark with console type 2. The other fields stay at mapper 1, 8
  // units of PRG and 16 of CHR.
  EXPECT_EQ(Hex(db::ImpliedHeader(pc10, &dirty)), "4E45531A0810100A0000000000000000");
}

}  // namespace
}  // namespace kestrel
