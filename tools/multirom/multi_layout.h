#pragma once
// The multi-ROM builder's picture and the coloured dots its timer scatters over it.
// Plain arithmetic without Qt, so tests check it without painting.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/geometry.h"

namespace kestrel::layout {

inline constexpr int kMultiImageWidth = 23;
inline constexpr int kMultiImageHeight = 35;
inline constexpr int kMultiDotGroups = 907 / 10 + 1;

struct Dot {
  Point at;
  std::uint32_t rgb = 0;  // 0xRRGGBB
};
// The dots of one tick. `uniform(n)` gives a random integer 0..n-1. Dots outside the
// picture are left out.
std::vector<Dot> MultiDots(const std::function<int(int)>& uniform);

}  // namespace kestrel::layout
