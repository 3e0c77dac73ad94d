/*
 * Runs a table of filter strings, descriptions and patterns alternating between bars, and compares
 * the resulting items: semicolons become spaces, and a description with no pattern after it yields
 * no item.
 */
#include "core/dialog_filter.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(DialogNameFilters, PairsBecomeItemsAndStarDotStarEveryFile) {
  using Items = std::vector<std::string>;
  const struct {
    const char* filter;
    Items items;
  } cases[] = {
      {"Binary files|*.bin|All files|*.*", {"Binary files (*.bin)", "All files (*)"}},
      {"ROM images|*.nes;*.bin", {"ROM images (*.nes *.bin)"}},
      {"Text|*.txt|Lonely description", {"Text (*.txt)"}},
      {"Nothing|", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DialogNameFilters(c.filter), c.items) << c.filter;
}

}  // namespace
}  // namespace kestrel
