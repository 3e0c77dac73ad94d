#include "tools/multirom/search_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kestrel {
namespace {

TEST(KeptFilesBudget, HalfOfWhatTheProcessMayOpenAtMostTheCap) {
  struct Case {
    std::uint64_t limit;
    std::size_t budget;
  };
  const Case cases[] = {
      {0, 0},  // the system does not say: nothing kept open
      {1, 0},
      {1024, 512},
      {2 * kMaxKeptFiles, kMaxKeptFiles},
      {2 * kMaxKeptFiles + 2, kMaxKeptFiles},
      {1u << 20, kMaxKeptFiles},
      {std::numeric_limits<std::uint64_t>::max(), kMaxKeptFiles},  // no limit
  };
  for (const Case& c : cases) EXPECT_EQ(KeptFilesBudget(c.limit), c.budget) << c.limit;
}

}  // namespace
}  // namespace kestrel
