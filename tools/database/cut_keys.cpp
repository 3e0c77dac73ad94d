#include "tools/database/cut_keys.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "core/io_error.h"
#include "tools/database/sha1_md.h"

namespace kestrel::db {

struct CutHasher::Stream {
  EVP_MD_CTX* ctx = nullptr;
  EVP_MD_CTX* copy = nullptr;
  uLong crc = 0;
  std::uint64_t lo = 0;   // its first byte in the file
  std::uint64_t pos = 0;  // the next byte of the file it takes
  std::vector<std::uint64_t> stops;  // file offsets where a cut ends, ascending
  std::size_t next = 0;
  std::vector<CutDigest::Part> parts;  // one per stop reached

  Stream() : ctx(EVP_MD_CTX_new()), copy(EVP_MD_CTX_new()) {}
  ~Stream() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_CTX_free(copy);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
};

CutHasher::CutHasher() = default;
CutHasher::~CutHasher() = default;

void CutHasher::Start(const CutPlan& plan, std::uint64_t prg_offset, std::uint64_t file_size,
                      const std::filesystem::path& name) {
  plan_ = &plan;
  streams_in_use_ = 0;
  if (plan.empty()) return;
  const auto begin = [&](std::uint64_t lo, std::vector<std::uint64_t> stops) {
    if (stops.empty()) return;
    if (streams_.size() == streams_in_use_) streams_.push_back(std::make_unique<Stream>());
    Stream& s = *streams_[streams_in_use_++];
    if (!s.ctx || !s.copy || EVP_DigestInit_ex2(s.ctx, Sha1Md(), nullptr) != 1)
      throw IoError(name, "SHA-1 is not available");
    s.crc = crc32_z(0L, Z_NULL, 0);
    s.lo = s.pos = lo;
    s.stops = std::move(stops);
    s.next = 0;
    s.parts.clear();
  };
  // Stream 0: the PRG, ended at each PRG size that fits; then, in the same order, the
  // CHR after each of those sizes.
  std::vector<std::uint64_t> prg_stops;
  for (const auto& [prg, chrs] : plan.prg_chr)
    if (prg_offset + prg <= file_size) prg_stops.push_back(prg_offset + prg);
  begin(prg_offset, prg_stops);
  for (const auto& [prg, chrs] : plan.prg_chr) {
    if (prg_offset + prg > file_size) break;
    std::vector<std::uint64_t> chr_stops;
    for (const std::uint64_t chr : chrs)
      if (chr > 0 && prg_offset + prg + chr <= file_size) chr_stops.push_back(prg_offset + prg + chr);
    // Every PRG size that fits gets its CHR stream, so stream k + 1 is the CHR after
    // PRG size k; where no CHR size fits, one that ends where it starts.
    if (chr_stops.empty()) chr_stops.push_back(prg_offset + prg);
    begin(prg_offset + prg, chr_stops);
  }
}

void CutHasher::FinishStop(Stream& s, const std::filesystem::path& name) {
  CutDigest::Part part;
  part.valid = true;
  part.crc = static_cast<std::uint32_t>(s.crc);
  unsigned int size = 0;
  if (EVP_MD_CTX_copy_ex(s.copy, s.ctx) != 1 || EVP_DigestFinal_ex(s.copy, part.sha1.data(), &size) != 1 ||
      size != part.sha1.size())
    throw IoError(name, "SHA-1 failed");
  s.parts.push_back(part);
  ++s.next;
}

void CutHasher::Feed(std::uint64_t offset, const std::uint8_t* data, std::size_t n,
                     const std::filesystem::path& name) {
  const std::uint64_t end = offset + n;
  for (std::size_t i = 0; i < streams_in_use_; ++i) {
    Stream& s = *streams_[i];
    while (s.next < s.stops.size() && s.pos < end) {
      const std::uint64_t to = std::min(end, s.stops[s.next]);
      if (to > s.pos) {
        const std::uint8_t* p = data + (s.pos - offset);
        const std::size_t len = static_cast<std::size_t>(to - s.pos);
        s.crc = crc32_z(s.crc, p, len);
        if (EVP_DigestUpdate(s.ctx, p, len) != 1) throw IoError(name, "SHA-1 failed");
        s.pos = to;
      }
      while (s.next < s.stops.size() && s.pos == s.stops[s.next]) FinishStop(s, name);
    }
    // A stop at the stream's very start (the placeholder above) is reached at once.
    while (s.next < s.stops.size() && s.pos == s.stops[s.next]) FinishStop(s, name);
  }
}

std::vector<CutDigest> CutHasher::Finish() {
  std::vector<CutDigest> out;
  if (!plan_ || streams_in_use_ == 0) return out;
  const Stream& prg = *streams_[0];
  // The PRG sizes that fit are the first ones (the plan is in ascending order), each
  // with its CHR stream after stream 0.
  std::size_t k = 0;
  for (const auto& [prg_size, chrs] : plan_->prg_chr) {
    if (k >= prg.parts.size() || k + 1 >= streams_in_use_) break;
    const Stream& chr = *streams_[k + 1];
    for (const std::uint64_t chr_size : chrs) {
      CutDigest d;
      d.prg_size = prg_size;
      d.chr_size = chr_size;
      d.prg = prg.parts[k];
      if (chr_size > 0) {
        const auto at = std::find(chr.stops.begin(), chr.stops.end(), chr.lo + chr_size);
        const auto j = static_cast<std::size_t>(at - chr.stops.begin());
        if (j >= chr.parts.size()) continue;  // more CHR than the file holds
        d.chr = chr.parts[j];
      }
      out.push_back(d);
    }
    ++k;
  }
  streams_in_use_ = 0;
  return out;
}

}  // namespace kestrel::db
