// The data CSV's cells: RFC 4180 quoting and the formula guard on text cells.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/support/fixtures.h"
#include "tools/collection/data_csv.h"

namespace kestrel {
namespace {

TEST(DataCsvCell, QuotesWhatWouldBreakTheRowAndGuardsFormulas) {
  const struct {
    const char* text;
    bool is_text;
    char separator;
    const char* cell;
  } cases[] = {
      {"Game", true, ',', "Game"},
      {"a,b", true, ',', "\"a,b\""},
      {"a,b", true, '\t', "a,b"},
      {"a\tb", true, '\t', "\"a\tb\""},
      {"say \"hi\"", true, ',', "\"say \"\"hi\"\"\""},
      {"two\nlines", true, ',', "\"two\nlines\""},
      {"cr\r", true, ',', "\"cr\r\""},
      {"=SUM(A1)", true, ',', "'=SUM(A1)"},
      {"+1", true, ',', "'+1"},
      {"-x", true, ',', "'-x"},
      {"@x", true, ',', "'@x"},
      {"\tx", true, ',', "'\tx"},
      {"\rx", true, ',', "\"'\rx\""},
      {"=a,b", true, ',', "\"'=a,b\""},
      {"-1", false, ',', "-1"},  // numbers are never guarded
      {"", true, ',', ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataCsvCell(c.text, c.is_text, c.separator), c.cell) << c.text;
}

TEST(DataCsvColumns, AreInfoJsonFieldNamesWithTheDatabasesLast) {
  const auto plain = DataCsvColumns(false);
  const auto with = DataCsvColumns(true);
  ASSERT_EQ(with.size(), plain.size() + 2);
  EXPECT_EQ(plain.front(), "path");
  EXPECT_EQ(with[with.size() - 2], "status");
  EXPECT_EQ(with.back(), "title");
}

// The message ExportDataCsv throws, or "" when it writes.
std::string ExportError(const test::TempDir& dir, const std::vector<tf_list>& entries,
                        const std::filesystem::path& out) {
  try {
    ExportDataCsv(dir.path(), entries, ',', {}, out);
  } catch (const IoError& e) {
    return e.what();
  }
  return "";
}

TEST(ExportDataCsv, RefusesBadOutputsAndKeepsTheOldListWhenARomCannotBeRead) {
  test::TempDir dir;
  test::WriteRom(dir / "a.nes", test::MakeHeader(1, 1));
  const auto rom = test::ReadBytes(dir / "a.nes");
  std::vector<tf_list> entries = {
      {"a", EntryKind::Nes, static_cast<std::int64_t>(rom.size()), "a.nes"}};

  // The output is the listed ROM: refused, the ROM as it was.
  EXPECT_NE(ExportError(dir, entries, dir / "a.nes").find(kOutputIsInput), std::string::npos);
  EXPECT_EQ(test::ReadBytes(dir / "a.nes"), rom);

  // A FIFO: refused without waiting for a reader.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_NE(ExportError(dir, entries, dir / "pipe").find(kNotRegularFile), std::string::npos);

  // A ROM gone before it is read: the old list stays whole, no temporary beside it.
  test::WriteText(dir / "list.csv", "old");
  entries.push_back({"gone", EntryKind::Nes, 16, "gone.nes"});
  EXPECT_NE(ExportError(dir, entries, dir / "list.csv"), "");
  const auto files = test::Snapshot(dir.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("list.csv"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(files.at("a.nes"), rom);

  // With the ROMs readable it writes.
  entries.pop_back();
  EXPECT_EQ(ExportError(dir, entries, dir / "list.csv"), "");
  EXPECT_NE(test::ReadBytes(dir / "list.csv").size(), 3u);
}

}  // namespace
}  // namespace kestrel
