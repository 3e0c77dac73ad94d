#pragma once
// Verifying a folder: every .nes file, and every .nes inside the .zip and .7z archives
// there, identified against the databases.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "tools/database/archive_member.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"
#include "tools/database/missing.h"

namespace kestrel::db {


// Receives the results in the folder's order, on the calling thread.
class VerifySink {
 public:
  virtual ~VerifySink() = default;
  // `file` is the path of the ROM, or ARCHIVE/MEMBER for a member of an archive.
  virtual void Row(const std::string& file, const Identification& id) = 0;
  // A file, archive or member that could not be verified, and why.
  virtual void Problem(const std::string& file, const std::string& message) = 0;
};

struct VerifyCounts {
  std::size_t verified = 0;
  std::size_t ok = 0;
  std::size_t header_differs = 0;
  std::size_t bad_dumps = 0;
  std::size_t overdumps = 0;
  std::size_t unknown = 0;
  std::size_t problems = 0;
  // Per database of the set that lists games (a DAT): what it has of the ROMs verified.
  std::vector<DatSummary> dats;
};

struct VerifyOptions {
  bool recursive = false;
  bool archives = true;  // the .nes inside .zip and .7z archives too
  unsigned threads = 0;  // 0: as many as the process may run on (UsableCores)
};

// Verifies `dir` (its sub-folders too with `recursive`; links to folders are not
// followed). Files go in name order of their paths; each thread holds one file or one
// member at a time, members are read into memory and never unpacked to disk. Throws
// IoError when `dir` is not a folder that can be read.
// `progress` counts the files and archives found, and each as its results reach the
// sink; it is polled between them, and once it asks to stop nothing more reaches the
// sink (the counts are of what did).
VerifyCounts VerifyFolder(const std::filesystem::path& dir, const DbSet& set,
                          const VerifyOptions& options, VerifySink& sink,
                          Progress* progress = nullptr);
// The same while the databases are still to be read: `databases` is called once, on a
// thread of its own, while another walks the folder and the first files are hashed; it
// returns a set that outlives the call (the caller keeps it, for the identifications'
// pointers). What it throws comes out of VerifyFolder, before anything reached the sink.
VerifyCounts VerifyFolder(const std::filesystem::path& dir,
                          const std::function<const DbSet&()>& databases,
                          const VerifyOptions& options, VerifySink& sink,
                          Progress* progress = nullptr);

// The counts line: "verified N: A ok, B header differs, C bad dumps, D overdumps, E unknown".
std::string CountsText(const VerifyCounts& counts);

}  // namespace kestrel::db
