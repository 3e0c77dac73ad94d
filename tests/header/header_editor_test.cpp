/*
 * Exercises the header editor's logic without a window: opening a 16-byte header as fields,
 * rebuilding the record from edited fields, saving it and repairing dirty files. The usual path is
 * that Load writes a ROM to a temporary folder, reads it back and opens the editor, then a test
 * copies open.fields, changes some and calls UpdateHeader. That call also takes the current hex
 * record, which supplies bytes no field owns, and a NES_class, which decides the layout and what
 * counts as modified. Clean iNES, dirty and NES 2.0 headers follow different layouts, so tests
 * check which bytes each lets a field change. A record and its layout header must therefore be
 * passed on together.
 */
#include "tools/header/header_editor.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "core/io_error.h"
#include "core/text.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Header;
using test::MakeHeader;

// The editor after Open on a .nes file of header `h`.
struct Loaded {
  // The header as read from the file. Tests pass it back to UpdateHeader, where its layout governs
  // the rebuild and its raw bytes are what `modified` is measured against.
  NES_class cur;
  HeaderOpen open;
};
// `file` names both the file on disk and the list entry, so its extension decides whether the
// editor loads and whether Reload is offered. The header has to be read into l.cur before
// OpenHeaderEditor, which takes the field values from it.
Loaded Load(const test::TempDir& dir, const Header& h, const std::string& file = "Game.nes") {
  test::WriteRom(dir / file, h);
  Loaded l;
  ReadNesHeader(dir / file, l.cur);
  const tf_list entry = FileEntry(file, 40).value();
  l.open = OpenHeaderEditor(&entry, l.cur);
  return l;
}

// The record is a string whose char may be signed, so without the cast 0xF0 could compare as -16
// instead of 240. at() throws for an index beyond the record, which includes any index into an
// empty one.
std::uint8_t Byte(const HeaderUpdate& u, int k) {
  return static_cast<std::uint8_t>(u.record.bytes.at(static_cast<std::size_t>(k)));
}

// Runs Update with untouched fields and expects the same hex, bytes and fields back, so a field
// whose text loses part of its byte shows up here. The cases cover clean, text-filled,
// damaged-signature and zero-sized headers.
TEST(HeaderEditorOpen, ShowsTheRecordAndRebuildsItByteForByte) {
  test::TempDir dir;
  Header text_tail = MakeHeader(2, 1, 0x13, 0x55);  // VS bit and a mapper nibble in byte 7
  // The text has eight characters, so k - 8 maps it onto bytes 8 to 15 and the string's terminator
  // is not copied.
  for (int k = 8; k < 16; ++k) text_tail[static_cast<std::size_t>(k)] = "OOLTOOL!"[k - 8];
  Header zero_sign = MakeHeader(1, 0);
  zero_sign[1] = 0;
  Header pal_ram = MakeHeader(8, 16, 0x4F, 0xA1);
  pal_ram[8] = 3;
  pal_ram[9] = 1;
  // The last header has both sizes zero and mapper 255: the upper half of byte 6 gives 0x0F and
  // the upper half of byte 7 gives 0xF0. Its byte 6 also has the battery bit 0x02 set.
  const Header cases[] = {MakeHeader(8, 16, 0x40), text_tail, zero_sign, pal_ram,
                          MakeHeader(0, 0, 0xF2, 0xF0)};
  for (const auto& h : cases) {
    const Loaded l = Load(dir, h);
    ASSERT_TRUE(l.open.loaded);
    EXPECT_FALSE(l.open.record.modified);
    // The repair is offered exactly when the header was judged dirty.
    EXPECT_EQ(l.open.clear_enabled, l.cur.dirty);
    const HeaderUpdate u = UpdateHeader(l.open.fields, l.open.record.hex, l.cur);
    EXPECT_EQ(u.record.hex, l.open.record.hex);
    // Compared with raw and not with `h`, because the two differ for the case with a zero in its
    // signature.
    EXPECT_EQ(u.record.bytes, l.cur.raw);
    EXPECT_FALSE(u.record.modified);
    EXPECT_EQ(u.fields, l.open.fields);
  }

  const Loaded l = Load(dir, MakeHeader(8, 16, 0x40));
  // Each byte takes three characters, the last one with its trailing space too, so a full record
  // is 48 characters long and byte k starts at 3 * k.
  EXPECT_EQ(l.open.record.hex, "4E 45 53 1A 08 10 40 00 00 00 00 00 00 00 00 00 ");
  EXPECT_EQ(l.open.record.ascii, "NES\x1A\x08\x10@.........");
  EXPECT_EQ(l.open.fields.hdr, "NES\x1A");
  // 8 banks of 16 KB are shown as 128.
  EXPECT_EQ(l.open.fields.prg, "128");
  // The upper half of byte 6 is the mapper's low nibble: 0x40 >> 4 is 4, and byte 7 adds nothing.
  EXPECT_EQ(l.open.fields.mapper, "4");
  EXPECT_EQ(l.open.fields.mapper_row, 4);
  EXPECT_EQ(l.open.fields.mirroring, Mirroring::Horizontal);
  EXPECT_EQ(l.open.fields.region, Region::Ntsc);
  EXPECT_TRUE(l.open.reload_enabled);
  EXPECT_FALSE(l.open.clear_enabled);

  // A zero signature byte reads "." and is written back as 0x2E, which is what raw holds.
  const Loaded z = Load(dir, zero_sign);
  EXPECT_EQ(z.open.fields.hdr, "N.S\x1A");
  // Twelve characters are the four signature bytes.
  EXPECT_EQ(z.open.record.hex.substr(0, 12), "4E 2E 53 1A ");
}

// Loading depends on the entry: a header image loads like a ROM, and the upper-case name shows
// that case does not matter. Another .bin, a folder whose name ends in .hdr and a null entry leave
// the editor empty.
TEST(HeaderEditorOpen, WhichEntriesLoad) {
  test::TempDir dir;
  const Loaded image = Load(dir, MakeHeader(2, 1), "Game.hdr.bin");
  EXPECT_TRUE(image.open.loaded);
  EXPECT_FALSE(image.open.reload_enabled);  // Reload is for .nes files only

  const NES_class cur = image.cur;
  const tf_list prg{"Game.prg", EntryKind::Bin, 32768, "Game.prg.bin"};
  const tf_list upper{"GAME.HDR", EntryKind::Bin, 16, "GAME.HDR.BIN"};
  const tf_list folder{"Game.hdr", EntryKind::Folder, kFolderSize, ""};
  EXPECT_TRUE(HasHeader(&upper));
  // The cast gives nullptr the same type as the other two pointers; the braced list needs one
  // element type to be deduced.
  for (const tf_list* entry : {&prg, &folder, static_cast<const tf_list*>(nullptr)}) {
    const HeaderOpen open = OpenHeaderEditor(entry, cur);
    EXPECT_FALSE(open.loaded);
    EXPECT_FALSE(HasHeader(entry));
    EXPECT_EQ(open.record.hex, "");
    EXPECT_FALSE(open.reload_enabled);
    // Empty editor: Update leaves everything as it is.
    HeaderFields f = open.fields;
    // This is above the PRG limit and would become 4095 if Update ran. `cur` is a filled header
    // here, so it is the empty hex record that makes Update return the fields unchanged.
    f.prg = "99999";
    const HeaderUpdate u = UpdateHeader(f, open.record.hex, cur);
    EXPECT_EQ(u.fields.prg, "99999");
    EXPECT_EQ(u.record.hex, "");
  }
}

// PRG counts in units of 16 KB, CHR and RAM in units of 8 KB, and the division drops the
// remainder: 40 / 16 gives byte 2 while the text stays 40. The limits are the largest values whose
// quotient fits a byte: 4095 / 16 and 2047 / 8 are both 255.
TEST(HeaderEditorUpdate, NumberFieldsClampAndDivide) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(8, 16, 0x40));
  const struct {
    // A pointer to member lets one loop write and read back any of the three text fields.
    std::string HeaderFields::*field;
    const char* text;
    // The text expected in the field afterwards. It differs from the typed text when that was
    // empty, negative or above the limit; leading zeros and a plus sign are kept.
    const char* shown;
    int byte;
    std::uint8_t value;
  } cases[] = {
      {&HeaderFields::prg, "4096", "4095", 4, 0xFF}, {&HeaderFields::prg, "40", "40", 4, 0x02},
      {&HeaderFields::prg, "", "0", 4, 0x00},        {&HeaderFields::prg, "-5", "0", 4, 0x00},
      {&HeaderFields::prg, "0016", "0016", 4, 0x01}, {&HeaderFields::prg, "+32", "+32", 4, 0x02},
      {&HeaderFields::chr, "2048", "2047", 5, 0xFF}, {&HeaderFields::chr, "12", "12", 5, 0x01},
      {&HeaderFields::chr, "-1", "0", 5, 0x00},      {&HeaderFields::ram, "2048", "2047", 8, 0xFF},
      {&HeaderFields::ram, "-999", "0", 8, 0x00},    {&HeaderFields::ram, "16", "16", 8, 0x02},
      // A value at its limit is kept as typed; only one above it is rewritten.
      {&HeaderFields::prg, "04095", "04095", 4, 0xFF}, {&HeaderFields::prg, "4095", "4095", 4, 0xFF},
      {&HeaderFields::chr, "02047", "02047", 5, 0xFF}, {&HeaderFields::ram, "2047", "2047", 8, 0xFF},
      {&HeaderFields::prg, "004096", "4095", 4, 0xFF},
  };
  for (const auto& c : cases) {
    // Starts again from the loaded fields, so no case depends on the one before it.
    HeaderFields f = l.open.fields;
    f.*c.field = c.text;
    const HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
    EXPECT_EQ(u.fields.*c.field, c.shown) << c.text;
    EXPECT_EQ(Byte(u, c.byte), c.value) << c.text;
  }

  HeaderFields f = l.open.fields;
  f.mapper = "300";
  // Marks the number as typed, so the list row follows it. With false the row would win and
  // overwrite the number.
  f.mapper_focused = true;
  HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
  EXPECT_EQ(u.fields.mapper, "255");
  EXPECT_EQ(u.fields.mapper_row, 255);
  // 300 is cut to 255, or 0xFF. Its low nibble goes to the upper half of byte 6, whose lower half
  // holds flags that are all off here, and its high nibble to the upper half of byte 7.
  EXPECT_EQ(Byte(u, 6), 0xF0);
  EXPECT_EQ(Byte(u, 7), 0xF0);
  f.mapper = "0255";
  u = UpdateHeader(f, l.open.record.hex, l.cur);
  // At the limit the typed text stays, leading zero included, though the row is worked out from
  // its value.
  EXPECT_EQ(u.fields.mapper, "0255");
  EXPECT_EQ(u.fields.mapper_row, 255);
  f.mapper = "-7";
  u = UpdateHeader(f, l.open.record.hex, l.cur);
  EXPECT_EQ(u.fields.mapper, "0");
  EXPECT_EQ(u.fields.mapper_row, 0);
}

// Such text makes UpdateHeader throw an IoError that quotes it. A lone sign, an inner space and
// the two hexadecimal notations are refused, while signed decimals such as "+32" are accepted by
// the number fields.
TEST(HeaderEditorUpdate, TextThatIsNoNumberStopsUpdate) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(8, 16, 0x40));
  for (const char* text : {"abc", "-", "+", "1 2", "0x10", "$10"}) {
    HeaderFields f = l.open.fields;
    f.prg = "5000";  // would be rewritten if Update got that far
    f.chr = text;
    try {
      UpdateHeader(f, l.open.record.hex, l.cur);
      // Reached only when nothing was thrown. The try block is used so that the reason can be
      // compared as well as the exception type.
      ADD_FAILURE() << text;
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(HeaderEditorUpdate, FlagsAndMapperNibbles) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(1, 1));
  const struct {
    int mapper;
    Mirroring mirroring;
    bool battery, trainer, four_screen, vs;
    Region region;
    // Byte 6 holds the mapper's low nibble above four flags: 1 vertical, 2 battery, 4 trainer, 8
    // four-screen. Mapper 4 with the first three gives 0x40 + 7 = 0x47. Byte 7 holds the high
    // nibble and the VS bit, so mapper 0x1F with VS gives 0x11. Byte 9 is 1 for PAL.
    std::uint8_t b6, b7, b9;
  } cases[] = {
      {4, Mirroring::Vertical, true, true, false, false, Region::Ntsc, 0x47, 0x00, 0x00},
      {0xA5, Mirroring::Horizontal, false, false, false, false, Region::Ntsc, 0x50, 0xA0, 0x00},
      {0x1F, Mirroring::None, false, false, true, true, Region::Pal, 0xF8, 0x11, 0x01},
      {0, Mirroring::Horizontal, true, false, false, false, Region::Ntsc, 0x02, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    HeaderFields f = l.open.fields;
    f.mapper = std::to_string(c.mapper);
    // Needed for the number to count: the loaded row is 0 and would otherwise replace it.
    f.mapper_focused = true;
    f.mirroring = c.mirroring;
    f.battery = c.battery;
    f.trainer = c.trainer;
    f.four_screen = c.four_screen;
    f.vs_system = c.vs;
    f.region = c.region;
    const HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
    EXPECT_EQ(Byte(u, 6), c.b6) << c.mapper;
    EXPECT_EQ(Byte(u, 7), c.b7) << c.mapper;
    EXPECT_EQ(Byte(u, 9), c.b9) << c.mapper;
    EXPECT_EQ(u.fields.mapper_row, c.mapper);
  }
}

TEST(HeaderEditorUpdate, MapperNumberAndListKeepInStep) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(1, 1, 0x40));
  HeaderFields f = l.open.fields;
  f.mapper = "23";  // typed: the list follows
  f.mapper_focused = true;
  EXPECT_EQ(UpdateHeader(f, l.open.record.hex, l.cur).fields.mapper_row, 23);

  f.mapper_focused = false;  // a list row picked: the number follows
  f.mapper = "4";
  // 66 is 0x42, so 2 goes to the upper half of byte 6 and 4 to the upper half of byte 7. The old
  // number "4" must leave no trace.
  f.mapper_row = 66;
  HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
  EXPECT_EQ(u.fields.mapper, "66");
  EXPECT_EQ(Byte(u, 6), 0x20);
  EXPECT_EQ(Byte(u, 7), 0x40);

  f.mapper_row = -1;  // no row: row 0
  // This holds for an iNES header. With an NES 2.0 header a row of -1 leaves the number alone,
  // since its mapper may lie beyond the list.
  u = UpdateHeader(f, l.open.record.hex, l.cur);
  EXPECT_EQ(u.fields.mapper_row, 0);
  EXPECT_EQ(u.fields.mapper, "0");
}

// A signature shorter than four characters is filled up with zero bytes, so the later bytes keep
// their places and the record its full length. A dot in the field is written as 0x2E and not
// turned back into a zero.
TEST(HeaderEditorUpdate, SignatureBytes) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(1, 1));
  const struct {
    const char* hdr;
    const char* hex;
  } cases[] = {{"", "00 00 00 00 "}, {"N", "4E 00 00 00 "}, {"UNIF", "55 4E 49 46 "},
               {"N.S\x1A", "4E 2E 53 1A "}};
  for (const auto& c : cases) {
    HeaderFields f = l.open.fields;
    f.hdr = c.hdr;
    const HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
    EXPECT_EQ(u.record.hex.substr(0, 12), c.hex) << c.hdr;
    EXPECT_EQ(u.record.hex.size(), 48u);
  }
}

TEST(HeaderEditorUpdate, CleanLayoutCopiesBytes10To15AndDirtyLayoutBytes7To15) {
  test::TempDir dir;
  // Clean: bytes 10-15 come from the current record as it stands.
  const Loaded clean = Load(dir, MakeHeader(1, 1));
  // Bytes 10 to 15 differ from those in clean.cur, so finding them in the result shows that they
  // came from this argument. Bytes 7, 8 and 9 become 1 through VS, 8 KB / 8 and PAL.
  const std::string current = "4E 45 53 1A 01 01 00 00 00 00 AA BB CC DD EE FF ";
  HeaderFields f = clean.open.fields;
  f.ram = "8";
  f.vs_system = true;
  f.region = Region::Pal;
  HeaderUpdate u = UpdateHeader(f, current, clean.cur);
  EXPECT_EQ(u.record.hex, "4E 45 53 1A 01 01 00 01 01 01 AA BB CC DD EE FF ");

  // Dirty: RAM, the mapper's high nibble, VS and region change nothing.
  Header h = MakeHeader(2, 1, 0x40, 0x54);
  for (int k = 8; k < 16; ++k) h[static_cast<std::size_t>(k)] = "KESTREL!"[k - 8];
  const Loaded dirty = Load(dir, h);
  // Guards the loop below: with a clean header those edits would be expected to change the record.
  ASSERT_TRUE(dirty.cur.dirty);
  // One field is changed at a time, from fresh fields, so a change that leaks into the record
  // points to its field.
  for (int change = 0; change < 4; ++change) {
    f = dirty.open.fields;
    if (change == 0) f.ram = "64";
    if (change == 1) f.vs_system = !f.vs_system;
    if (change == 2) f.region = Region::Pal;
    if (change == 3) f.mapper_row = 0x34;  // low nibble 4 as before, high nibble 3
    u = UpdateHeader(f, dirty.open.record.hex, dirty.cur);
    EXPECT_EQ(u.record.bytes, dirty.cur.raw) << change;
    EXPECT_FALSE(u.record.modified) << change;
  }
  // Sizes and the byte 6 flags can still be edited on a dirty header: 64 / 16 gives 4, and
  // four-screen adds 0x08 to 0x40. The bytes from 7 on stay as read.
  f = dirty.open.fields;
  f.prg = "64";
  f.four_screen = true;
  u = UpdateHeader(f, dirty.open.record.hex, dirty.cur);
  EXPECT_EQ(Byte(u, 4), 4);
  EXPECT_EQ(Byte(u, 6), 0x48);
  EXPECT_EQ(u.record.bytes.substr(7), dirty.cur.raw.substr(7));
  EXPECT_EQ(u.record.ascii.substr(7), "TKESTREL!");
  EXPECT_TRUE(u.record.modified);
}

// Byte 6 is all a dirty header takes of the mapper, and VS, PRG RAM and region it does
// not take at all: the field that would be lost is named, and a record whose fields are
// not named reads back as they ask.
TEST(HeaderEditorUpdate, ADirtyHeaderNamesTheFieldItCannotHold) {
  test::TempDir dir;
  Header text = MakeHeader(2, 1, 0x21);  // mapper 2, vertical, "DiskDude!" from byte 7
  for (int k = 7; k < 16; ++k) text[static_cast<std::size_t>(k)] = "DiskDude!"[k - 7];
  const Header junk = MakeHeader(2, 1, 0x20, 0x13);  // mapper 0x12, VS, bit 1 of byte 7
  const Header clean = MakeHeader(2, 1, 0x20);
  using F = DirtyHeaderField;
  // A mapper fits a dirty header when its high nibble is the one already in effect. With `text`
  // that nibble is 0, so 15 fits and 16 does not; with `junk` it is 1, so 31 (0x1F) fits and 2
  // does not.
  const struct {
    // A pointer and not a copy, so that comparing it with &clean tells whether the loaded header
    // should be dirty.
    const Header* h;
    std::string field, value;
    F cannot;
  } cases[] = {
      {&text, "mapper", "5", F::None},     {&text, "mapper", "15", F::None},
      {&text, "mapper", "66", F::Mapper},  {&text, "mapper", "16", F::Mapper},
      {&text, "vs", "1", F::Vs},           {&text, "vs", "0", F::None},
      {&text, "ram", "8", F::Ram},         {&text, "ram", "0", F::None},
      {&text, "region", "pal", F::Region}, {&text, "region", "ntsc", F::None},
      {&text, "prg", "64", F::None},       {&text, "battery", "1", F::None},
      {&junk, "mapper", "31", F::None},    {&junk, "mapper", "2", F::Mapper},
      {&junk, "mapper", "66", F::Mapper},  {&junk, "vs", "0", F::Vs},
      {&junk, "vs", "1", F::None},         {&clean, "mapper", "66", F::None},
      {&clean, "vs", "1", F::None},        {&clean, "ram", "8", F::None},
  };
  for (const auto& c : cases) {
    const std::string what = c.field + "=" + c.value + " on byte 7 " + std::to_string((*c.h)[7]);
    const Loaded l = Load(dir, *c.h);
    ASSERT_EQ(l.cur.dirty, c.h != &clean) << what;
    HeaderFields f = l.open.fields;
    if (c.field == "mapper") {
      f.mapper = c.value;
      f.mapper_focused = true;
    }
    if (c.field == "vs") f.vs_system = c.value == "1";
    if (c.field == "ram") f.ram = c.value;
    if (c.field == "region") f.region = c.value == "pal" ? Region::Pal : Region::Ntsc;
    if (c.field == "prg") f.prg = c.value;
    if (c.field == "battery") f.battery = true;
    const HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
    // Asked with the fields Update returned, in which numbers are already limited and the mapper
    // number and row agree.
    EXPECT_EQ(FieldADirtyHeaderCannotHold(l.cur, u.fields), c.cannot) << what;

    std::array<std::uint8_t, kHeaderSize> bytes{};
    for (std::size_t k = 0; k < kHeaderSize; ++k)
      bytes[k] = static_cast<std::uint8_t>(u.record.bytes[k]);
    // Decodes the new record as if it had been read from a file, to check the answer above
    // independently of the function that gave it.
    const NES_class read = DecodeNesHeader(bytes, kHeaderSize);
    const bool reads_back = read.mapper == FieldValue(u.fields.mapper, kMapperFieldMax) &&
                            read.vs_system == u.fields.vs_system &&
                            read.ram_kb == FieldValue(u.fields.ram, kRamFieldMax) &&
                            read.ntsc == (u.fields.region == Region::Ntsc);
    // Works in both directions: a loss that is not named fails, and so does a field named although
    // its value survived.
    EXPECT_EQ(reads_back, c.cannot == F::None) << what;
  }
}

// While there is a reference, `modified` compares the record with the header as read, so undoing
// an edit clears it. Generate drops the reference, and the mark then stays whatever the bytes are.
TEST(HeaderEditorUpdate, ModifiedFollowsTheReferenceUntilGenerate) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(8, 16, 0x40));
  HeaderFields f = l.open.fields;
  f.prg = "256";
  HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
  EXPECT_TRUE(u.record.modified);
  EXPECT_EQ(ModifiedColour(u.record.modified), (Rgb{200, 55, 55}));
  f = u.fields;
  f.prg = "128";
  // Takes the fields and hex that the previous Update returned, so each step builds on the last
  // one.
  u = UpdateHeader(f, u.record.hex, l.cur);
  EXPECT_FALSE(u.record.modified);
  EXPECT_EQ(ModifiedColour(u.record.modified), (Rgb{45, 45, 45}));

  // A copy, because GenerateHeader changes the header it is given: it comes back not dirty and
  // with a new signature.
  NES_class cur = l.cur;
  const HeaderUpdate g = GenerateHeader(cur);
  EXPECT_EQ(g.record.hex, "4E 45 53 1A 00 00 00 00 00 00 00 00 00 00 00 00 ");
  EXPECT_EQ(g.record.ascii, "NES\x1A............");
  EXPECT_TRUE(g.record.modified);
  EXPECT_TRUE(g.fields.mapper_focused);
  EXPECT_EQ(g.fields.hdr, "NES\x1A");
  EXPECT_EQ(g.fields.prg, "0");
  EXPECT_EQ(g.fields.mapper_row, 0);
  EXPECT_EQ(g.fields.mirroring, Mirroring::Horizontal);
  EXPECT_EQ(g.fields.region, Region::Ntsc);
  EXPECT_FALSE(cur.dirty);
  EXPECT_EQ(cur.sign, "NES\x1A");

  // Back to the generated values after an edit: still modified.
  u = UpdateHeader(g.fields, g.record.hex, cur);
  EXPECT_EQ(u.record.hex, g.record.hex);
  EXPECT_TRUE(u.record.modified);
  f = u.fields;
  f.prg = "32";
  u = UpdateHeader(f, u.record.hex, cur);
  f = u.fields;
  f.prg = "0";
  u = UpdateHeader(f, u.record.hex, cur);
  EXPECT_EQ(u.record.hex, g.record.hex);
  EXPECT_TRUE(u.record.modified);
}

TEST(HeaderEditorSave, InPlaceRewritesOnlyTheFirst16Bytes) {
  test::TempDir dir;
  const Loaded l = Load(dir, MakeHeader(2, 1, 0x40));
  const auto before = test::ReadBytes(dir / "Game.nes");
  HeaderFields f = l.open.fields;
  f.chr = "16";
  f.mirroring = Mirroring::Vertical;
  const HeaderUpdate u = UpdateHeader(f, l.open.record.hex, l.cur);
  SaveHeaderInPlace(dir / "Game.nes", u.record.bytes);
  const auto after = test::ReadBytes(dir / "Game.nes");
  // Stops here on a different size, because the three-iterator std::equal below would read past
  // the end of `before` if the file had grown.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(std::string(after.begin(), after.begin() + 16), u.record.bytes);
  EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), before.begin() + 16));
  NES_class reread;
  ReadNesHeader(dir / "Game.nes", reread);
  EXPECT_EQ(reread.chr_kb, 16);
  EXPECT_EQ(reread.mirroring, "Vertical");

  // A file too short for a header is refused and left as it was.
  test::WriteBytes(dir / "short.nes", {'N', 'E', 'S'});
  EXPECT_THROW(SaveHeaderInPlace(dir / "short.nes", u.record.bytes), IoError);
  EXPECT_EQ(test::ReadBytes(dir / "short.nes").size(), 3u);
}

TEST(HeaderEditorSave, NewHeaderImageIsExactly16Bytes) {
  test::TempDir dir;
  NES_class cur;
  const HeaderUpdate g = GenerateHeader(cur);
  // An older and longer file under the proposed name: a save that failed to cut it off would leave
  // more than 16 bytes.
  test::WriteBytes(dir / kSaveHeaderProposedName, std::vector<std::uint8_t>(4000, 0x77));
  SaveHeaderImage(dir / kSaveHeaderProposedName, g.record.bytes);
  // Spelled out here to pin down the value of the proposed-name constant.
  const auto saved = test::ReadBytes(dir / "noname.hdr.bin");
  EXPECT_EQ(std::string(saved.begin(), saved.end()), g.record.bytes);
  EXPECT_EQ(saved.size(), 16u);
  // A missing folder is reported and not created.
  EXPECT_THROW(SaveHeaderImage(dir / "no-such" / "x.hdr.bin", g.record.bytes), IoError);

  const NES_class r = RecordFromFields(g.fields, g.record.bytes);
  EXPECT_EQ(r.mirroring, "Horizontal");
  EXPECT_TRUE(r.ntsc);
  EXPECT_EQ(r.raw, g.record.bytes);

  const f_list list = ListFolder(dir.path(), true);
  EXPECT_EQ(list.items[static_cast<std::size_t>(RowOfSavedFile(list, "noname.hdr.bin"))].file,
            "noname.hdr.bin");
  // A name that is not in the listing gives row 0, so the result can be used as a row without a
  // check for -1.
  EXPECT_EQ(RowOfSavedFile(list, "elsewhere.txt"), 0);
}

// Of byte 7 the repair keeps the mapper nibble and the VS bit: 0xD5 & 0xF1 is 0xD1. With the 9
// from byte 6 the mapper is 0xD9. Sizes and byte 6 are left alone, and the damaged first letter is
// restored.
TEST(ClearInesHeader, RepairsBytes0To3And7To15Only) {
  test::TempDir dir;
  Header h = MakeHeader(4, 2, 0x9B, 0xD5);  // mapper nibble D, VS bit, bit 2 dirty
  h[0] = 'X';
  for (int k = 8; k < 16; ++k) h[static_cast<std::size_t>(k)] = "DUMPER 1"[k - 8];
  const auto path = test::WriteRom(dir / "Dirty.nes", h);
  test::WriteBytes(dir / "Dirty.hdr.bin", {h.begin(), h.end()});
  for (const auto& file : {path, dir / "Dirty.hdr.bin"}) {
    const auto before = test::ReadBytes(file);
    const NES_class after = ClearInesHeader(file);
    const auto bytes = test::ReadBytes(file);
    ASSERT_EQ(bytes.size(), before.size());
    const std::vector<std::uint8_t> want_head = {'N', 'E', 'S', 0x1A, 4, 2, 0x9B, 0xD1,
                                                 0,   0,   0,   0,    0, 0, 0,    0};
    EXPECT_TRUE(std::equal(want_head.begin(), want_head.end(), bytes.begin()));
    // The header image ends after 16 bytes, so both ranges are empty for it; for the ROM this
    // shows that the data was not touched.
    EXPECT_TRUE(std::equal(bytes.begin() + 16, bytes.end(), before.begin() + 16));
    EXPECT_FALSE(after.dirty);
    EXPECT_EQ(after.mapper, 0xD9);
    EXPECT_TRUE(after.vs_system);
  }
  EXPECT_THROW(ClearInesHeader(dir / "missing.nes"), IoError);
}

// Here the text begins in byte 7 itself, so its 0x44 is the letter D and no mapper nibble. Keeping
// its upper half would give mapper 0x44, or 68; the whole byte is cleared and mapper 4 remains.
TEST(ClearInesHeader, ToolTextLeavesByte7ZeroAndTheRealMapper) {
  test::TempDir dir;
  Header h = MakeHeader(2, 1, 0x41);
  for (int k = 7; k < 16; ++k) h[static_cast<std::size_t>(k)] = "DiskDude!"[k - 7];
  const auto path = test::WriteRom(dir / "Dude.nes", h);
  const NES_class after = ClearInesHeader(path);
  EXPECT_EQ(test::ReadBytes(path)[7], 0x00);
  EXPECT_EQ(after.mapper, 4);
  EXPECT_FALSE(after.vs_system);
}

TEST(ClearInesHeader, HeadersThatAreNotDirtyAreRefusedAndKept) {
  test::TempDir dir;
  Header ines = MakeHeader(2, 1, 0x10);
  ines[8] = 1;  // PRG RAM and PAL: what a repair would wipe
  ines[9] = 1;
  // In NES 2.0, bits 2 and 3 of byte 7 read 10 in binary, which is the 0x08 here.
  Header nes2 = MakeHeader(2, 1, 0x10, 0x08);
  nes2[8] = 0x10;
  nes2[10] = 0x70;
  nes2[12] = 0x01;
  std::vector<std::pair<Header, const char*>> cases = {{ines, kNotDirty}, {nes2, kNes2NotDirty}};
  // Every byte of an NES 2.0 header a repair would touch, each with a value of its own.
  for (std::size_t k = 7; k < 16; ++k) {
    Header h = nes2;
    // Byte 7 has to keep the NES 2.0 mark, and 0xF9 & 0x0C is still 0x08. Byte 9, which carries
    // the upper bits of the ROM sizes, stays 0.
    h[k] = k == 7 ? 0xF9 : k == 9 ? 0x00 : 0xA5;
    cases.emplace_back(h, kNes2NotDirty);
  }
  for (const auto& [h, reason] : cases) {
    const auto path = test::WriteRom(dir / "Clean.nes", h);
    const auto before = test::ReadBytes(path);
    try {
      ClearInesHeader(path);
      ADD_FAILURE() << reason;
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), reason);
      EXPECT_EQ(e.path(), path);
    }
    EXPECT_EQ(test::ReadBytes(path), before);
    // For a batch it is an answer; a read-only file is not opened for the write it
    // does not need.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    // Unlike ClearInesHeader, this returns an outcome for a header that needs no repair, so one
    // such file does not end a batch by throwing.
    const HeaderRepair repair = RepairInesHeader(path);
    EXPECT_EQ(repair.outcome, reason == kNotDirty ? RepairOutcome::NotDirty
                                                  : RepairOutcome::Nes2NotDirty);
    EXPECT_EQ(repair.header.raw.substr(4), std::string(h.begin() + 4, h.end()));
    EXPECT_EQ(test::ReadBytes(path), before);
    // The file is read-only now and the next round writes to the same path, so it has to go first.
    fs::remove(path);
  }
}

// An NES 2.0 header rich in every byte the editor does not own.
Header Nes2Header() {
  // The mapper is spread over three bytes: C from byte 6, 5 from byte 7 and 1 from the lower half
  // of byte 8, which makes 0x15C. Byte 7 also carries the NES 2.0 mark, as 0x59 & 0x0C is 0x08.
  return {'N', 'E', 'S', 0x1A, 0x02, 0x01, 0xC3, 0x59, 0x31, 0x00, 0x97, 0x07, 0x02, 0x11, 0x01, 0x2B};
}

// Every edit the editor offers, then each byte it does not edit must be as read.
TEST(HeaderEditorNes2, KeepsEveryByteItDoesNotEdit) {
  const std::uint8_t values[] = {0x00, 0x01, 0x5A, 0xA5, 0xFF};
  // Starts after the signature. Each later byte takes five values in turn while the others keep
  // the base header's.
  for (std::size_t k = 4; k < 16; ++k) {
    for (std::uint8_t v : values) {
      Header h = Nes2Header();
      // Forces bits 2 and 3 to the NES 2.0 mark whatever the value: 0xFF becomes 0xFB. Otherwise
      // some values would make it another kind of header.
      h[k] = k == 7 ? static_cast<std::uint8_t>((v & 0xF3) | 0x08) : v;
      const NES_class cur = DecodeNesHeader(h, kHeaderSize);
      ASSERT_TRUE(cur.IsNes2()) << k << " " << int(v);
      const HeaderOpen open = LoadHeaderEditor(cur);
      ASSERT_TRUE(open.controls.nes2);
      EXPECT_FALSE(open.record.modified) << "byte " << k << " = " << int(v);
      EXPECT_FALSE(open.clear_enabled);
      EXPECT_FALSE(open.controls.ram || open.controls.region || open.controls.vs);

      HeaderFields f = open.fields;
      // RAM, region and VS are changed although their controls are off, to show that UpdateHeader
      // itself ignores them and does not rely on the window to block the edit.
      f.ram = "64";
      f.region = f.region == Region::Ntsc ? Region::Pal : Region::Ntsc;
      f.vs_system = !f.vs_system;
      f.battery = !f.battery;
      // Adds one within the low nibble and wraps there, so 0x15C becomes 0x15D and 0x15F would
      // become 0x150. A carry would ask for a change in byte 7.
      f.mapper = std::to_string((cur.mapper & ~0x0F) | ((cur.mapper + 1) & 0x0F));
      f.mapper_focused = true;
      if (open.controls.prg) f.prg = "48";
      if (open.controls.chr) f.chr = "16";
      const HeaderUpdate u = UpdateHeader(f, open.record.hex, cur);
      for (std::size_t i = 7; i < 16; ++i)
        EXPECT_EQ(Byte(u, static_cast<int>(i)), h[i]) << "byte " << i << " after byte " << k
                                                      << " = " << int(v);
      EXPECT_EQ(Byte(u, 4), open.controls.prg ? 3 : h[4]) << k;
      EXPECT_EQ(Byte(u, 5), open.controls.chr ? 2 : h[5]) << k;
      // The new low nibble stands above the old flags, and the XOR flips the battery bit. For the
      // base header that is 0xD3 ^ 0x02 = 0xD1.
      EXPECT_EQ(Byte(u, 6), ((((cur.mapper + 1) & 0x0F) << 4) | (h[6] & 0x0F)) ^ 0x02) << k;
      EXPECT_TRUE(u.record.modified);
    }
  }
}

TEST(HeaderEditorNes2, TwelveBitMapperAndSizesStatedWithByte9) {
  Header h = Nes2Header();  // mapper 0x15C = 348
  const NES_class cur = DecodeNesHeader(h, kHeaderSize);
  ASSERT_EQ(cur.mapper, 0x15C);
  const HeaderOpen open = LoadHeaderEditor(cur);
  EXPECT_EQ(open.fields.mapper, "348");
  EXPECT_EQ(open.fields.mapper_row, -1);  // the list shows no row above 255
  EXPECT_EQ(open.controls.mapper_max, 4095);
  EXPECT_TRUE(open.controls.prg && open.controls.chr);

  // The number stays while no row is picked; picking a row takes its low nibble.
  HeaderFields f = open.fields;
  HeaderUpdate u = UpdateHeader(f, open.record.hex, cur);
  EXPECT_EQ(u.fields.mapper, "348");
  EXPECT_FALSE(u.record.modified);
  // Row 4 goes into byte 6 alone; the upper mapper bits in bytes 7 and 8 stay as read.
  f.mapper_row = 4;
  u = UpdateHeader(f, open.record.hex, cur);
  EXPECT_EQ(u.fields.mapper, "4");
  EXPECT_EQ(Byte(u, 6) >> 4, 4);
  EXPECT_EQ(u.record.bytes.substr(7), cur.raw.substr(7));
  f.mapper = "9999";
  f.mapper_focused = true;
  u = UpdateHeader(f, open.record.hex, cur);
  EXPECT_EQ(u.fields.mapper, "4095");
  // No list row stands for 4095, so the row goes to -1 instead of to a wrong name.
  EXPECT_EQ(u.fields.mapper_row, -1);

  // Exponent form and an MSB nibble: the size byte is not the field's to write.
  h[9] = 0x1F;
  const NES_class big = DecodeNesHeader(h, kHeaderSize);
  ASSERT_TRUE(big.IsNes2());
  const HeaderOpen big_open = LoadHeaderEditor(big);
  EXPECT_FALSE(big_open.controls.prg);
  EXPECT_FALSE(big_open.controls.chr);
  EXPECT_FALSE(big_open.record.modified);
  // Both edits are ignored, because the size controls are off for this header, and the record
  // stays equal to raw.
  f = big_open.fields;
  f.prg = "16";
  f.chr = "8";
  u = UpdateHeader(f, big_open.record.hex, big);
  EXPECT_EQ(u.record.bytes, big.raw);
}

// Filled from another header for the same file (a database's): the record is that
// header, Update keeps it byte for byte (so Save writes it) and edits follow its layout,
// whatever the file's own header was.
TEST(HeaderEditorFill, TheFilledHeaderIsWhatUpdateAndSaveWorkFrom) {
  Header dirty = MakeHeader(8, 1, 0x02, 'D');
  for (int k = 8; k < 16; ++k) dirty[static_cast<std::size_t>(k)] = "iskDude!"[k - 8];
  // One file header for each layout, so that a fill which followed the file's layout would go
  // wrong in at least one of them.
  const Header files[] = {MakeHeader(8, 1, 0x02), dirty, Nes2Header()};
  Header pal = MakeHeader(8, 1, 0x13);
  pal[9] = 0x01;
  // Mapper 268 submapper 1, PRG-NVRAM 8 KB, Dendy: NES 2.0 in every byte.
  Header nes2 = MakeHeader(8, 1, 0xC3, 0x08);
  // The upper half is submapper 1 and the lower half the mapper's top bits: 0x100 + 0x0C is 268.
  nes2[8] = 0x11;
  // The upper nibble 7 is a shift count: 64 << 7 is 8192 bytes.
  nes2[10] = 0x70;
  nes2[12] = 0x03;
  const Header fills[] = {MakeHeader(8, 1, 0x13), pal, nes2};
  for (const Header& file : files) {
    const NES_class cur = DecodeNesHeader(file, kHeaderSize);
    for (const Header& fill : fills) {
      // The size of a whole file: header, 8 PRG banks of 16 KB and one CHR bank of 8 KB, 139280
      // bytes together.
      const NES_class filled = DecodeNesHeader(fill, 16 + 8 * 16384 + 8192);
      const std::string want(fill.begin(), fill.end());
      // The first argument gives the fields and the layout, the second the bytes that `modified`
      // is measured against. No fill equals any of the file headers, hence modified in each round.
      const HeaderOpen open = FillHeaderEditor(filled, cur.raw);
      const std::string name = BytesToHex(cur.raw) + "<- " + BytesToHex(want);
      ASSERT_TRUE(open.loaded) << name;
      EXPECT_EQ(open.record.bytes, want) << name;
      EXPECT_TRUE(open.record.modified) << name;
      EXPECT_EQ(open.controls, ControlsFor(filled)) << name;
      // The reference is passed separately, as the layout header is not the one in the file here.
      const HeaderUpdate saved = UpdateHeader(open.fields, open.record.hex, filled, cur.raw);
      EXPECT_EQ(saved.record.bytes, want) << name;
      EXPECT_TRUE(saved.record.modified) << name;

      // An edit after the fill: battery off, in byte 6 only.
      HeaderFields f = open.fields;
      f.battery = false;
      const HeaderUpdate edited = UpdateHeader(f, open.record.hex, filled, cur.raw);
      std::string edited_want = want;
      // Takes away the battery bit alone: 0x13 becomes 0x11 and 0xC3 becomes 0xC1.
      edited_want[6] = static_cast<char>(fill[6] & ~0x02);
      EXPECT_EQ(edited.record.bytes, edited_want) << name;
    }
  }
  // The file's own layout would lose the NES 2.0 bytes of the fill.
  const NES_class clean = DecodeNesHeader(files[0], kHeaderSize);
  const NES_class filled = DecodeNesHeader(nes2, kHeaderSize);
  const HeaderOpen open = FillHeaderEditor(filled, clean.raw);
  EXPECT_NE(UpdateHeader(open.fields, open.record.hex, clean).record.bytes,
            std::string(nes2.begin(), nes2.end()));

  // Filled with the file's own header: nothing is modified. After Generate there is no
  // reference, so a fill stays modified.
  const HeaderOpen same = FillHeaderEditor(clean, clean.raw);
  EXPECT_FALSE(same.record.modified);
  EXPECT_FALSE(UpdateHeader(same.fields, same.record.hex, clean, clean.raw).record.modified);
  EXPECT_TRUE(FillHeaderEditor(clean, "").record.modified);
}

// "From database" has nothing to fill once the fields make the database's header, with
// the layout they were filled from; a number field that is no number leaves it offered.
TEST(HeaderEditorFill, FieldsMakeTheDatabasesHeaderOnlyWhenTheirRecordEqualsIt) {
  const Header own = MakeHeader(8, 1, 0x02);
  Header nes2 = MakeHeader(8, 1, 0xC3, 0x08);
  nes2[8] = 0x11;
  nes2[12] = 0x03;
  const std::string own_bytes(own.begin(), own.end());
  const std::string nes2_bytes(nes2.begin(), nes2.end());
  // FieldsMakeHeader takes the fields, the current record, the layout header and the bytes to
  // match. The same fields can give different answers with a different layout, as the last two
  // checks show.
  const NES_class cur = DecodeNesHeader(own, kHeaderSize);
  const HeaderOpen loaded = LoadHeaderEditor(cur);
  EXPECT_TRUE(FieldsMakeHeader(loaded.fields, loaded.record.hex, cur, own_bytes));
  EXPECT_FALSE(FieldsMakeHeader(loaded.fields, loaded.record.hex, cur, nes2_bytes));

  HeaderFields off = loaded.fields;
  off.battery = false;
  EXPECT_FALSE(FieldsMakeHeader(off, loaded.record.hex, cur, own_bytes));
  HeaderFields typing = loaded.fields;
  // UpdateHeader throws on such text, but here the answer is false, so it can be asked while the
  // user is still typing.
  typing.prg = "12x";
  EXPECT_FALSE(FieldsMakeHeader(typing, loaded.record.hex, cur, own_bytes));

  // Filled: the fill's layout keeps its NES 2.0 bytes, the file's would not.
  const NES_class filled = DecodeNesHeader(nes2, kHeaderSize);
  const HeaderOpen fill = FillHeaderEditor(filled, cur.raw);
  EXPECT_TRUE(FieldsMakeHeader(fill.fields, fill.record.hex, filled, nes2_bytes));
  EXPECT_FALSE(FieldsMakeHeader(fill.fields, fill.record.hex, cur, nes2_bytes));
}

// The panel is centred: (600 - 300) / 2 is 150 from the left, and 30 + (400 - 200) / 2 is 130 from
// the top. A panel wider than the list gets a negative place: -101 / 2 is -50, where rounding down
// would give -51.
TEST(HeaderEditorPanel, PlacementOverTheList) {
  EXPECT_EQ(EditorPanelPlace(30, 600, 400, 300, 200).left, 150);
  EXPECT_EQ(EditorPanelPlace(30, 600, 400, 300, 200).top, 130);
  EXPECT_EQ(EditorPanelPlace(30, 200, 100, 301, 201).left, -50);  // truncates toward 0
}

}  // namespace
}  // namespace kestrel
