#pragma once
// One ROM against the installed databases, as the window shows it: a line of text and
// the header the entry implies. The databases are loaded once and kept while their
// files stay as they were.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/progress.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"
#include "tools/database/implied_header.h"

namespace kestrel::db {

inline constexpr const char* kHeaderAgreesText = "header agrees";
inline constexpr const char* kNotInDatabasesText = "not in the databases";
// The window has no --db to offer.
inline constexpr const char* kNoDatabaseLineText = "no database: install nestopia or mame-data";

// The line in parts, so a narrow place can shorten the title and keep the status.
struct DbLine {
  std::string title;   // TitleText of the match; empty when no database knows the ROM
  std::string source;  // SourceOf its database
  // "header agrees", identify's "bad dump", "overdump", "header differs: ..."; empty
  // where the entry says nothing of the header (a DAT's); "not in the databases" for an
  // unknown ROM (with ": shorter than the header says (...)" for a short one), or why
  // there is no answer; for a chip image which chip ("chip prg 1 of 2 "NAME""), the
  // title being its game.
  std::string status;

  // "TITLE (SOURCE): STATUS", "TITLE (SOURCE)" without a status, STATUS alone without
  // a title.
  std::string Text() const;
  bool operator==(const DbLine&) const = default;
};

DbLine LineOf(const Identification& id);

// The databases DefaultDatabasePaths names, loaded on the first Get and again only when
// that list changes or one of its files does (another file, size, modification or
// change time). A load that failed is kept the same way. Safe to share between threads.
class DbSetCache {
 public:
  // Throws NoDatabaseError when the list is empty, the load's IoError when a database
  // cannot be read.
  std::shared_ptr<const DbSet> Get();
  // How many times the databases were read; for tests.
  int loads() const;

 private:
  struct Stamp {
    std::filesystem::path path;
    FileStamp file;
    bool operator==(const Stamp&) const = default;
  };
  static std::vector<Stamp> StampsOf(const std::vector<std::filesystem::path>& paths);

  mutable std::mutex mutex_;
  bool loaded_ = false;
  std::vector<Stamp> stamps_;
  std::shared_ptr<const DbSet> set_;
  std::exception_ptr failure_;
  int loads_ = 0;
};

struct RomLookup {
  DbLine line;
  bool cancelled = false;  // stopped on the way: nothing else is set
  std::uint64_t file_size = 0;
  // The header the deciding entry implies for this ROM (even where it agrees), to fill
  // the editor with; none for an unknown ROM, an entry that says nothing of the header
  // or not the mapper, or one that states more data than the file holds.
  std::optional<HeaderBytes> header;
  std::string no_header;  // why a known ROM has none
};

inline constexpr const char* kEntryGivesNoHeaderText = "the entry says nothing of the header";
inline constexpr const char* kHeaderTooLongText =
    "the database's header states more data than the file holds";

// Looks the ROM at `rom` up in the cache's databases. Never throws for a database or
// ROM that cannot be read: the line's status says why. `progress` is polled while the
// ROM is hashed.
RomLookup LookUpRom(const std::filesystem::path& rom, DbSetCache& cache,
                    Progress* progress = nullptr);

}  // namespace kestrel::db
