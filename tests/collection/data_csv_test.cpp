// The data CSV's cells: RFC 4180 quoting and the formula guard on text cells.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrel
