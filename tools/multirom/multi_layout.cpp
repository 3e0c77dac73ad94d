/*
 * Makes one tick's random dots in two-by-two clusters of four colours, for the panel to paint.
 */
#include "tools/multirom/multi_layout.h"

namespace kestrel::layout {

std::vector<Dot> MultiDots(const std::function<int(int)>& uniform) {
  std::vector<Dot> dots;
  dots.reserve(4 * kMultiDotGroups);
  // Only x can fail the test: x + 1 reaches 23, while y + 1 stops at 34.
  const auto put = [&dots](int x, int y, std::uint32_t rgb) {
    if (x < kMultiImageWidth && y < kMultiImageHeight) dots.push_back({{x, y}, rgb});
  };
  for (int i = 0; i < kMultiDotGroups; ++i) {
    const int x = uniform(kMultiImageWidth);        // 0..22
    const int y = uniform(kMultiImageHeight - 1);   // 0..33
    put(x, y, 0xFF0000);
    put(x + 1, y, 0x008000);
    put(x, y + 1, 0x0000FF);
    put(x + 1, y + 1, 0xFFFF00);
  }
  return dots;
}

}  // namespace kestrel::layout
