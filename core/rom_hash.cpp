/*
 * Computes CRC-32 and SHA-1 of a ROM's PRG and CHR data in a single pass over the file. The
 * header's layout fixes the start and length, the file size is checked against it before any
 * hashing, and each block then feeds both checksums.
 */
#include "core/rom_hash.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel {
namespace {

constexpr std::size_t kHashBlock = 1 << 20;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

RomHash HashRomData(const std::filesystem::path& path, const NES_class& record,
                    Progress* progress) {
  const InFile in(path);
  const RomLayout layout = LayoutOf(record);
  // Counts header and trainer too, so passing this check means the whole hashed range lies within
  // the file.
  const std::uint64_t needed = NeededFileSize(record);
  const std::uint64_t size = in.Size();
  if (size < needed)
    throw IoError(path, std::string(kReadBeyondEnd) + " (the file has " + std::to_string(size) +
                            " bytes, its header needs " + std::to_string(needed) + ")");

  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
    throw IoError(path, "SHA-1 is not available");
  uLong crc = crc32_z(0L, Z_NULL, 0);

  // PRG and CHR lie back to back after the header and trainer.
  in.Seek(layout.prg_offset);
  std::uint64_t left = layout.prg_size + layout.chr_size;
  // A ROM under 1 MiB gets a buffer of just its own size; larger ones reuse one 1 MiB block.
  std::vector<unsigned char> block(static_cast<std::size_t>(std::min<std::uint64_t>(left, kHashBlock)));
  while (left > 0) {
    // The empty hex texts mark a cancelled run; a crc32 of 0 alone would not, since it is also a
    // possible checksum.
    if (IsCancelled(progress)) return {};
    // The last block is usually shorter: 1.5 MiB is read as 1 MiB, then 0.5 MiB.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    in.ReadExact(block.data(), n);
    crc = crc32_z(crc, block.data(), n);
    if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1) throw IoError(path, "SHA-1 failed");
    left -= n;
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &digest_size) != 1) throw IoError(path, "SHA-1 failed");
  RomHash hash;
  hash.crc32 = static_cast<std::uint32_t>(crc);
  hash.crc32_hex = LowerHex(hash.crc32);
  hash.sha1_hex = LowerHex(std::span<const std::uint8_t>(digest, digest_size));
  return hash;
}

}  // namespace kestrel
