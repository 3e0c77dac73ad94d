#pragma once
// The parsed index of a database kept on disk, so that a command that loads the
// installed databases (several MB of XML) reads a few flat files instead. One cache file
// per database path, made for one state of that file (device, inode, size, modification
// and change times); any other state, and a cache file that is short, damaged, of
// another version or unreadable, is ignored and made again. A cache that cannot be
// written is no failure: the load is only slower.

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "tools/database/database.h"

namespace kestrel::db {

// $XDG_CACHE_HOME/kestrel, else ~/.cache/kestrel; empty (no cache) when neither
// XDG_CACHE_HOME (absolute) nor HOME is set.
std::filesystem::path DbCacheFolder();

// Files below this size parse in about a millisecond: not worth a cache file.
inline constexpr std::uint64_t kMinCachedBytes = 256u << 10;

struct IndexCache {
  std::filesystem::path folder;  // empty: no cache
  std::uint64_t min_bytes = kMinCachedBytes;
};
// DbCacheFolder() and kMinCachedBytes.
IndexCache DefaultIndexCache();

enum class CacheUse {
  Off,         // no folder, or a file below min_bytes
  Hit,         // the index came from the cache
  Written,     // no cache file: parsed and written
  Rebuilt,     // a cache file of another state, or damaged: parsed and written again
  NotWritten,  // parsed; the cache file could not be written
};

// Database::Load through `cache`: the same result (or IoError) as a parse of the file.
Database LoadWithIndexCache(const std::filesystem::path& path, const IndexCache& cache,
                            CacheUse* use = nullptr);

// Entries kept as the cache file's records, in memory, as a reader makes them: a large
// DAT's index takes about half of what its DbEntry objects would, and is written to the
// cache as it is. Decoded when asked for, as an index from the cache is.
class EntryRecords {
 public:
  explicit EntryRecords(std::size_t expected);  // room made for this many at once
  ~EntryRecords();
  EntryRecords(const EntryRecords&) = delete;
  EntryRecords& operator=(const EntryRecords&) = delete;
  std::size_t size() const noexcept;
  void Add(const DbEntry& e);
  // The entries added (and none left here).
  std::shared_ptr<const CachedEntries> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The entries of an index from the cache, decoded when first asked for (Database's own
// access to them; safe from several threads at once).
const DbEntry& CachedEntryAt(const CachedEntries& entries, std::size_t i);
std::size_t CachedEntryCount(const CachedEntries& entries);

// The cache file of the database at `path` (absolute, lexically) in `folder`.
std::filesystem::path IndexCacheFile(const std::filesystem::path& folder,
                                     const std::filesystem::path& path);

}  // namespace kestrel::db
