/*
 * Turns the software elements of a list into database entries, reading the features and data areas
 * of each one's first part and then deriving the cartridge header from chip totals, RAM areas and
 * the board table. ReadSoftware gives up at the first unusable value, and ReadSoftwareList records
 * that element as ignored, with its line and the reason, and goes on. Undumped chips are counted
 * across the whole list, including those met in an element that is ignored later.
 */
#include "tools/database/softlist_reader.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "tools/database/board_table.h"

namespace kestrel::db {
namespace {

// MAME reads sizes and offsets as C does: 0x for hex, a leading 0 for octal.
bool ParseNumber(std::string_view text, std::uint64_t& out) {
  // from_chars accepts no prefix, so it is stripped once it has chosen the base: "0x4000" gives
  // 16384 and "040" gives 32. A lone "0" stays decimal.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  // Both tests are needed: the first catches a value too large for 64 bits, the second catches
  // trailing text, as in "12K".
  return error == std::errc() && end == text.data() + text.size();
}

// No cartridge chip is larger.
constexpr std::uint64_t kMaxChipBytes = 1ull << 32;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool IsFillRow(std::string_view loadflag) {
  // These rows describe how an area is filled or mapped, not a further chip. Taken as chips they
  // would fail for want of a hash or count the same bytes twice.
  return loadflag == "fill" || loadflag == "reload" || loadflag == "continue" ||
         loadflag == "ignore" || loadflag == "reload_plain";
}

// One <software>; false with `why` for an entry that cannot be used.
bool ReadSoftware(const pugi::xml_node& software, DbEntry& e, std::size_t& nodump, std::string& why) {
  e.title = software.child_value("description");
  e.year = software.child_value("year");
  e.publisher = software.child_value("publisher");
  const pugi::xml_node part = software.child("part");
  if (!part) {
    why = "no <part>";
    return false;
  }
  Features features;
  for (const pugi::xml_node f : part.children("feature"))
    features.emplace_back(f.attribute("name").value(), f.attribute("value").value());
  std::string mirroring;
  // The first non-empty value wins when a feature is repeated. The full list is kept as well,
  // because the board lookup takes it.
  for (const auto& [name, value] : features) {
    if (name == "slot" && e.slot.empty()) e.slot = value;
    else if (name == "pcb" && e.board.empty()) e.board = value;
    else if (name == "mirroring" && mirroring.empty()) mirroring = value;
  }
  DbCartridge& c = e.cart;
  std::uint64_t vram = 0, wram = 0, bwram = 0;
  bool mapper_battery = false, has_prg = false;
  for (const pugi::xml_node area : part.children("dataarea")) {
    const std::string name = area.attribute("name").value();
    std::uint64_t area_size = 0;
    // A missing size is accepted and counts as 0; only one that is present and malformed rejects
    // the entry.
    if (const pugi::xml_attribute size = area.attribute("size"); size && !ParseNumber(size.value(), area_size)) {
      why = "dataarea " + name + " size " + Quoted(size.value()) + " is not a number";
      return false;
    }
    if (name == "prg") has_prg = true;
    // The two areas add up: 0x2000 in each gives 16384 bytes of CHR RAM.
    if (name == "vram" || name == "vram2") vram += area_size;
    if (name == "wram") wram += area_size;
    if (name == "bwram") bwram += area_size;
    if (name == "mapper_bram") mapper_battery = true;
    // Marks where this area's chips start, so that the sort below leaves those of earlier areas
    // alone.
    const std::size_t first = e.chips.size();
    for (const pugi::xml_node rom : area.children("rom")) {
      if (IsFillRow(rom.attribute("loadflag").value())) continue;
      const std::string_view status = rom.attribute("status").value();
      // This test comes before the size and hash checks, so an undumped chip is counted and passed
      // over instead of rejecting the whole entry.
      if (status == "nodump") {
        ++nodump;
        continue;
      }
      DbChip chip;
      chip.area = name;
      chip.name = rom.attribute("name").value();
      chip.bad = status == "baddump";
      const std::string_view size = rom.attribute("size").value();
      // Zero is refused and exactly 4 GiB is still accepted.
      if (!ParseNumber(size, chip.size) || chip.size == 0 || chip.size > kMaxChipBytes) {
        why = "chip " + Quoted(chip.name) + " size " + Quoted(size) + " is not a size";
        return false;
      }
      if (const pugi::xml_attribute offset = rom.attribute("offset");
          offset && !ParseNumber(offset.value(), chip.offset)) {
        why = "chip " + Quoted(chip.name) + " offset " + Quoted(offset.value()) + " is not a number";
        return false;
      }
      const std::string_view crc = rom.attribute("crc").value();
      const std::string_view sha1 = rom.attribute("sha1").value();
      if (!crc.empty()) {
        if (!ParseCrc(crc, chip.crc)) {
          why = "chip " + Quoted(chip.name) + " crc " + Quoted(crc) + " is not 8 hex digits";
          return false;
        }
        chip.has_crc = true;
      }
      if (!sha1.empty()) {
        if (!ParseSha1(sha1, chip.sha1)) {
          why = "chip " + Quoted(chip.name) + " sha1 " + Quoted(sha1) + " is not 40 hex digits";
          return false;
        }
        chip.has_sha1 = true;
      }
      // One of the two hashes is enough, but a chip with neither could never be matched.
      if (!chip.has_crc && !chip.has_sha1) {
        why = "chip " + Quoted(chip.name) + " has no crc or sha1";
        return false;
      }
      e.chips.push_back(std::move(chip));
    }
    // Chips listed at offsets 0x20000 and 0 come out as 0, then 0x20000. Equal offsets keep the
    // order of the file.
    std::stable_sort(e.chips.begin() + static_cast<std::ptrdiff_t>(first), e.chips.end(),
                     [](const DbChip& a, const DbChip& b) { return a.offset < b.offset; });
  }
  if (!has_prg) {
    why = "the part has no prg dataarea";
    return false;
  }
  for (const DbChip& chip : e.chips) {
    if (chip.area == "prg") c.prg_bytes += chip.size;
    if (chip.area == "chr") c.chr_bytes += chip.size;
    // A bad chip outside PRG and CHR keeps its own flag but does not make the dump bad.
    if ((chip.area == "prg" || chip.area == "chr") && chip.bad) e.dump = DumpKind::Bad;
  }
  // Reached when the area exists but every row in it was skipped as a fill row or as undumped.
  if (c.prg_bytes == 0) {
    why = "the prg dataarea holds no hashed chip";
    return false;
  }
  if (e.dump == DumpKind::Bad) e.status = "baddump";
  c.known = true;
  // A board the table lacks does not reject the entry: mapper and submapper simply keep their
  // initial values.
  if (const auto board = BoardOf(BoardTable(), e.slot, e.board, features)) {
    c.mapper = board->mapper;
    c.submapper = board->submapper;
  }
  // An explicit vram size wins, even beside CHR chips. Without one, a cartridge with no CHR bytes
  // gets 8192 and one with 131072 gets 0.
  c.chr_ram_bytes = vram > 0 ? vram : c.chr_bytes == 0 ? 8192 : 0;
  c.gives_prg_ram = true;
  c.prg_ram_bytes = wram;
  c.prg_nvram_bytes = bwram;
  // A mapper_bram area sets the battery flag without adding to the PRG NVRAM size, which comes
  // from bwram alone.
  c.battery = bwram > 0 || mapper_battery;
  // pcb_controlled and high fix no mirroring bit: the file's stays.
  if (mirroring == "vertical") c.mirroring = DbMirroring::Vertical;
  if (mirroring == "horizontal") c.mirroring = DbMirroring::Horizontal;
  // Four-screen has its own flag, so "4screen" leaves the mirroring field untouched.
  c.four_screen = mirroring == "4screen";
  return true;
}

}  // namespace

SoftlistRead ReadSoftwareList(const pugi::xml_node& root, const reader::LineCounter& lines) {
  SoftlistRead out;
  for (pugi::xml_node software = root.child("software"); software;
       software = software.next_sibling("software")) {
    // A fresh entry for each element, so whatever a rejected one had already filled in is dropped
    // with it.
    DbEntry e;
    std::string why;
    if (ReadSoftware(software, e, out.nodump_chips, why))
      out.entries.push_back(std::move(e));
    else
      out.ignored.push_back({lines.Of(software), std::move(why)});
  }
  return out;
}

}  // namespace kestrel::db
