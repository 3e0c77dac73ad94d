#pragma once
// MAME's software lists (root <softwarelist>, hash/nes.xml): one DbEntry per
// <software>, with its chips and the header its board implies.

#include <pugixml.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

#include "tools/database/database.h"

namespace kestrel::db {

struct SoftlistRead {
  std::vector<DbEntry> entries;
  std::vector<IgnoredEntry> ignored;
  std::size_t nodump_chips = 0;
};

// `text` is the document `root` was parsed from, for the lines of ignored entries.
SoftlistRead ReadSoftwareList(const pugi::xml_node& root, std::string_view text);

}  // namespace kestrel::db
