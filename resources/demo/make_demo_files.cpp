// Writes a few made-up ROM files into a folder, so that a first run of Kestrel has
// something to show: a clean .nes, one with a scribbled header, one with CHR RAM, a
// header image with its PRG and CHR pieces, a plain dump, and a sub-folder. The bytes
// are patterns made here, no game data. Files that already exist are left alone.
//
// Usage: kestrel-demo-files FOLDER

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace {
namespace fs = std::filesystem;
using kestrel::Bytes;

struct Header {
  int prg16 = 1, chr8 = 1, mapper = 0;
  bool vertical = false, battery = false, trainer = false;
  int ram8 = 0;
  std::string scribble;  // bytes 7-15 overwritten by another tool's text
};

Bytes HeaderBytes(const Header& h) {
  Bytes b = {'N', 'E', 'S', 0x1A, static_cast<std::uint8_t>(h.prg16),
             static_cast<std::uint8_t>(h.chr8), 0, 0, static_cast<std::uint8_t>(h.ram8), 0,
             0, 0, 0, 0, 0, 0};
  b[6] = static_cast<std::uint8_t>(((h.mapper & 0x0F) << 4) | (h.trainer ? 4 : 0) |
                                   (h.battery ? 2 : 0) | (h.vertical ? 1 : 0));
  b[7] = static_cast<std::uint8_t>(h.mapper & 0xF0);
  for (std::size_t i = 0; i < h.scribble.size() && 7 + i < 16; ++i)
    b[7 + i] = static_cast<std::uint8_t>(h.scribble[i]);
  return b;
}

// A 16 KB bank that looks like code and tables with free space at the end, so the bank
// map has something to draw.
Bytes PrgBank(std::uint32_t seed, int used_kb) {
  Bytes bank(16384, 0xFF);
  std::uint32_t x = seed * 2654435761u + 1;
  const std::size_t used = static_cast<std::size_t>(used_kb) * 1024;
  for (std::size_t i = 0; i < used && i < bank.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Mostly small values, as opcodes and operands are.
    bank[i] = static_cast<std::uint8_t>((x & 0x0F) == 0 ? 0 : (x >> 8) & 0x7F);
  }
  // The vectors at the end of the last bank point into the bank.
  bank[16378] = 0x00;
  bank[16379] = 0xC0;
  bank[16380] = 0x00;
  bank[16381] = 0xC0;
  bank[16382] = 0x00;
  bank[16383] = 0xC0;
  return bank;
}

// An 8 KB bank of tiles: stripes, checks and a few blank tiles.
Bytes ChrBank(int seed) {
  Bytes bank(8192, 0);
  for (int tile = 0; tile < 512; ++tile) {
    if ((tile + seed) % 7 == 0) continue;  // blank tiles
    for (int row = 0; row < 8; ++row) {
      const int pattern = (tile + seed) % 4;
      std::uint8_t lo = 0, hi = 0;
      switch (pattern) {
        case 0: lo = static_cast<std::uint8_t>(row % 2 ? 0xAA : 0x55); break;
        case 1: lo = static_cast<std::uint8_t>(0xFF >> row); hi = static_cast<std::uint8_t>(0x80 >> row); break;
        case 2: lo = static_cast<std::uint8_t>(row < 4 ? 0xF0 : 0x0F); hi = 0x18; break;
        default: hi = static_cast<std::uint8_t>(1 << row); break;
      }
      bank[static_cast<std::size_t>(tile * 16 + row)] = lo;
      bank[static_cast<std::size_t>(tile * 16 + 8 + row)] = hi;
    }
  }
  return bank;
}

Bytes Banks(const Header& h, std::uint32_t seed) {
  Bytes data;
  for (int i = 0; i < h.prg16; ++i) {
    const Bytes bank = PrgBank(seed + static_cast<std::uint32_t>(i), 4 + (i * 5) % 12);
    data.insert(data.end(), bank.begin(), bank.end());
  }
  for (int i = 0; i < h.chr8; ++i) {
    const Bytes bank = ChrBank(static_cast<int>(seed) + i);
    data.insert(data.end(), bank.begin(), bank.end());
  }
  return data;
}

Bytes Rom(const Header& h, std::uint32_t seed) {
  Bytes rom = HeaderBytes(h);
  if (h.trainer) rom.insert(rom.end(), 512, 0xEA);
  const Bytes banks = Banks(h, seed);
  rom.insert(rom.end(), banks.begin(), banks.end());
  return rom;
}

int created = 0;

void Put(const fs::path& path, const Bytes& bytes) {
  if (fs::exists(path)) return;
  kestrel::WriteFileAtomic(path, bytes);
  ++created;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrel-demo-files FOLDER\n");
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder / "More ROMs");

    Put(folder / "Kestrel Demo (NROM).nes", Rom({2, 1, 0, true, false, false, 0, ""}, 1));
    Put(folder / "Scribbled Header.nes", Rom({4, 2, 1, false, false, false, 0, "SCRIBBLE!"}, 2));
    Put(folder / "CHR RAM Demo (UNROM).nes", Rom({8, 0, 2, true, false, false, 0, ""}, 3));

    // A header image with its pieces, as a split leaves them.
    const Header split{2, 1, 4, false, false, false, 0, ""};
    const Bytes pieces = Banks(split, 4);
    Put(folder / "Split Demo.hdr.bin", HeaderBytes(split));
    Put(folder / "Split Demo.prg.bin", Bytes(pieces.begin(), pieces.begin() + 2 * 16384));
    Put(folder / "Split Demo.chr.bin", Bytes(pieces.begin() + 2 * 16384, pieces.end()));
    Put(folder / "Raw Dump.bin", Banks({2, 0, 0, false, false, false, 0, ""}, 5));

    Put(folder / "More ROMs" / "Battery Demo (MMC1).nes",
        Rom({2, 1, 1, false, true, false, 1, ""}, 6));
    Put(folder / "More ROMs" / "Trainer Demo.nes", Rom({1, 1, 0, false, false, true, 0, ""}, 7));
    if (created > 0) std::printf("kestrel-demo-files: %d files made in %s\n", created, argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrel-demo-files: %s\n", e.what());
    return 1;
  }
  return 0;
}
