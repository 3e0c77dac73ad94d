#include "tools/collection/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::TempDir;
using test::WriteRom;

const std::string kHead =
    "KESTREL ver.x20230907\r\n"
    "http://kestrel.example.org/\r\n"
    "Today is 07.09.2023 13:14:15\r\n"
    "\r\n"
    "FileName;PRG size;CHR size;RAM size;Mapper;Mirroring;Battery;Trainger;Four screen RAM;"
    "VS unisystem;NTSC;\r\n";
const std::string kTail = "\r\nThank you for using!\r\nGoodluck!\r\n";
const std::string kMoment = "07.09.2023 13:14:15";

std::string ReadText(const fs::path& path) {
  const auto bytes = test::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<tf_list> ListOf(const fs::path& folder, bool by_name = true) {
  return ListFolder(folder, by_name).items;
}

// Fields of one row, which ends in ';', reading quoted fields as a spreadsheet does.
std::vector<std::string> Fields(const std::string& row) {
  const test::CsvRows rows = test::ReadCsv(row + "\r\n", ';');
  EXPECT_EQ(rows.size(), 1u) << row;
  if (rows.size() != 1) return {};
  std::vector<std::string> fields = rows[0];
  EXPECT_EQ(fields.back(), "") << "row does not end in ;";
  fields.pop_back();
  return fields;
}

TEST(RomList, TwoRomsAndABinMakeTenLines) {
  TempDir dir;
  WriteRom(dir / "Game.nes", MakeHeader(8, 16, 0x43));  // MMC3, vertical, battery
  WriteRom(dir / "Zelda.nes", MakeHeader(8, 0, 0x12));  // MMC1, CHR RAM, battery
  WriteRom(dir / "Game.prg.bin", MakeHeader(1, 1));
  fs::create_directory(dir / "folder");
  TempDir elsewhere;  // the headers come from the listed folder, not where the list goes
  const fs::path out = elsewhere / "gamelist.csv";
  ExportRomList(dir.path(), ListOf(dir.path()), kMoment, out);
  EXPECT_EQ(ReadText(out),
            kHead +
                "Game.NES;128;128;0;MMC3 - PRG/8K, VROM/2K/1K, VT, SRAM, IRQ;Vertical;+;-;-;-;+;\r\n"
                "Zelda.NES;128;0;0;MMC1 - PRG/32K/16K, VROM/8K/4K, NT;Horizontal;+;-;-;-;+;\r\n" +
                kTail);
  EXPECT_EQ(CsvMoment("07.09.2023", "13:14:15", false), kMoment);
  EXPECT_EQ(CsvMoment("07.09.2023", "00:00:00", true), "07.09.2023");
}

TEST(RomList, RowsShowTheDecodedHeaderInTheListOrder) {
  TempDir dir;
  test::Header dirty = MakeHeader(1, 1, 0x0D);  // vertical, trainer, four-screen
  dirty[8] = 2;                                  // 16 KB RAM
  dirty[9] = 1;                                  // PAL
  dirty[12] = 'X';                               // another tool's text
  WriteRom(dir / "big dirty.nes", dirty);
  test::Header clean = MakeHeader(2, 0, 0x00, 0x01);  // VS, PAL, 8 KB RAM
  clean[8] = 1;
  clean[9] = 1;
  WriteRom(dir / "a clean.nes", clean);
  WriteRom(dir / "c;semi\"quote.nes", MakeHeader(1, 0));

  std::ostringstream by_size;
  WriteRomList(dir.path(), ListOf(dir.path(), false), kMoment,
               [&](std::string_view text) { by_size << text; });
  std::istringstream lines(by_size.str());
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 11u);
  // Size order: 16 KB of PRG, the dirty one with trainer and CHR, then 32 KB.
  EXPECT_EQ(rows[5], "\"c;semi\"\"quote.NES\";16;0;0;NROM - (No Mapper);Horizontal;-;-;-;-;+;");
  EXPECT_EQ(rows[6], "big dirty.NES;16;8;0;NROM - (No Mapper);Vertical;-;+;+;-;+;");
  EXPECT_EQ(rows[7], "a clean.NES;32;0;8;NROM - (No Mapper);Horizontal;-;-;-;+;-;");
  // An NES 2.0 mapper beyond the name table.
  NES_class nes2;
  nes2.mapper = 300;
  nes2.mirroring = "Vertical";
  EXPECT_EQ(CsvRow({"big", EntryKind::Nes, 0, "big.nes"}, nes2),
            "big.NES;0;0;0;No Info;Vertical;-;-;-;-;-;");
  for (int i = 5; i <= 7; ++i) EXPECT_EQ(Fields(rows[static_cast<std::size_t>(i)]).size(), 11u);
  EXPECT_EQ(Fields(rows[5])[0], "c;semi\"quote.NES");
}

// A spreadsheet runs a cell that starts with =, +, -, @, TAB or CR as a formula: the
// file name gets a leading ', inside the quotes where it is quoted. Nothing else changes.
TEST(RomList, AFileNameThatWouldBeAFormulaGetsALeadingQuoteMark) {
  NES_class header;
  header.mirroring = "Vertical";
  header.battery = true;  // a "+" flag, and "-" flags, stay as they are
  const std::string rest = ";0;0;0;NROM - (No Mapper);Vertical;+;-;-;-;-;";
  const struct {
    const char* name;
    const char* cell;
  } cases[] = {
      {"=1+1", "'=1+1.NES"},       {"+x", "'+x.NES"},
      {"-x", "'-x.NES"},           {"@SUM(A1)", "'@SUM(A1).NES"},
      {"\tx", "'\tx.NES"},       {"\rx", "\"'\rx.NES\""},
      {"=a;b", "\"'=a;b.NES\""}, {"=\"q", "\"'=\"\"q.NES\""},
      {"a=b", "a=b.NES"},          {" =x", " =x.NES"},
      {"'=x", "'=x.NES"},          {"x\r", "\"x\r.NES\""},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    EXPECT_EQ(CsvRow({name, EntryKind::Nes, 16, name + ".nes"}, header), c.cell + rest) << name;
  }

  // Through the export, as the window and kestrel-cli write it.
  TempDir dir;
  WriteRom(dir / "=1+1.nes", MakeHeader(1, 0, 0x02));
  WriteRom(dir / "-minus.nes", MakeHeader(1, 0));
  TempDir elsewhere;
  const fs::path out = elsewhere / "gamelist.csv";
  ExportRomList(dir.path(), ListOf(dir.path()), kMoment, out);
  EXPECT_EQ(ReadText(out),
            kHead +
                "'-minus.NES;16;0;0;NROM - (No Mapper);Horizontal;-;-;-;-;+;\r\n"
                "'=1+1.NES;16;0;0;NROM - (No Mapper);Horizontal;+;-;-;-;+;\r\n" +
                kTail);
}

TEST(RomList, AFailedExportLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  WriteRom(dir / "a.nes", MakeHeader(1, 1));
  test::WriteText(dir / "b.nes", "NES");  // too short for a header
  const fs::path out = dir / "list.csv";
  test::WriteText(out, "old list");
  EXPECT_THROW(ExportRomList(dir.path(), ListOf(dir.path()), kMoment, out), IoError);
  EXPECT_EQ(ReadText(out), "old list");

  // The list is never written over one of the listed ROMs.
  fs::remove(dir / "b.nes");
  const auto rom = test::ReadBytes(dir / "a.nes");
  try {
    ExportRomList(dir.path(), ListOf(dir.path()), kMoment, dir / "a.nes");
    ADD_FAILURE() << "no refusal";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kOutputIsInput);
  }
  EXPECT_EQ(test::ReadBytes(dir / "a.nes"), rom);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.nes", "list.csv"}));
}

// The progress counts the rows; a cancel ends the list unfinished, and the export then
// leaves the old file as it was and no temporary.
TEST(RomList, ProgressCountsTheRowsAndACancelWritesNothing) {
  TempDir dir;
  WriteRom(dir / "a.nes", MakeHeader(1, 1));
  WriteRom(dir / "b.nes", MakeHeader(2, 1));
  WriteRom(dir / "c.bin", MakeHeader(1, 1));
  struct Rows : Progress {
    int total = -1;
    std::vector<int> done;
    int stop_after = -1;  // rows written before the cancel
    void Start(int n) override { total = n; }
    void Update(int n, std::string_view) override { done.push_back(n); }
    bool Cancelled() override {
      return stop_after >= 0 && static_cast<int>(done.size()) >= stop_after;
    }
  };
  Rows all;
  std::string text;
  EXPECT_TRUE(WriteRomList(
      dir.path(), ListOf(dir.path()), kMoment, [&text](std::string_view part) { text += part; },
      &all));
  EXPECT_EQ(all.total, 2);
  EXPECT_EQ(all.done, (std::vector<int>{1, 2}));
  EXPECT_TRUE(text.ends_with(kTail));

  const fs::path out = dir / "list.csv";
  test::WriteText(out, "old list");
  Rows one;
  one.stop_after = 1;
  EXPECT_FALSE(ExportRomList(dir.path(), ListOf(dir.path()), kMoment, out, &one));
  EXPECT_EQ(one.done, std::vector<int>{1});
  EXPECT_EQ(ReadText(out), "old list");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.nes", "b.nes", "c.bin", "list.csv"}));
}

}  // namespace
}  // namespace kestrel
