// nes20db.xml, the NES 2.0 header database: per <game> the hashes of its data after the
// header (<rom>), of its PRG and CHR ROM on their own, and every field of its header.

#include <pugixml.hpp>

#include "core/text.h"
#include "tools/database/db_reader.h"

namespace kestrel::db::reader {
namespace {

constexpr std::uint64_t kMaxRomBytes = 1ull << 32;
constexpr std::uint64_t kMaxRamBytes = 64ull << 15;  // the largest NES 2.0 states

// Why a game cannot be used; thrown inside this file only.
struct Bad {
  std::string why;
};

std::string_view Attr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// A number attribute: `fallback` when it is not there, Bad when it is no number up to
// `max`.
std::uint64_t Number(const pugi::xml_node& node, const char* element, const char* name,
                     std::uint64_t max, std::uint64_t fallback) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return fallback;
  std::uint64_t value = 0;
  if (!ParseNumber(a.value(), max, value))
    throw Bad{std::string(element) + " " + name + " " + Quoted(a.value()) + " is not 0-" +
              std::to_string(max)};
  return value;
}

// The size of a ROM element: there, a number, not 0, at most 4 GB.
std::uint64_t RomSize(const pugi::xml_node& node, const char* element) {
  const pugi::xml_attribute a = node.attribute("size");
  if (!a) throw Bad{std::string(element) + " has no size"};
  std::uint64_t value = 0;
  if (!ParseNumber(a.value(), kMaxRomBytes, value))
    throw Bad{std::string(element) + " size " + Quoted(a.value()) + " is not a number of bytes"};
  if (value == 0) throw Bad{std::string(element) + " size 0"};
  return value;
}

// The hashes of a <prgrom> or <chrrom>: none is fine (the entry is then found by its
// <rom> alone), a malformed one is not.
DbPartHash Part(const pugi::xml_node& node, const char* element) {
  DbPartHash part;
  part.size = RomSize(node, element);
  const std::string_view crc = Attr(node, "crc32"), sha1 = Attr(node, "sha1");
  if (crc.empty() && sha1.empty()) return part;
  std::string why;
  if (!ReadHashes(crc, sha1, "crc32", part.has_crc, part.crc, part.has_sha1, part.sha1, why))
    throw Bad{std::string(element) + " " + why};
  return part;
}

// The game's file name from its comment: a Windows path, "Games\Licensed\Title.nes";
// the last part without ".nes".
std::string TitleFromComment(const pugi::xml_node& game) {
  pugi::xml_node comment;
  for (pugi::xml_node child = game.first_child(); child && !comment; child = child.next_sibling())
    if (child.type() == pugi::node_comment) comment = child;
  if (!comment && game.previous_sibling().type() == pugi::node_comment) comment = game.previous_sibling();
  if (!comment) throw Bad{"no comment with the game's file name"};
  std::string_view text = comment.value();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r'))
    text.remove_suffix(1);
  const auto slash = text.rfind('\\');
  std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
  if (!EndsWithIgnoringCase(name, ".nes") || name.size() == 4 || HasControlCharacter(name))
    throw Bad{"the comment " + Quoted(text) + " is not the path of a .nes file"};
  name.remove_suffix(4);
  return std::string(name);
}

void ReadGame(const pugi::xml_node& game, DbEntry& e, DbCutEntry& cut, bool& has_cut) {
  e.title = TitleFromComment(game);
  const pugi::xml_node rom = game.child("rom");
  if (!rom) throw Bad{"no <rom>"};
  std::string why;
  if (!ReadHashes(Attr(rom, "crc32"), Attr(rom, "sha1"), "crc32", e.has_crc, e.crc, e.has_sha1,
                  e.sha1, why))
    throw Bad{"rom " + why};
  e.has_size = true;
  e.size = RomSize(rom, "rom");

  DbCartridge& c = e.cart;
  c.known = true;
  c.nes2 = true;
  const pugi::xml_node prg = game.child("prgrom");
  if (!prg) throw Bad{"no <prgrom>"};
  cut.prg = Part(prg, "prgrom");
  c.prg_bytes = cut.prg.size;
  if (const pugi::xml_node chr = game.child("chrrom")) {
    cut.chr = Part(chr, "chrrom");
    c.chr_bytes = cut.chr.size;
  }
  // Found by PRG and CHR where both have a CRC32 to index by.
  has_cut = cut.prg.has_crc && (c.chr_bytes == 0 || cut.chr.has_crc);
  std::uint64_t parts = cut.prg.size + cut.chr.size;
  if (const pugi::xml_node misc = game.child("miscrom")) {
    parts += RomSize(misc, "miscrom");
    c.misc_roms = static_cast<std::int32_t>(Number(misc, "miscrom", "number", 3, 1));
  }
  if (const pugi::xml_node trainer = game.child("trainer")) {
    parts += RomSize(trainer, "trainer");
    c.trainer = true;
  }
  // <rom> is all the data after the header. Parts that add up to more or less contradict
  // it, and the header they imply would not describe the file the hash finds: which
  // number is wrong cannot be told, so the game is left out.
  if (parts != e.size)
    throw Bad{"rom size " + std::to_string(e.size) + " is not prgrom + chrrom + trainer + miscrom (" +
              std::to_string(parts) + ")"};
  c.gives_prg_ram = true;
  c.prg_ram_bytes = Number(game.child("prgram"), "prgram", "size", kMaxRamBytes, 0);
  c.prg_nvram_bytes = Number(game.child("prgnvram"), "prgnvram", "size", kMaxRamBytes, 0);
  c.chr_ram_bytes = Number(game.child("chrram"), "chrram", "size", kMaxRamBytes, 0);
  c.chr_nvram_bytes = Number(game.child("chrnvram"), "chrnvram", "size", kMaxRamBytes, 0);

  const pugi::xml_node pcb = game.child("pcb");
  if (!pcb) throw Bad{"no <pcb>"};
  if (!pcb.attribute("mapper")) throw Bad{"pcb has no mapper"};
  c.mapper = static_cast<std::int32_t>(Number(pcb, "pcb", "mapper", 4095, 0));
  c.submapper = static_cast<std::int32_t>(Number(pcb, "pcb", "submapper", 15, 0));
  c.battery = Number(pcb, "pcb", "battery", 1, 0) == 1;
  const std::string_view mirroring = Attr(pcb, "mirroring");
  if (mirroring == "H") c.mirroring = DbMirroring::Horizontal;
  else if (mirroring == "V") c.mirroring = DbMirroring::Vertical;
  else if (mirroring == "4") c.four_screen = true;
  // Any other word (mapper-controlled and the like) fixes no bit: the file's stays.

  // Without <console> the console and timing stay the file's own.
  if (const pugi::xml_node console = game.child("console")) {
    const std::uint64_t type = Number(console, "console", "type", 15, 0);
    c.console_type = static_cast<std::int32_t>(type < 3 ? type : 3);
    c.extended_console = type < 3 ? 0 : static_cast<std::int32_t>(type);
    c.timing = static_cast<std::int32_t>(Number(console, "console", "region", 3, 0));
  }
  const pugi::xml_node vs = game.child("vs");
  c.vs_hardware = static_cast<std::int32_t>(Number(vs, "vs", "hardware", 15, 0));
  c.vs_ppu = static_cast<std::int32_t>(Number(vs, "vs", "ppu", 15, 0));
  c.expansion = static_cast<std::int32_t>(Number(game.child("expansion"), "expansion", "type", 63, 0));
}

}  // namespace

void ReadNes20Db(const pugi::xml_node& root, const LineCounter& lines, ReadOut& out) {
  std::uint32_t number = 0;
  for (pugi::xml_node game = root.first_child(); game; game = game.next_sibling()) {
    if (game.type() != pugi::node_element || std::string_view(game.name()) != "game") continue;
    DbEntry e;
    DbCutEntry cut;
    bool has_cut = false;
    e.game = number++;
    try {
      ReadGame(game, e, cut, has_cut);
    } catch (const Bad& bad) {
      out.ignored.push_back({lines.Of(game), bad.why});
      continue;
    }
    if (has_cut) {
      cut.entry = static_cast<std::uint32_t>(out.entries.size());
      out.cuts.push_back(cut);
    }
    out.entries.push_back(std::move(e));
  }
}

}  // namespace kestrel::db::reader
