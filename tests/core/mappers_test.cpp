#include <gtest/gtest.h>

#include "core/iNes_Mapp.h"

namespace kestrel {
namespace {

TEST(MapperNames, TableHasTheKnownShape) {
  int no_info = 0, with_features = 0, name_only = 0;
  std::size_t longest = 0;
  for (const auto row : MapperNames) {
    ASSERT_FALSE(row.empty());
    longest = std::max(longest, row.size());
    const auto dash = row.find(" - ");
    if (row == "No Info") {
      ++no_info;
    } else if (dash != std::string_view::npos) {
      ++with_features;
      EXPECT_EQ(row.find(" - ", dash + 1), std::string_view::npos) << row;
    } else {
      ++name_only;
    }
  }
  EXPECT_EQ(no_info, 130);
  EXPECT_EQ(with_features, 69);
  EXPECT_EQ(name_only, 57);
  EXPECT_EQ(longest, 52u);
  EXPECT_EQ(MapperNames[255], "X-in-1 - (Same as '225)");
  EXPECT_EQ(MapperNames[1], "MMC1 - PRG/32K/16K, VROM/8K/4K, NT");
}

TEST(MapperNames, ShortNameIsTheRowUpToItsFirstDash) {
  const struct {
    int mapper;
    const char* expected;
  } cases[] = {
      {0, "NROM"},
      {4, "MMC3"},
      {27, "No Info"},
      {72, "Jaleco Early '0"},
      {160, "Same as '90"},
      {245, "No Info (seems to be some sort of MMC3 variant)"},
      {21, "Konami VRC4A/VRC4C"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortMapperName(c.mapper), c.expected) << c.mapper;
}

}  // namespace
}  // namespace kestrel
