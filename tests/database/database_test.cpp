// The readers of the three formats, their index, and what they make of bad input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/implied_header.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using db::Database;
using db::DbFormat;
using test::Bytes;
using test::MakeHeader;

// Two PRG and one CHR unit, which the tests below see again as 32768 and 8192 bytes. The hashes of
// the made-up databases come from this image and kOther, so both must keep different contents or
// their keys would coincide.
const Bytes kRom = test::RomBytes(MakeHeader(2, 1, 0x01));
const Bytes kOther = test::RomBytes(MakeHeader(1, 1), 0, 0x30, 0x90);

// Shares its name with the type, which is why the type is written db::Sha1 inside. The check is an
// EXPECT because ASSERT macros return without a value and so only work in void functions.
db::Sha1 Sha1(const Bytes& key) {
  db::Sha1 sha1{};
  EXPECT_TRUE(db::ParseSha1(test::Sha1Of(key), sha1));
  return sha1;
}

// The error Parse throws for `text`, or "" when it reads.
std::string ParseError(const std::string& text) {
  try {
    // No file is opened here: the name only labels the text, and comes back as the path at the
    // start of each expected message.
    Database::Parse("bad.xml", text);
  } catch (const IoError& e) {
    // Only IoError is turned into text. Any other exception leaves the helper and fails the
    // calling test.
    return e.path().string() + ": " + e.reason();
  }
  return "";
}

TEST(DatabaseRead, EachFormatFoundFromItsContent) {
  const Bytes key = test::PrgChrOf(kRom);
  const Database nst = Database::Parse(
      "NstDatabase.xml",
      test::NstXml(test::NstGame(key, "system=\"NES-PAL-B\" dump=\"bad\"",
                                 "type=\"NES-SKROM\" mapper=\"1\"",
                                 "<prg size=\"32k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" "
                                 "battery=\"1\" />\n<wram size=\"2k\" />\n<pad h=\"0\" v=\"1\" />\n")));
  EXPECT_EQ(nst.format(), DbFormat::NstDatabase);
  EXPECT_EQ(nst.key_kind(), db::KeyKind::PrgChr);
  ASSERT_EQ(nst.entries().size(), 1u);
  // A reference into the database's own entries, so its address can be compared with what the
  // index returns further down.
  const db::DbEntry& e = nst.entries()[0];
  EXPECT_EQ(e.board, "NES-SKROM");
  EXPECT_EQ(e.system, "NES-PAL-B");
  EXPECT_EQ(e.status, "bad");
  EXPECT_EQ(e.dump, db::DumpKind::Bad);
  EXPECT_EQ(e.cart.mapper, 1);
  EXPECT_EQ(e.cart.prg_bytes, 32768u);
  EXPECT_EQ(e.cart.chr_bytes, 8192u);
  // The two wram elements are sorted by their battery attribute: the 8k one with battery="1"
  // becomes PRG NVRAM, the 2k one plain PRG RAM. Neither may end up as CHR RAM.
  EXPECT_EQ(e.cart.chr_ram_bytes, 0u);
  EXPECT_EQ(e.cart.prg_nvram_bytes, 8192u);
  EXPECT_EQ(e.cart.prg_ram_bytes, 2048u);
  EXPECT_TRUE(e.cart.battery);
  // The pad element carries h="0" v="1", which reads as horizontal mirroring, not vertical.
  EXPECT_EQ(e.cart.mirroring, db::DbMirroring::Horizontal);
  EXPECT_EQ(e.cart.timing, 1);
  EXPECT_EQ(e.cart.console_type, 0);
  // Compares addresses, not contents: the lookup must return the stored entry itself.
  EXPECT_EQ(nst.FindSha1(Sha1(key)), &e);

  const Bytes after = test::AfterHeaderOf(kRom);
  const Database hsi = Database::Parse(
      "nes.hsi", test::HsiXml(test::HsiHash(after, "Game &amp; Watch (U)", "Overdumped Image",
                                            "4 243 2 1")));
  EXPECT_EQ(hsi.format(), DbFormat::MameHash);
  EXPECT_EQ(hsi.key_kind(), db::KeyKind::AfterHeader);
  ASSERT_EQ(hsi.entries().size(), 1u);
  const db::DbEntry& h = hsi.entries()[0];
  EXPECT_EQ(h.title, "Game & Watch (U)");
  EXPECT_EQ(h.dump, db::DumpKind::Overdump);
  EXPECT_EQ(h.cart.mapper, 4);
  // FLAGS 243 = 0xF3: bits 0-3 are byte 6's (vertical, battery, no four-screen; the
  // trainer bit is the ROM's own), the rest is ignored.
  EXPECT_EQ(h.cart.mirroring, db::DbMirroring::Vertical);
  EXPECT_TRUE(h.cart.battery);
  EXPECT_FALSE(h.cart.four_screen);
  // Extrainfo gives sizes in units: 2 * 16384 = 32768 bytes of PRG, and below it 1 * 8192 bytes of
  // CHR.
  EXPECT_EQ(h.cart.prg_bytes, 32768u);
  EXPECT_EQ(h.cart.chr_bytes, 8192u);
  // The four extrainfo numbers carry neither timing nor console type, so both stay at -1. That
  // differs from 0, which the first database gives as a real console type.
  EXPECT_EQ(h.cart.timing, -1);
  EXPECT_EQ(h.cart.console_type, -1);

  const Database dat = Database::Parse("nointro.dat", test::DatXml(test::DatGame("Game (USA)", after)));
  EXPECT_EQ(dat.format(), DbFormat::Logiqx);
  ASSERT_EQ(dat.entries().size(), 1u);
  EXPECT_EQ(dat.entries()[0].title, "Game (USA)");
  // This format supplies a name, a size and hashes but nothing about the board, so the cartridge
  // data is marked as not known.
  EXPECT_FALSE(dat.entries()[0].cart.known);
  EXPECT_TRUE(dat.entries()[0].has_size);
  EXPECT_EQ(dat.entries()[0].size, after.size());
  // The needs_ flags tell which hashes a lookup has to have computed. An entry with a SHA-1 asks
  // for that alone; the CRC is needed only when an entry has nothing better, as the CRC-only test
  // shows.
  EXPECT_TRUE(dat.needs_sha1());
  EXPECT_FALSE(dat.needs_crc());
}

TEST(DatabaseRead, HashesInEitherCaseAndTheFirstEntryOfAHashDecides) {
  const Bytes key = test::PrgChrOf(kRom);
  std::string lower = test::NstGame(key, "system=\"NES-NTSC\" dump=\"ok\"", "mapper=\"1\"",
                                    "<prg size=\"32k\" />\n");
  // The whole element is lowered, hashes included. The cast to unsigned char matters because
  // std::tolower is undefined for negative char values.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string second = test::NstGame(key, "system=\"NES-PAL\" dump=\"ok\"", "mapper=\"2\"",
                                           "<prg size=\"32k\" />\n");
  const std::string other = test::NstGame(test::PrgChrOf(kOther), "system=\"Famicom\"",
                                          "mapper=\"3\"", "<prg size=\"16k\" />\n");
  // The order of concatenation is what is tested: the lower-case entry with mapper 1 precedes the
  // one with mapper 2 for the same hash, so the lookup must give mapper 1.
  const Database db = Database::Parse("db.xml", test::NstXml(lower + second + other));
  ASSERT_EQ(db.entries().size(), 3u);
  EXPECT_EQ(db.distinct_hashes(), 2u);  // the duplicate counts as an entry only
  const db::DbEntry* found = db.FindSha1(Sha1(key));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->cart.mapper, 1);
  std::uint32_t crc = 0;
  ASSERT_TRUE(db::ParseCrc(test::CrcOf(key), crc));
  // The CRC index follows the same rule as the SHA-1 index: both lead to the first entry, not to
  // its duplicate.
  EXPECT_EQ(db.FindCrc(crc), found);
  EXPECT_EQ(db.FindSha1(db::Sha1{}), nullptr);
}

TEST(DatabaseRead, CrcOnlyEntriesMatchByCrcAndSize) {
  const Bytes after = test::AfterHeaderOf(kRom);
  const Database dat = Database::Parse("old.dat", test::DatXml(test::DatGame("Old", after, true)));
  EXPECT_FALSE(dat.needs_sha1());
  EXPECT_TRUE(dat.needs_crc());
  // Built by hand with a CRC and a length but no SHA-1, so Match can only decide by those two.
  db::KeyDigest key;
  key.valid = true;
  key.has_crc = db::ParseCrc(test::CrcOf(after), key.crc);
  key.length = after.size();
  EXPECT_NE(dat.Match(key), nullptr);
  key.length += 1;  // the same CRC32 of other bytes
  EXPECT_EQ(dat.Match(key), nullptr);
}

TEST(DatabaseBadInput, BrokenFilesAreErrorsNamingFileAndLine) {
  // Each expected error is the beginning of the message. In the broken tag case the rom tag opens
  // on the fourth line of the text, but the parser only notices on the fifth, where it meets a new
  // tag instead of an attribute, so the fifth is reported.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"broken tag", "<?xml version=\"1.0\"?>\n<datafile>\n\t<game name=\"a\">\n\t<rom name=\"x\"\n</datafile>\n",
       "bad.xml: line 5: Error parsing start element tag"},
      {"mismatched tags", "<hashfile>\n<hash name=\"a\">\n</hashfile>\n",
       "bad.xml: line 3: Start-end tags mismatch"},
      {"empty", "", "bad.xml: empty file: not a ROM database"},
      {"no element", "<?xml version=\"1.0\"?>\n\n", "bad.xml: line 3: No document element found"},
      {"other root", "<?xml version=\"1.0\"?>\n\n<mame build=\"0.251\"/>\n",
       "bad.xml: line 3: not a ROM database: the root element is <mame>"},
      {"not XML", "NES\x1a\x02\x01", "bad.xml: line 1: No document element found"},
  };
  for (const auto& c : cases) {
    const std::string error = ParseError(c.text);
    // Only the beginning is compared, so a message may carry more detail after it. Text that
    // parses without error gives an empty string, which differs from every expected beginning and
    // fails too.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
  }
}

TEST(DatabaseBadInput, FilesOver64MbAreRefusedUnread) {
  test::TempDir dir;
  const fs::path big = dir / "big.dat";
  {
    // Sparse: 100 MB that take no disk.
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extends the new file to 100 * 1048576 = 104857600 bytes, the figure expected in the error
    // detail and well above the limit of 64 MB.
    ASSERT_EQ(ftruncate(fd, 100 << 20), 0);
    close(fd);
  }
  try {
    Database::Load(big);
    // FAIL returns from the test, so a load that succeeds is reported here and does not reach the
    // handler.
    FAIL() << "loaded";
  } catch (const IoError& e) {
    EXPECT_EQ(e.path(), big);
    EXPECT_EQ(e.reason(), "larger than 64 MB: not read as a ROM database");
    EXPECT_EQ(e.detail(), "the file has 104857600 bytes");
  }
  const fs::path empty = dir / "empty.xml";
  test::WriteText(empty, "");
  EXPECT_THROW(Database::Load(empty), IoError);
  EXPECT_THROW(Database::Load(dir / "missing.xml"), IoError);
  EXPECT_THROW(Database::Load(dir.path()), IoError);  // a folder is no file
}

TEST(DatabaseBadInput, EntitiesAreNeverExpanded) {
  // pugixml skips the document type: neither an external entity (it never fetches
  // one) nor the nested ones of a "billion laughs" are expanded; the reference stays
  // text. The predefined ones and character references are.
  test::TempDir dir;
  const fs::path secret = dir / "secret.txt";
  // The file really exists and can be read, so a parser that did fetch external entities would put
  // its text in the title and fail the comparison.
  test::WriteText(secret, "TOP SECRET");
  const Bytes after = test::AfterHeaderOf(kRom);
  std::string dtd = "<!DOCTYPE datafile [\n<!ENTITY xxe SYSTEM \"file://" + secret.string() +
                    "\">\n<!ENTITY lol \"lol\">\n";
  // Builds the nested entities: lol1 is ten times lol, and each later one is ten times the one
  // before. Expanded, lol9 would be 10^9 copies of three letters, about 3 GB of text.
  for (int i = 1; i < 10; ++i) {
    dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) dtd += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  dtd += "]>\n";
  const std::string text = "<?xml version=\"1.0\"?>\n" + dtd + "<datafile>\n" +
                           test::DatGame("&xxe;", after) + test::DatGame("&lol9;", test::PrgChrOf(kRom)) +
                           test::DatGame("A &amp; B &#233;", test::AfterHeaderOf(kOther)) +
                           "</datafile>\n";
  const Database dat = Database::Parse("evil.dat", text);
  ASSERT_EQ(dat.entries().size(), 3u);
  EXPECT_EQ(dat.entries()[0].title, "&xxe;");
  EXPECT_EQ(dat.entries()[1].title, "&lol9;");
  // Character reference 233 is U+00E9, which is the two bytes C3 A9 in UTF-8.
  EXPECT_EQ(dat.entries()[2].title, "A & B \xC3\xA9");
}

TEST(DatabaseBadInput, EntriesThatCannotBeUsedAreIgnoredAndCounted) {
  const Bytes key = test::PrgChrOf(kRom);
  // Every game made here has the same key, so the entries differ only in what makes them usable or
  // not.
  const auto game = [&](const std::string& attrs, const std::string& board_attrs,
                        const std::string& board) {
    return test::NstGame(key, attrs, board_attrs, board);
  };
  const std::string prg = "<prg size=\"32k\" />\n";
  // The numbers noted beside the games are where each cartridge element starts in the text, not
  // where the bad value stands. Each game takes seven lines, so they go up by seven from 4. A
  // change to the layout of the fixture, or a game of another length, shifts all that follow.
  const std::string nst = test::NstXml(
      game("system=\"NES-NTSC\"", "mapper=\"5000\"", prg) +            // line 4
      game("system=\"NES-NTSC\"", "mapper=\"x\"", prg) +               // line 11
      game("system=\"NES-NTSC\"", "mapper=\"1\"", "<prg size=\"0k\" />\n") +   // 18
      game("system=\"NES-NTSC\"", "mapper=\"1\"", "<chr size=\"8k\" />\n") +   // 25: no PRG
      game("system=\"NES-NTSC\"", "mapper=\"1\"", "<prg size=\"32\" />\n") +   // 32
      "    <game>\n        <cartridge crc=\"XYZ\" sha1=\"\">\n            <board mapper=\"1\">\n" +
      prg + "            </board>\n        </cartridge>\n    </game>\n" +     // 39
      "    <game>\n        <cartridge system=\"Famicom\">\n            <board mapper=\"1\">\n" +
      prg + "            </board>\n        </cartridge>\n    </game>\n" +     // 46
      game("system=\"NES-NTSC\"", "mapper=\"289\"", prg) +             // kept: NES 2.0
      game("system=\"NES-NTSC\"", "type=\"UNL-EDU2000\"", prg));       // kept: no mapper
  const Database db = Database::Parse("nst.xml", nst);
  // Both a PRG of 0k and a board without any prg element end as PRG size 0. A size without its k
  // is a different error, because the unit is required.
  const std::vector<std::pair<std::uint32_t, std::string>> want = {
      {4, "mapper \"5000\" is not 0-4095"},
      {11, "mapper \"x\" is not 0-4095"},
      {18, "PRG size 0"},
      {25, "PRG size 0"},
      {32, "prg size \"32\" is not a size in k"},
      {39, "crc \"XYZ\" is not 8 hex digits"},
      {46, "no crc or sha1"}};
  std::vector<std::pair<std::uint32_t, std::string>> got;
  for (const auto& i : db.ignored()) got.emplace_back(i.line, i.reason);
  EXPECT_EQ(got, want);
  ASSERT_EQ(db.entries().size(), 2u);
  EXPECT_EQ(db.entries()[0].cart.mapper, 289);
  // A board without a mapper attribute is kept with mapper -1, while an attribute that cannot be
  // read, such as "x" above, drops the entry.
  EXPECT_EQ(db.entries()[1].cart.mapper, -1);
  // The two kept games share one key, so they are two entries but a single hash.
  EXPECT_EQ(db.distinct_hashes(), 1u);

  const Bytes after = test::AfterHeaderOf(kRom);
  // Seven entries: five are dropped for a mapper above 4095, no PRG, too few numbers, too many
  // numbers and a minus sign. The negative mapper is refused as malformed extrainfo, not as out of
  // range. Mapper 289 and the entry with blank extrainfo are kept.
  const Database hsi = Database::Parse(
      "nes.hsi", test::HsiXml(test::HsiHash(after, "a", "", "4096 0 2 1") +
                              test::HsiHash(after, "b", "", "4 0 0 1") +
                              test::HsiHash(after, "c", "", "4 0 2") +
                              test::HsiHash(after, "d", "", "4 0 2 1 7") +
                              test::HsiHash(after, "e", "", "-4 0 2 1") +
                              test::HsiHash(after, "f", "", "289 0 2 1") +
                              test::HsiHash(after, "g", "", "")));
  std::vector<std::string> reasons;
  for (const auto& i : hsi.ignored()) reasons.push_back(i.reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "mapper 4096 is not 0-4095", "PRG size 0",
                         "extrainfo \"4 0 2\" is not MAPPER FLAGS PRG16 CHR8",
                         "extrainfo \"4 0 2 1 7\" is not MAPPER FLAGS PRG16 CHR8",
                         "extrainfo \"-4 0 2 1\" is not MAPPER FLAGS PRG16 CHR8"}));
  ASSERT_EQ(hsi.entries().size(), 2u);
  EXPECT_EQ(hsi.entries()[0].cart.mapper, 289);
  EXPECT_FALSE(hsi.entries()[1].cart.known);  // no extrainfo: a name, no header

  const Database dat = Database::Parse(
      "x.dat", test::DatXml("<game name=\"md5 only\"><rom name=\"a.nes\" size=\"1\" "
                            "md5=\"00000000000000000000000000000000\"/></game>\n"
                            "<game name=\"bad size\"><rom name=\"a.nes\" size=\"1k\" crc=\"12345678\"/></game>\n"
                            "<game name=\"bad sha1\"><rom name=\"a.nes\" sha1=\"12345678\"/></game>\n"
                            // The CRC32 of no bytes: it would match every empty key.
                            "<game name=\"empty\"><rom name=\"a.nes\" size=\"0\" crc=\"00000000\"/></game>\n"));
  reasons.clear();
  for (const auto& i : dat.ignored()) reasons.push_back(i.reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{"no crc or sha1", "size \"1k\" is not a number",
                                               "sha1 \"12345678\" is not 40 hex digits", "size 0"}));
  EXPECT_TRUE(dat.entries().empty());
}

TEST(DatabaseSet, DefaultsGivenAndNone) {
  test::TempDir dir;
  const fs::path a = dir / "a.dat";
  const fs::path b = dir / "b.hsi";
  test::WriteText(a, test::DatXml(""));
  test::WriteText(b, test::HsiXml(""));
  const char* saved = std::getenv("KESTREL_DATABASES");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
  // environment changes.
  const std::string old = saved ? saved : "";
  // The doubled colon leaves a blank piece between the two paths. It must be skipped, and the
  // order of the variable kept: b before a.
  setenv("KESTREL_DATABASES", (b.string() + "::" + a.string()).c_str(), 1);
  EXPECT_EQ(db::DefaultDatabasePaths(), (std::vector<fs::path>{b, a}));
  db::DbSet set = db::DbSet::Load({});
  ASSERT_EQ(set.databases().size(), 2u);
  EXPECT_EQ(set.databases()[0].format(), DbFormat::MameHash);
  // The variable still names both files here, so a single database proves that given paths are
  // used instead of the defaults, not added to them.
  set = db::DbSet::Load({a});  // --db replaces the defaults
  ASSERT_EQ(set.databases().size(), 1u);
  EXPECT_EQ(set.databases()[0].format(), DbFormat::Logiqx);
  setenv("KESTREL_DATABASES", "", 1);
  try {
    db::DbSet::Load({});
    FAIL() << "loaded";
  } catch (const db::NoDatabaseError& e) {
    EXPECT_STREQ(e.what(), "no database: install nestopia or mame-data, or give --db FILE");
  }
  // The environment belongs to the whole test process. A variable that was not set before is
  // removed again, not left behind as a blank one.
  if (saved)
    setenv("KESTREL_DATABASES", old.c_str(), 1);
  else
    unsetenv("KESTREL_DATABASES");
}

// Files parsed side by side: the databases in the order given, and of several that
// cannot be read the first one given is the error.
TEST(DatabaseSet, LoadsInTheOrderGivenAndFailsOnTheFirstBadFile) {
  test::TempDir dir;
  const fs::path dat = dir / "a.dat", hsi = dir / "b.hsi", empty = dir / "c.xml", bad = dir / "d.xml";
  test::WriteText(dat, test::DatXml(""));
  test::WriteText(hsi, test::HsiXml(""));
  test::WriteText(empty, "");
  test::WriteText(bad, "<database><game>");
  // The same path given twice is loaded twice: duplicates are neither merged nor moved.
  const db::DbSet set = db::DbSet::Load({hsi, dat, hsi});
  ASSERT_EQ(set.databases().size(), 3u);
  EXPECT_EQ(set.databases()[0].format(), DbFormat::MameHash);
  EXPECT_EQ(set.databases()[1].format(), DbFormat::Logiqx);
  EXPECT_EQ(set.databases()[2].format(), DbFormat::MameHash);
  // Each case lists the paths and the one whose error must come out. The last two mix in a missing
  // file, which may fail sooner than one that has to be parsed; the position in the list still
  // decides, not which failure comes first.
  const struct {
    std::vector<fs::path> paths;
    fs::path failing;
  } cases[] = {{{dat, empty, bad}, empty}, {{dat, bad, empty}, bad}, {{bad, dir / "none.xml"}, bad},
               {{dat, dir / "none.xml", empty}, dir / "none.xml"}};
  for (const auto& c : cases) {
    try {
      db::DbSet::Load(c.paths);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL would
      // end the test.
      ADD_FAILURE() << "loaded " << c.failing;
    } catch (const IoError& e) {
      EXPECT_EQ(e.path(), c.failing);
    }
  }
}

// The installed files, where they are: the reader's count against one made here from
// the text, and every hash of the text found in the index.
struct TextCount {
  // Counts every opener found, with or without a SHA-1, so it can exceed the size of the map
  // below.
  std::size_t elements = 0;
  std::map<std::uint32_t, std::string> sha1_by_line;  // the line of each element
};

// Scans the raw text without an XML parser, so that its count is independent of the reader it is
// compared with. Openers should end in a space: "<hash " then matches a hash element but not the
// <hashfile root.
TextCount CountElements(const std::string& text, const std::vector<std::string>& openers) {
  TextCount count;
  std::size_t line = 1, pos = 0;
  while (pos < text.size()) {
    // Elements inside comments must not be counted, since the reader does not see them. The
    // newlines of the comment are still added, or every later element would get too low a line. An
    // unclosed comment runs to the end of the text.
    if (text.compare(pos, 4, "<!--") == 0) {
      const std::size_t end = text.find("-->", pos);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 3;
      line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                                  text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
      pos = stop;
      continue;
    }
    if (text[pos] == '\n') ++line;
    for (const std::string& opener : openers) {
      if (text.compare(pos, opener.size(), opener) != 0) continue;
      ++count.elements;
      const std::size_t close = text.find('>', pos);
      const std::size_t at = text.find(" sha1=\"", pos);
      // The SHA-1 must lie before the closing bracket, otherwise it belongs to a later element. If
      // there is none, find returns npos, which is never below close. The 7 skips the searched
      // text itself, a space, sha1, the equals sign and the quote; 40 is the length of a SHA-1 in
      // hex.
      if (at < close) count.sha1_by_line[static_cast<std::uint32_t>(line)] = text.substr(at + 7, 40);
    }
    ++pos;
  }
  return count;
}

void CheckInstalled(const fs::path& path, const std::vector<std::string>& openers,
                    DbFormat format) {
  const auto bytes = test::ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const TextCount count = CountElements(text, openers);
  const Database db = Database::Load(path);
  EXPECT_EQ(db.format(), format);
  // Every element of the text must be accounted for, either as an entry or as ignored; one dropped
  // silently would make the sum too small.
  EXPECT_EQ(db.entries().size() + db.ignored().size(), count.elements) << path;
  std::set<std::uint32_t> ignored_lines;
  for (const auto& i : db.ignored()) ignored_lines.insert(i.line);
  std::set<std::string> distinct;
  for (const auto& [line, hex] : count.sha1_by_line) {
    // Hashes of ignored elements are not expected in the index, so they are left out of both the
    // lookup and the distinct count. The match is by line, so the reader and CountElements must
    // number lines alike.
    if (ignored_lines.count(line)) continue;
    db::Sha1 sha1{};
    ASSERT_TRUE(db::ParseSha1(hex, sha1)) << hex;
    EXPECT_NE(db.FindSha1(sha1), nullptr) << path << " line " << line;
    std::string upper = hex;
    // Brought to one case so that a hash written in both cases counts once, as it does in the
    // index.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    distinct.insert(upper);
  }
  EXPECT_EQ(db.distinct_hashes(), distinct.size()) << path;
}

TEST(DatabaseInstalled, NstDatabaseCountsAsItsText) {
  const fs::path path = "/usr/share/nestopia/NstDatabase.xml";
  if (!fs::exists(path)) GTEST_SKIP() << "nestopia is not installed";
  // This format has two kinds of element that carry hashes, and both have to be counted for the
  // sum to come out.
  CheckInstalled(path, {"<cartridge ", "<arcade "}, DbFormat::NstDatabase);
}

TEST(DatabaseInstalled, MameHashFileCountsAsItsText) {
  const fs::path path = "/usr/share/games/mame/hash/nes.hsi";
  if (!fs::exists(path)) GTEST_SKIP() << "mame-data is not installed";
  CheckInstalled(path, {"<hash "}, DbFormat::MameHash);
}

// The implied headers of a few entries of the installed files, one of each kind
// (read off the entries by hand).
TEST(DatabaseInstalled, ImpliedHeadersOfAFewEntries) {
  // Headers are written as 32 hex digits for 16 bytes. The mapper is spread over bytes 6, 7 and 8:
  // for 76-in-1 these are 10, 28 and 01, which give 1, 2 and 1 as low, middle and high digit, so
  // 0x121 = 289. The 8 in byte 7 marks NES 2.0; the NES-TLROM entry does without it and has its
  // PAL bit in byte 9, while Dendy needs NES 2.0 for the 03 in byte 12.
  const struct {
    const char* file;
    const char* sha1;
    const char* header;
  } cases[] = {
      {"/usr/share/nestopia/NstDatabase.xml", "4BCD36C05FCAF45C74001257C65AFB7EC5FA53D7",
       "4E45531A101040000001000000000000"},  // NES-TLROM, NES-PAL
      {"/usr/share/nestopia/NstDatabase.xml", "E0572DA111D05BF622EC137DF8A658F7B0687DDF",
       "4E45531A020238610000000000000000"},  // VS-Unisystem, mapper 99
      {"/usr/share/nestopia/NstDatabase.xml", "7434AFE89BCAE2A5B73397CF5B7DB0B59D2953E0",
       "4E45531A040848000000000000000000"},  // NES-TVROM
      {"/usr/share/nestopia/NstDatabase.xml", "966D61DF2F514B8EA83B99ADE6E666A81A8647A9",
       "4E45531A102040080000000003000000"},  // Dendy
      {"/usr/share/nestopia/NstDatabase.xml", "EDF63A18C3DD2B6551528E20CE8D3581575ADA11",
       "4E45531A0810100A0000000000000000"},  // Playchoice-10
      {"/usr/share/nestopia/NstDatabase.xml", "17869C4F55461D50E134CC3A4D15B89E7CAF8DE3",
       "4E45531A081020080100000000000000"},  // mapper 258
      {"/usr/share/nestopia/NstDatabase.xml", "63B1B7ADDD85F6DF6AC46FA076A30C5BCB45590A",
       "4E45531A080870780000000700000000"},  // NES-TQROM: CHR ROM and 8 KB CHR RAM
      {"/usr/share/games/mame/hash/nes.hsi", "71f8548373650583a8e9b9d7829f9047b0ffc129",
       "4E45531A800010280100000700000000"},  // 76-in-1, mapper 289
      {"/usr/share/games/mame/hash/nes.hsi", "56fe858d1035dce4b68520f457a0858bae7bb16d",
       "4E45531A100010000000000000000000"},  // '89 Dennou Kyuusei Uranai (J)
  };
  // Keeps each database by path, so a file named by several cases is parsed once.
  std::map<std::string, Database> loaded;
  for (const auto& c : cases) {
    if (!fs::exists(c.file)) continue;
    auto it = loaded.find(c.file);
    if (it == loaded.end()) it = loaded.emplace(c.file, Database::Load(c.file)).first;
    db::Sha1 sha1{};
    ASSERT_TRUE(db::ParseSha1(c.sha1, sha1));
    const db::DbEntry* e = it->second.FindSha1(sha1);
    if (!e) continue;  // another version of the file
    const auto header = db::ImpliedHeader(e->cart, nullptr);
    ASSERT_TRUE(header.has_value()) << c.sha1;
    std::string hex;
    // High digit first and in upper case, to match the way the expected headers are written.
    for (const std::uint8_t b : *header) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 0x0F];
    }
    EXPECT_EQ(hex, c.header) << c.sha1;
  }
  // Reached with nothing loaded only if neither file exists; with one of them installed, its cases
  // have run and the others were passed over.
  if (loaded.empty()) GTEST_SKIP() << "neither nestopia nor mame-data is installed";
}

}  // namespace
}  // namespace kestrel
