#pragma once
// One bank of a ROM out to a file of its own, or a bank file into the ROM in place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chip_image.h"
#include "core/hex_formats.h"
#include "tools/map/bank_map.h"

namespace kestrel {

// "Game.PRG$03.bin", "Game.PRG$12.bin", "Game.CHR$00.bin" for the ROM name's stem.
std::string SuggestedBankName(const std::string& stem, BankKind kind, int bank);
// The suggested name beside `rom`.
std::filesystem::path SuggestedBankPath(const std::filesystem::path& rom, BankKind kind, int bank);

// Where bank `bank` of `kind` lies in `rom`, from its header. Throws std::out_of_range
// for a bank the header does not announce.
BankPage LocateBank(const std::filesystem::path& rom, BankKind kind, int bank);

// Writes the bank's bytes (a part bank's as many as it has) to `out` in `format`, which
// appears only once complete and is never the ROM; returns the sums of the bytes. Throws
// IoError ("Read beyond end of file" for a ROM shorter than the bank's end) before
// anything is created.
ImageSums ExportBank(const std::filesystem::path& rom, BankKind kind, int bank,
                     const std::filesystem::path& out, ImageFormat format = ImageFormat::Bin);

// "Wrong file size." CR LF "needed 16384 bytes" (8192 for CHR, a part bank's own size).
std::string WrongBankSizeText(std::uint64_t bank_size);

struct ImportResult {
  bool done = false;
  std::string refusal;             // the size message when not done
  BankPage page;                   // the page with the new free count
  std::vector<std::uint8_t> data;  // the bank's new bytes, for redrawing it
};

// Replaces the bank with the bytes of `in`, which must be exactly as long as the bank
// (a part bank: its own size). The ROM is changed in place under a lock, only when
// every check has passed: it keeps its length and every byte outside the bank. A short
// or read-only ROM throws IoError and changes nothing.
ImportResult ImportBank(const std::filesystem::path& rom, BankKind kind, int bank,
                        const std::filesystem::path& in);

}  // namespace kestrel
