#pragma once
// Banks anywhere: each game's part cut into 8 KB banks, each bank looked for exactly at
// every 8 KB-aligned offset of the dump, for carts whose menu scatters or reorders the
// banks of a game. The lookups go through an index of the dump's block hashes that
// DumpScan gathered while the dump was read; a hit is confirmed byte for byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/multirom/dump_health.h"

namespace kestrel {

inline constexpr std::uint64_t kGameBank = kDumpBlock;
inline constexpr const char* kBanksTag = "BANKS";
inline constexpr const char* kPaddingText = "pad";
inline constexpr const char* kNotFoundText = "-";

// Where one bank of a game stands.
struct BankPlace {
  std::optional<std::uint64_t> offset;  // the first dump offset holding it
  bool padding = false;                 // one value throughout: counted found, not looked for
  bool operator==(const BankPlace&) const = default;
};

struct BankResult {
  std::string name;              // the game's file name
  std::uint64_t found = 0;       // padding banks and banks with an offset
  std::uint64_t total = 0;       // banks of the part, a short last one included
  std::uint64_t bytes = 0;       // of the part
  std::vector<BankPlace> banks;  // in the game's order
  // A game is listed when a bank that is not padding was found.
  bool listed() const;
  bool operator==(const BankResult&) const = default;
};

class BankIndex {
  struct BankFacts {
    std::uint64_t hash;
    std::uint64_t head;
  };

 public:
  // `blocks` from the scan of the dump; `reader` gives the dump's bytes to confirm
  // hits, from the threads that call Find, so what it reads must outlive the index.
  BankIndex(DumpBlocks blocks, DumpReader reader);

  // One bank of 1 to kGameBank bytes. A whole bank is looked up by its hash; a shorter
  // last bank is compared as the start of every block it fits in. Safe to call from
  // several threads at once.
  BankPlace Find(std::span<const std::uint8_t> bank) const;
  // A game's whole part, cut into banks.
  BankResult FindBanks(std::string name, std::span<const std::uint8_t> part) const;
  // The same for a part read piece by piece: the places of the banks of `piece` added
  // to `result`. Every piece but the part's last holds whole banks (else
  // std::invalid_argument).
  void AddBanks(BankResult& result, std::span<const std::uint8_t> piece) const;

  const DumpBlocks& blocks() const { return blocks_; }

 private:
  BankPlace Place(std::span<const std::uint8_t> bank, std::vector<std::uint8_t>& scratch) const;
  BankPlace FindWhole(const BankFacts& facts, std::span<const std::uint8_t> bank,
                      std::vector<std::uint8_t>& scratch) const;
  BankPlace FindShort(const BankFacts& facts, std::span<const std::uint8_t> bank,
                      std::vector<std::uint8_t>& scratch) const;
  bool Holds(std::uint64_t block, std::span<const std::uint8_t> bank,
             std::vector<std::uint8_t>& scratch) const;

  DumpBlocks blocks_;
  DumpReader reader_;
  // (hash, block) of every whole block that is not one value, sorted: the blocks of
  // one hash come in offset order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted_;
};

// The texts after kBanksTag: NAME, FOUND/TOTAL and OFFSETS, one item per bank joined by
// "," (0x0000C000, "pad" or "-").
std::array<std::string, 3> BanksTexts(const BankResult& result);
// Those three columns where they are shown as a grid, by their index in BanksTexts and
// on screen, and their titles.
enum class BanksColumn { Name, Found, Offsets };
inline constexpr int kBanksColumns = 3;
inline constexpr std::array<const char*, kBanksColumns> kBanksTitles = {"ROM Name", "Found",
                                                                        "Bank offsets"};
// "BANKS\tNAME\tFOUND/TOTAL\tOFFSETS", the name as it stands.
std::string BanksLine(const BankResult& result);

}  // namespace kestrel
