#pragma once
// Identify in a test: a set of one database, and a ROM's bytes identified as a file.

#include <utility>
#include <vector>

#include "tests/database/db_fixtures.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"

namespace kestrel::test {

inline db::DbSet SetOf(db::Database db) {
  std::vector<db::Database> v;
  v.push_back(std::move(db));
  return db::DbSet(std::move(v));
}

// What identify says of `rom` written to a file of its own.
inline db::Identification IdentifyBytes(const Bytes& rom, const db::DbSet& set) {
  TempDir dir;
  WriteBytes(dir / "rom.nes", rom);
  return db::IdentifyFile(dir / "rom.nes", set);
}

}  // namespace kestrel::test
