#include "tools/map/map_layout.h"

#include <algorithm>

namespace kestrel::layout {

ScrollRange MapScrollRange(std::int64_t prg_kb, std::int64_t chr_kb, int client_height) {
  const std::int64_t banks = prg_kb / 16 + chr_kb / 8;
  const std::int64_t total = kBankPageHeight * banks;
  if (client_height < total) {
    // A scroll bar holds an int; a header cannot ask for more than 510 pages anyway.
    return {true, static_cast<int>(std::min<std::int64_t>(total - client_height, 1 << 30))};
  }
  return {false, 0};
}

MapHeights MapBoxHeights(int list_height) {
  const int box = list_height - 10;
  return {box, box - 36, box - 32};
}

}  // namespace kestrel::layout
