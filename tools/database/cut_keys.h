#pragma once
// The digests of a ROM's PRG and CHR cut at the sizes the NES 2.0 database's entries
// give, all in the one pass KeyReader makes: one stream from the PRG offset, finished
// at every PRG size, and one per PRG size from where its CHR starts, finished at every
// CHR size that follows it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/database/database.h"

namespace kestrel::db {

class CutHasher {
 public:
  CutHasher();
  ~CutHasher();
  CutHasher(const CutHasher&) = delete;
  CutHasher& operator=(const CutHasher&) = delete;

  // Begins the cuts of `plan` that fit a file of `file_size` bytes whose PRG starts at
  // `prg_offset`; none when the plan is empty.
  void Start(const CutPlan& plan, std::uint64_t prg_offset, std::uint64_t file_size,
             const std::filesystem::path& name);
  void Feed(std::uint64_t offset, const std::uint8_t* data, std::size_t n,
            const std::filesystem::path& name);
  // The digests of every cut that fits; the hasher is then idle.
  std::vector<CutDigest> Finish();
  void Stop() { streams_in_use_ = 0; }

 private:
  struct Stream;
  void FinishStop(Stream& s, const std::filesystem::path& name);

  const CutPlan* plan_ = nullptr;
  std::vector<std::unique_ptr<Stream>> streams_;  // PRG first, then one per PRG size
  std::size_t streams_in_use_ = 0;
};

}  // namespace kestrel::db
