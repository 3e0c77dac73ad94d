#pragma once
// MAME's software lists (root <softwarelist>, hash/nes.xml): one DbEntry per
// <software>, with its chips and the header its board implies.

#include <pugixml.hpp>

#include <cstddef>
#include <string_view>
#include <vector>

#include "tools/database/database.h"
#include "tools/database/db_reader.h"

namespace kestrel::db {

struct SoftlistRead {
  std::vector<DbEntry> entries;
  std::vector<IgnoredEntry> ignored;
  std::size_t nodump_chips = 0;
};

// `lines` are those of the document `root` was parsed from, for ignored entries.
SoftlistRead ReadSoftwareList(const pugi::xml_node& root, const reader::LineCounter& lines);

}  // namespace kestrel::db
