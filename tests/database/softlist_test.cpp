// MAME software lists: the reader, ROMs matched chip by chip, chip images, the board
// table, and titles taken from a later database.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tests/database/identify_fixtures.h"
#include "tools/database/board_table.h"
#include "tools/database/chip_match.h"
#include "tools/database/database.h"
#include "tools/database/db_line.h"
#include "tools/database/identify.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::MakeHeader;

// The slice is the half-open range from `from` to `from + size`. Nothing checks the bounds, so
// both ends must lie within `data`.
Bytes Slice(const Bytes& data, std::size_t from, std::size_t size) {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + size));
}

// Gives offsets the way the lists' rows write them: 16384 becomes "0x4000".
std::string Hex(std::uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Size and both digests are worked out from `data`, so the row describes exactly those bytes and a
// ROM differing in one bit no longer fits it. `extra` goes in as it stands, just before the end of
// the tag, and so must bring its own leading space.
std::string Chip(const std::string& name, const Bytes& data, std::uint64_t offset,
                 const std::string& extra = "") {
  return "<rom name=\"" + name + "\" size=\"" + std::to_string(data.size()) + "\" crc=\"" +
         test::CrcOf(data) + "\" sha1=\"" + test::Sha1Of(data) + "\" offset=\"" + Hex(offset) +
         "\"" + extra + " />\n";
}

// Everything is joined as raw XML: features first, then data areas, all in a single cart part.
// Titles and names are not escaped, so they must not hold characters such as & or <.
std::string Software(const std::string& name, const std::string& title, const std::string& features,
                     const std::string& areas) {
  return "<software name=\"" + name + "\">\n<description>" + title +
         "</description>\n<year>1985</year>\n<publisher>Nintendo</publisher>\n"
         "<part name=\"cart\" interface=\"nes_cart\">\n" + features + areas + "</part>\n</software>\n";
}

std::string Feature(const std::string& name, const std::string& value) {
  return "<feature name=\"" + name + "\" value=\"" + value + "\" />\n";
}

// `size` is stated apart from the rows inside and need not equal their sum: Game A's prg area says
// 65536 but holds two chips of 16384 bytes.
std::string Area(const std::string& name, std::uint64_t size, const std::string& roms) {
  return "<dataarea name=\"" + name + "\" size=\"" + std::to_string(size) + "\">\n" + roms +
         "</dataarea>\n";
}

// Three lines stand before the first entry, so a line number is only right when counted in the
// text this returns.
std::string List(const std::string& software) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
         "<softwarelist name=\"nes\" description=\"NES\">\n" + software + "</softwarelist>\n";
}

// The 1-based line of the first occurrence: the newlines before it plus one, so a needle on the
// first line gives 1. The needle must be in the text, as a failed find is not handled.
std::uint32_t LineOf(const std::string& text, const std::string& needle) {
  const auto at = text.find(needle);
  return static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

// Game A: NROM-256, PRG in two 16 KB chips listed out of offset order, 8 KB CHR.
const test::Header kHeaderA = MakeHeader(2, 1, 0x01);
// The slices below are cut from this ROM while the file's constants are set up, which happens in
// the order they are written, so it has to stay above them.
const Bytes kRomA = test::RomBytes(kHeaderA, 0, 0x21, 0x91);
// The header is 16 bytes and the trainer bit (0x04 of byte 6) is clear, so PRG starts at 16 and
// runs for 2 x 16 KB = 32768 bytes. CHR follows at once.
const Bytes kPrgA = Slice(kRomA, 16, 32768);
const Bytes kChrA = Slice(kRomA, 16 + 32768, 8192);
// Game B: one 32 KB PRG chip, a bad dump, CHR RAM.
const test::Header kHeaderB = MakeHeader(2, 0, 0x00, 0x20);  // mapper 2
// No CHR banks: the 32768 bytes of PRG are all the data after the header. That is a length no
// other game here has.
const Bytes kRomB = test::RomBytes(kHeaderB, 0, 0x33, 0);
const Bytes kPrgB = Slice(kRomB, 16, 32768);
// Game C: a board the table does not hold.
const test::Header kHeaderC = MakeHeader(2, 1, 0x01);
// The same sizes as Game A, so only the digests can tell the two apart.
const Bytes kRomC = test::RomBytes(kHeaderC, 0, 0x44, 0x55);

// Three games that between them hold the odd cases: chips out of order, reload and fill rows
// without a digest, a whole entry inside a comment, a chip that was never dumped, and a slot
// unknown to the board table. Hashed chips come to 3 + 1 + 2 = 6. Several tests rely on these
// counts, titles and chip names.
std::string GamesText() {
  return Software("gamea", "Game A (Europe, rev. A)",
                  Feature("slot", "nrom") + Feature("pcb", "NES-NROM-256") + Feature("mirroring", "vertical"),
                  Area("prg", 65536,
                       Chip("a-1 prg", Slice(kPrgA, 16384, 16384), 0x4000) +
                           "<rom size=\"32768\" offset=\"0x8000\" loadflag=\"reload\" />\n" +
                           Chip("a-0 prg", Slice(kPrgA, 0, 16384), 0) +
                           "<rom size=\"1\" offset=\"0x10\" value=\"0x86\" loadflag=\"fill\"/>\n") +
                      Area("chr", 8192, Chip("a chr", kChrA, 0))) +
         "<!-- <software name=\"gone\"><rom name=\"x\" size=\"1\" crc=\"00000000\" /></software> -->\n" +
         Software("gameb", "Game B", Feature("slot", "uxrom") + Feature("mirroring", "horizontal"),
                  Area("prg", 32768, Chip("b prg", kPrgB, 0, " status=\"baddump\"")) +
                      Area("vram", 8192, "") +
                      Area("adpcm", 32768, "<rom name=\"d7756c\" size=\"32768\" status=\"nodump\" offset=\"0\" />\n")) +
         Software("gamec", "Game C", Feature("slot", "no_such_board") + Feature("mirroring", "vertical"),
                  Area("prg", 32768, Chip("c prg", Slice(kRomC, 16, 32768), 0)) +
                      Area("chr", 8192, Chip("c chr", Slice(kRomC, 16 + 32768, 8192), 0)));
}

// The name handed to Parse is the one SourceOf gives back later, so tests that check the source
// expect "nes.xml".
db::Database Soft(const std::string& software) { return db::Database::Parse("nes.xml", List(software)); }

using test::IdentifyBytes;

TEST(SoftwareList, ReadsEntriesChipsInOffsetOrderAndTheBoardsHeader) {
  const db::Database d = Soft(GamesText());
  EXPECT_EQ(d.format(), db::DbFormat::SoftwareList);
  // Three, not four: the entry inside the XML comment must not be read. The check is fatal because
  // the entries are indexed below.
  ASSERT_EQ(d.entries().size(), 3u);
  EXPECT_TRUE(d.ignored().empty());
  // The adpcm row of Game B has status nodump and no digest. It is counted here and does not cost
  // the game its entry.
  EXPECT_EQ(d.nodump_chips(), 1u);
  const db::DbEntry& a = d.entries()[0];
  EXPECT_EQ(a.title, "Game A (Europe, rev. A)");
  EXPECT_EQ(a.year, "1985");
  EXPECT_EQ(a.publisher, "Nintendo");
  EXPECT_EQ(a.slot, "nrom");
  EXPECT_EQ(a.board, "NES-NROM-256");
  // Fill and reload rows are no chips; the prg chips stand in offset order.
  ASSERT_EQ(a.chips.size(), 3u);
  EXPECT_EQ(a.chips[0].name, "a-0 prg");
  EXPECT_EQ(a.chips[1].name, "a-1 prg");
  EXPECT_EQ(a.chips[2].area, "chr");
  EXPECT_EQ(a.cart.mapper, 0);
  // The sum of the two chips, 2 x 16384, and not the 65536 the area states.
  EXPECT_EQ(a.cart.prg_bytes, 32768u);
  EXPECT_EQ(a.cart.chr_bytes, 8192u);
  EXPECT_EQ(a.cart.mirroring, db::DbMirroring::Vertical);
  const db::DbEntry& b = d.entries()[1];
  EXPECT_EQ(b.cart.mapper, 2);
  // Comes from the vram area, which has a size but no rows.
  EXPECT_EQ(b.cart.chr_ram_bytes, 8192u);
  // One chip marked baddump makes the whole entry a bad dump.
  EXPECT_EQ(b.dump, db::DumpKind::Bad);
  EXPECT_EQ(d.entries()[2].cart.mapper, -1);  // the board is not in the table
  EXPECT_EQ(d.distinct_hashes(), 6u);
}

// A ROM matches when each chip's bytes stand at that chip's place in the PRG or CHR. Having the
// right bytes somewhere is not enough.
TEST(SoftwareList, RomsMatchTheirChipsInOrderAndNothingElse) {
  const db::DbSet set({Soft(GamesText())});
  struct Case {
    const char* what;
    Bytes rom;
    std::string status;
    std::string title;
  };
  // Both chips' bytes are still in the file and both digests still exist in the list. Only their
  // places are exchanged, which must be enough to make the ROM unknown.
  Bytes swapped = kRomA;  // the two PRG chips the wrong way round
  std::copy(kPrgA.begin() + 16384, kPrgA.end(), swapped.begin() + 16);
  std::copy(kPrgA.begin(), kPrgA.begin() + 16384, swapped.begin() + 16 + 16384);
  Bytes other_chr = kRomA;
  // The ROM ends with its CHR, so this flips one bit in the last CHR byte and leaves the PRG chips
  // matching.
  other_chr.back() ^= 1;
  Bytes vertical_b = kRomB;
  // Bit 0 of byte 6 is vertical mirroring, while the entry says horizontal. The expected status is
  // still "bad dump": that is reported ahead of a header difference.
  vertical_b[6] |= 0x01;
  Bytes trailing = kRomA;  // bytes after the CHR are not the chips'
  trailing.push_back(0);
  const Case cases[] = {
      {"two chips", kRomA, "ok", "Game A (Europe, rev. A)"},
      {"chips swapped", swapped, "unknown", ""},
      {"CHR differs", other_chr, "unknown", ""},
      {"trailing byte", trailing, "ok", "Game A (Europe, rev. A)"},
      {"bad dump chip", kRomB, "bad dump", "Game B"},
      {"bad dump, other mirroring", vertical_b, "bad dump", "Game B"},
      {"board not in the table", kRomC, "ok", "Game C"},
  };
  for (const Case& c : cases) {
    const db::Identification id = IdentifyBytes(c.rom, set);
    EXPECT_EQ(db::StatusText(id), c.status) << c.what;
    EXPECT_EQ(db::TitleText(id), c.title) << c.what;
  }
}

// A header whose sizes cut the data wrongly, or state more than the file holds: all the
// data after it is cut as the list's entries of that length are, in the same pass, as
// NstDatabase's all-data key finds such a ROM; a later list then names what NstDatabase
// finds so.
TEST(SoftwareList, AHeaderWithWrongSizesIsFoundByAllItsData) {
  // This entry's pad, h 0 and v 1, reads as horizontal, while ROM A's header says vertical. That
  // is why the case decided by NstDatabase expects a mirroring difference and the list's own cases
  // do not.
  const std::string nst = test::NstGame(test::PrgChrOf(kRomA), "system=\"NES-NTSC\" dump=\"ok\"",
                                        "type=\"NES-NROM-256\" mapper=\"0\"",
                                        "<prg size=\"32k\" />\n<chr size=\"8k\" />\n<pad h=\"0\" v=\"1\" />\n");
  // Works on a copy. Byte 4 counts PRG in 16 KB units and byte 5 CHR in 8 KB units, so 1 and 3
  // claim 16 + 24 = 40 KB: the same total as the true 32 + 8, cut at the wrong place. With 4 and 1
  // the claim is 72 KB, more than the file holds.
  const auto with = [](Bytes rom, std::uint8_t prg16, std::uint8_t chr8) {
    rom[4] = prg16;
    rom[5] = chr8;
    return rom;
  };
  // Now 40961 bytes follow the header. No entry has that length, so there is no cut to try, and
  // the header's own cut is wrong too.
  Bytes trailing = with(kRomA, 1, 3);
  trailing.push_back(0);  // all the data is then not the chips'
  struct Case {
    const char* what;
    Bytes rom;
    // Puts NstDatabase ahead of the list. The order in the set is the order of precedence: the
    // first database that knows the ROM decides the status, and a later one may still supply the
    // title.
    bool nst_first;
    std::string status;
    db::MatchedBy by;
    std::string title;
  } const cases[] = {
      {"PRG 16k, CHR 24k", with(kRomA, 1, 3), false, "header differs: prg 16k -> 32k, chr 24k -> 8k",
       db::MatchedBy::AllData, "Game A (Europe, rev. A)"},
      {"no CHR", with(kRomA, 2, 0), false, "header differs: chr 0k -> 8k, chr-ram yes -> no", db::MatchedBy::AllData,
       "Game A (Europe, rev. A)"},
      {"more than the file", with(kRomA, 4, 1), false, "header differs: prg 64k -> 32k", db::MatchedBy::AllData,
       "Game A (Europe, rev. A)"},
      {"right sizes", kRomA, false, "ok", db::MatchedBy::PrgChr, "Game A (Europe, rev. A)"},
      {"wrong sizes and a byte more", trailing, false, "unknown", db::MatchedBy::None, ""},
      // Its PRG then CHR are the same bytes whatever the cut; the title is the list's.
      {"NstDatabase decides", with(kRomA, 1, 3), true,
       "header differs: prg 16k -> 32k, chr 24k -> 8k, mirroring vertical -> horizontal", db::MatchedBy::PrgChr,
       "Game A (Europe, rev. A)"},
  };
  for (const Case& c : cases) {
    std::vector<db::Database> dbs;
    if (c.nst_first) dbs.push_back(db::Database::Parse("NstDatabase.xml", test::NstXml(nst)));
    dbs.push_back(Soft(GamesText()));
    const db::DbSet set(std::move(dbs));
    const db::Identification id = IdentifyBytes(c.rom, set);
    EXPECT_EQ(db::StatusText(id), c.status) << c.what;
    EXPECT_EQ(id.matched_by, c.by) << c.what;
    EXPECT_EQ(db::TitleText(id), c.title) << c.what;
    // The source is the database that decided, even though the title checked just above came from
    // the list. `id.db` is dereferenced, so this needs a case that is expected to match.
    if (c.nst_first) {
      EXPECT_EQ(db::SourceOf(*id.db), "NstDatabase.xml");
    }
  }
  // A ROM cut as the list's entries of its length are is hashed at that cut alone.
  const db::DbSet set({Soft(GamesText())});
  // The reader is told what the set needs, so which extra cuts it hashes depends on the entries in
  // the list.
  db::KeyReader reader(db::NeedsOf(set));
  // ROM A's header already cuts at 32 KB + 8 KB, the cut of both entries with 40960 bytes of data,
  // so nothing is left to try.
  EXPECT_TRUE(reader.OfBytes(kRomA, "a.nes").chips.splits.empty());
  // The header's cut is 16 KB + 24 KB, so 32 KB + 8 KB is tried as well. Games A and C both have
  // that cut, yet it is hashed once.
  EXPECT_EQ(reader.OfBytes(with(kRomA, 1, 3), "a.nes").chips.splits.size(), 1u);
}

TEST(SoftwareList, HeaderDiffersAgainstTheBoardAndABoardNotInTheTableImpliesNone) {
  test::TempDir dir;
  Bytes wrong = kRomA;
  // The high nibble of byte 6 is the low nibble of the mapper, hence 1. Bit 0 is clear, hence
  // horizontal.
  wrong[6] = 0x10;  // mapper 1, horizontal
  test::WriteBytes(dir / "a.nes", wrong);
  const db::DbSet set({Soft(GamesText())});
  EXPECT_EQ(db::StatusText(db::IdentifyFile(dir / "a.nes", set)),
            "header differs: mapper 1 -> 0, mirroring horizontal -> vertical");
  const db::FromDbResult fixed = db::HeaderFromDb(dir / "a.nes", set, false);
  ASSERT_TRUE(fixed.header);
  // The file on disk was rewritten. Byte 6 was the only one changed above, so it must be back to
  // 0x01 with all the other bytes untouched.
  EXPECT_EQ(test::ReadBytes(dir / "a.nes"), kRomA);

  Bytes c = kRomC;
  c[6] = 0x00;  // horizontal: the entry says vertical
  test::WriteBytes(dir / "c.nes", c);
  const db::Identification id = db::IdentifyFile(dir / "c.nes", set);
  // Without a mapper the entry is still compared on what it does state, here the mirroring
  // feature.
  EXPECT_EQ(db::StatusText(id), "header differs: mirroring horizontal -> vertical");
  ASSERT_TRUE(id.entry);
  // The file's own header is passed along, but it does not stand in for the missing mapper: no
  // header comes out.
  EXPECT_FALSE(db::ImpliedHeader(id.entry->cart, &id.header));
  try {
    db::HeaderFromDb(dir / "c.nes", set, false);
    // ADD_FAILURE notes the failure and carries on, so the check below that the file is unchanged
    // runs in either case.
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find(db::kNoMapperText), std::string::npos) << e.what();
  }
  // The refusal has to come before anything is written.
  EXPECT_EQ(test::ReadBytes(dir / "c.nes"), c);
}

TEST(SoftwareList, AChipImageIsNamedByItsHashAndDbShowFindsChips) {
  const db::DbSet set({Soft(GamesText())});
  test::TempDir dir;
  // The chip at offset 0x4000, which the XML lists first. The expected text calls it "prg 2 of 2",
  // because chips are numbered in offset order.
  const Bytes chip = Slice(kPrgA, 16384, 16384);
  test::WriteBytes(dir / "u2.bin", chip);
  const db::Identification id = db::IdentifyFile(dir / "u2.bin", set);
  EXPECT_EQ(id.status, db::RomStatus::Chip);
  EXPECT_EQ(db::StatusText(id), "chip prg 2 of 2 \"a-1 prg\" of Game A (Europe, rev. A)");
  test::WriteBytes(dir / "b.bin", kPrgB);
  // Numbering is per area: the undumped adpcm chip does not turn "1 of 1" into "1 of 2".
  EXPECT_EQ(db::StatusText(db::IdentifyFile(dir / "b.bin", set)), "chip prg 1 of 1 \"b prg\" of Game B, bad dump");
  // The Qt-free form for a chip read from a cart.
  const db::ChipMatch m = db::IdentifyChip(chip, set.databases());
  ASSERT_TRUE(m.hit.chip);
  EXPECT_EQ(m.hit.chip->name, "a-1 prg");
  // The first 100 bytes of a real chip are not found: the digest covers the whole image, so there
  // are no partial matches.
  EXPECT_FALSE(db::IdentifyChip(Slice(kPrgA, 0, 100), set.databases()).hit.chip);
  // db show: by either digest.
  const db::Database& d = set.databases()[0];
  db::Sha1 sha1{};
  // Fatal on failure, as the digest is otherwise still all zeros and the search below would say
  // nothing about the chip.
  ASSERT_TRUE(db::ParseSha1(test::Sha1Of(kChrA), sha1));
  EXPECT_EQ(db::ChipText(d.chip_index()->FindSha1(d.entries(), sha1)), "chip chr 1 of 1 \"a chr\" of Game A (Europe, rev. A)");
  std::uint32_t crc = 0;
  ASSERT_TRUE(db::ParseCrc(test::CrcOf(chip), crc));
  EXPECT_EQ(d.chip_index()->FindCrc(d.entries(), crc, 0).chip->name, "a-1 prg");
}

TEST(SoftwareList, TheTitleComesFromTheFirstLaterDatabaseThatNamesTheGame) {
  // An NstDatabase entry without a title. When no later database names the game, the title is put
  // together from its board and system, as in the last case.
  const std::string nst = test::NstGame(test::PrgChrOf(kRomA), "system=\"NES-PAL\" dump=\"ok\"",
                                        "type=\"NES-NROM-256\" mapper=\"0\"",
                                        "<prg size=\"32k\" />\n<chr size=\"8k\" />\n<pad h=\"0\" v=\"1\" />\n");
  // This entry is keyed by the data after the header, which for ROM A is the same PRG and CHR the
  // other two lists describe. All three therefore know the ROM and only their order differs.
  const std::string hsi = test::HsiHash(test::AfterHeaderOf(kRomA), "Game A (hsi)", "", "");
  struct Case {
    const char* what;
    // The databases in order of precedence. `source` names the one that decided, while `title` may
    // come from a later one.
    std::vector<std::string> order;
    std::string title;
    std::string source;
  };
  const Case cases[] = {
      {"NstDatabase then nes.xml", {"nst", "xml"}, "Game A (Europe, rev. A)", "NstDatabase.xml"},
      {"NstDatabase, nes.hsi, nes.xml", {"nst", "hsi", "xml"}, "Game A (hsi)", "NstDatabase.xml"},
      {"nes.xml first", {"xml", "nst"}, "Game A (Europe, rev. A)", "nes.xml"},
      {"NstDatabase alone", {"nst"}, "NES-NROM-256, NES-PAL", "NstDatabase.xml"},
  };
  for (const Case& c : cases) {
    std::vector<db::Database> dbs;
    for (const std::string& which : c.order) {
      if (which == "nst") dbs.push_back(db::Database::Parse("NstDatabase.xml", test::NstXml(nst)));
      if (which == "hsi") dbs.push_back(db::Database::Parse("nes.hsi", test::HsiXml(hsi)));
      if (which == "xml") dbs.push_back(Soft(GamesText()));
    }
    const db::DbSet set(std::move(dbs));
    Bytes pal = kRomA;
    // Bit 0 of byte 9 marks a PAL game in an iNES header, which suits the NES-PAL system of the
    // NstDatabase entry.
    pal[9] = 1;
    const db::Identification id = IdentifyBytes(pal, set);
    EXPECT_EQ(db::TitleText(id), c.title) << c.what;
    EXPECT_EQ(db::SourceOf(*id.db), c.source) << c.what;
    // The qualifier matters: this is the library's line for a result, not the helper above that
    // finds a line in a text.
    EXPECT_EQ(db::LineOf(id).title, c.title) << c.what;
  }
}

TEST(SoftwareList, BadEntriesAreLeftOutWithLineAndReason) {
  const std::string good = Software("good", "Good", Feature("slot", "nrom"),
                                    Area("prg", 32768, Chip("p", kPrgB, 0)));
  // One sound entry followed by six bad ones, each with a single fault, so every reason can be put
  // down to its own entry.
  const std::string text = List(
      good + "<software name=\"nopart\"><description>No part</description></software>\n" +
      Software("noprg", "No prg", "", Area("chr", 8192, Chip("c", kChrA, 0))) +
      Software("fillonly", "Fill only", "",
               Area("prg", 32768, "<rom value=\"0xff\" size=\"32768\" offset=\"0\" loadflag=\"fill\" />\n")) +
      Software("badcrc", "Bad crc", "", Area("prg", 16, "<rom name=\"p\" size=\"16\" crc=\"xyz\" offset=\"0\" />\n")) +
      Software("badsize", "Bad size", "",
               Area("prg", 16, "<rom name=\"p\" size=\"big\" crc=\"01234567\" offset=\"0\" />\n")) +
      Software("nohash", "No hash", "", Area("prg", 16, "<rom name=\"p\" size=\"16\" offset=\"0\" />\n")));
  const db::Database d = db::Database::Parse("nes.xml", text);
  ASSERT_EQ(d.entries().size(), 1u);
  // In the order of the text, since the loop below compares by position.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"nopart", "no <part>"},
      {"noprg", "the part has no prg dataarea"},
      {"fillonly", "the prg dataarea holds no hashed chip"},
      {"badcrc", "chip \"p\" crc \"xyz\" is not 8 hex digits"},
      {"badsize", "chip \"p\" size \"big\" is not a size"},
      {"nohash", "chip \"p\" has no crc or sha1"},
  };
  ASSERT_EQ(d.ignored().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d.ignored()[i].reason, expected[i].second);
    // The line is that of the <software> tag, even when the fault lies in a chip several lines
    // further down.
    EXPECT_EQ(d.ignored()[i].line, LineOf(text, "name=\"" + expected[i].first + "\""));
  }
  // A truncated file is an error with its line, nothing read.
  try {
    // Half the text ends before the closing tags. The entries complete by then are not handed
    // back: the call throws instead.
    db::Database::Parse("nes.xml", text.substr(0, text.size() / 2));
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("nes.xml: line "), std::string::npos) << e.what();
  }
}

TEST(BoardTable, ParsesAndNamesTheLineOfABadRow) {
  const std::vector<db::BoardRow>& table = db::BoardTable();
  // A lower bound only, so that adding rows does not break the test.
  EXPECT_GT(table.size(), 300u);
  // Counts each combination of kind, name, feature and value. The mapper is not part of the key,
  // so two rows that answer the same question fail here, whether or not they agree.
  std::map<std::string, int> seen;
  for (const db::BoardRow& r : table)
    EXPECT_EQ(++seen[(r.pcb ? "pcb " : "slot ") + r.name + " " + r.feature + "=" + r.value], 1) << r.name;
  const db::Features none;
  EXPECT_EQ(db::BoardOf(table, "sxrom", "NES-SLROM", none)->mapper, 1);
  EXPECT_EQ(db::BoardOf(table, "sxrom", "NES-SEROM", none)->submapper, 5);
  EXPECT_EQ(db::BoardOf(table, "namcot_3433", "NAMCOT-3453", none)->mapper, 154);
  // The feature decides between two mappers for the same slot and board: with chr-pin26 at CE it
  // is 185, and without any feature, on the next line, 3.
  EXPECT_EQ(db::BoardOf(table, "cnrom", "HVC-CNROM", {{"chr-pin26", "CE"}})->mapper, 185);
  EXPECT_EQ(db::BoardOf(table, "cnrom", "HVC-CNROM", none)->mapper, 3);
  // Slot and board without a feature do not settle this one, and the answer is then no row, not a
  // guess.
  EXPECT_FALSE(db::BoardOf(table, "vrc4", "KONAMI-VRC-4", none));
  // In turn: a column short, a mapper that is not a number, a kind that is neither slot nor pcb,
  // and a submapper beyond the four bits of 0-15.
  for (const char* bad : {"slot\tnrom\t0\n", "slot\tnrom\tx\t0\n", "chip\tnrom\t0\t0\n", "slot\tnrom\t0\t16\n"}) {
    try {
      db::ParseBoardTable(std::string("# head\n") + bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      // A search backwards from position 0 can only match at the very start, so this tests for the
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind("board table line 2: ", 0), 0u) << e.what();
    }
  }
}

const char* const kNesXml = "/usr/share/games/mame/hash/nes.xml";

// Read in binary so the text is the file's exact bytes. A file that cannot be opened gives an
// empty string and no error.
std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InstalledSoftwareList, CountsOfSoftwareAndChipsAreThoseOutsideComments) {
  if (!fs::exists(kNesXml)) GTEST_SKIP() << kNesXml << " is not installed";
  std::string text = ReadText(kNesXml);
  // Counted here without an XML reader: comments cut out, then the tags.
  std::string bare;
  // Copies the stretches between comments: "a<!--b-->c" gives "a", then goes on after the "-->"
  // and adds "c". With no comment left, the rest of the text is taken and the loop ends.
  for (std::size_t pos = 0;;) {
    const auto open = text.find("<!--", pos);
    bare.append(text, pos, open == std::string::npos ? std::string::npos : open - pos);
    if (open == std::string::npos) break;
    pos = text.find("-->", open);
    // Without this stop an unclosed comment would leave `pos` at npos, and adding 3 would wrap it
    // to 2 and start again near the top.
    ASSERT_NE(pos, std::string::npos);
    pos += 3;
  }
  ASSERT_LT(bare.size(), text.size());  // the file has comments with entries and chips in them
  std::size_t software = 0, chips = 0;
  // The space in the search keeps <softwarelist> out of the count. The step of one moves past the
  // tag just found, which would otherwise be found again.
  for (std::size_t pos = 0; (pos = bare.find("<software ", pos)) != std::string::npos; ++pos) ++software;
  for (std::size_t pos = 0; (pos = bare.find("<rom ", pos)) != std::string::npos; ++pos) {
    const std::string tag = bare.substr(pos, bare.find('>', pos) - pos);
    // Adds 1 for a row with either digest and 0 for fill, reload and undumped rows, which have
    // none.
    chips += tag.find(" crc=") != std::string::npos || tag.find(" sha1=") != std::string::npos;
  }
  const db::Database d = db::Database::Load(kNesXml);
  // Each entry must be either read or listed as ignored, so none can vanish unreported.
  EXPECT_EQ(d.entries().size() + d.ignored().size(), software);
  std::size_t read = 0;
  for (const db::DbEntry& e : d.entries()) read += e.chips.size();
  EXPECT_EQ(read, chips);  // the entries left out hold no hashed chip
  // The index keeps each chip even where games share the same bytes. It counts chips, not distinct
  // digests.
  EXPECT_EQ(d.chip_index()->chips(), chips);
}

// The CRC-32 of all PRG followed by all CHR, worked out from the chips' own CRCs and sizes without
// having their data. It starts from zlib's initial value, 0, and joining the first chip to that
// gives the chip's own CRC.
std::uint32_t CombinedCrc(const db::DbEntry& e) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  // The outer loop puts every PRG chip before the CHR ones. Within an area the chips keep their
  // stored offset order, which matters because a CRC depends on the order of its parts.
  for (const char* area : {"prg", "chr"})
    for (const db::DbChip& c : e.chips)
      if (c.area == area) crc = crc32_combine(crc, c.crc, static_cast<z_off_t>(c.size));
  return static_cast<std::uint32_t>(crc);
}

// Entries whose mapper the board table gives otherwise than NstDatabase (or, where it
// has none, nes.hsi) for the same PRG+CHR, and why.
const std::map<std::string, std::string> kKnownDisagreements = {
#include "tests/database/board_disagreements.inc"
};

TEST(InstalledSoftwareList, TheBoardTableAgreesWithTheHeaderDatabasesOrSaysWhy) {
  const char* const nst_path = "/usr/share/nestopia/NstDatabase.xml";
  const char* const hsi_path = "/usr/share/games/mame/hash/nes.hsi";
  if (!fs::exists(kNesXml) || !fs::exists(nst_path) || !fs::exists(hsi_path))
    GTEST_SKIP() << "needs nes.xml, NstDatabase.xml and nes.hsi";
  const db::Database xml = db::Database::Load(kNesXml);
  const db::Database nst = db::Database::Load(nst_path);
  const db::Database hsi = db::Database::Load(hsi_path);
  // Keyed by title, as the table of known disagreements is, so that the two can be checked against
  // each other. Entries that share a title share one row, and the last one stays.
  std::map<std::string, std::string> found;
  std::size_t compared = 0;
  for (const db::DbEntry& e : xml.entries()) {
    const std::uint32_t crc = CombinedCrc(e);
    const db::DbEntry* known = nst.FindCrc(crc);
    // nes.hsi is asked only where NstDatabase lacks the game or its mapper. If it does not know
    // the game either, `known` is null and the entry is skipped.
    if (!known || known->cart.mapper < 0) known = hsi.FindCrc(crc);
    if (!known || known->cart.mapper < 0 || e.cart.mapper < 0) continue;
    // Counted before the mappers are compared, so the total includes those that agree. The bound
    // after the loop keeps the test from passing because hardly anything was matched.
    ++compared;
    if (known->cart.mapper == e.cart.mapper) continue;
    found[e.title] = "table " + std::to_string(e.cart.mapper) + ", databases " +
                     std::to_string(known->cart.mapper) + " (" + e.slot + ", " + e.board + ")";
  }
  EXPECT_GT(compared, 3000u);
  // A new disagreement fails and is printed in the shape of a row for the table. The second loop
  // works the other way: an explanation whose game now agrees fails too, so the table cannot go
  // stale.
  for (const auto& [title, what] : found)
    EXPECT_TRUE(kKnownDisagreements.count(title)) << "not explained: {\"" << title << "\", \"" << what << "\"},";
  for (const auto& [title, why] : kKnownDisagreements)
    EXPECT_TRUE(found.count(title)) << "no longer disagrees: " << title;
}

}  // namespace
}  // namespace kestrel
