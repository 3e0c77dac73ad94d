#include "tools/multirom/bank_search.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tools/multirom/analyser.h"

namespace kestrel {

bool BankResult::listed() const {
  return std::any_of(banks.begin(), banks.end(),
                     [](const BankPlace& bank) { return bank.offset.has_value(); });
}

BankIndex::BankIndex(DumpBlocks blocks, DumpReader reader)
    : blocks_(std::move(blocks)), reader_(std::move(reader)) {
  // A bank of one value is padding and never looked up, so one-value blocks can
  // never be the answer.
  const std::uint64_t n = blocks_.full_blocks();
  sorted_.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t b = 0; b < n; ++b)
    if (!blocks_.OneValue(b)) sorted_.emplace_back(blocks_.hashes[b], b);
  std::sort(sorted_.begin(), sorted_.end());
}

bool BankIndex::Holds(std::uint64_t block, std::span<const std::uint8_t> bank,
                      std::vector<std::uint8_t>& scratch) const {
  const auto bytes = reader_(block * kDumpBlock, bank.size(), scratch);
  return std::memcmp(bytes.data(), bank.data(), bank.size()) == 0;
}

BankPlace BankIndex::FindWhole(const BankFacts& facts, std::span<const std::uint8_t> bank,
                               std::vector<std::uint8_t>& scratch) const {
  // Every block of the bank's hash in offset order, until one holds the same bytes:
  // a block that only shares the hash does not hide a later true one.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(),
                             std::make_pair(facts.hash, std::uint64_t{0}));
  for (; it != sorted_.end() && it->first == facts.hash; ++it) {
    const std::uint64_t b = it->second;
    if (blocks_.heads[b] == facts.head && Holds(b, bank, scratch)) return {b * kDumpBlock, false};
  }
  return {};
}

BankPlace BankIndex::FindShort(const BankFacts& facts, std::span<const std::uint8_t> bank,
                               std::vector<std::uint8_t>& scratch) const {
  // No block hash covers a part of a block: every block that has room for the bank is
  // tried, its first bytes (kept by the scan) weeding out most of them unread.
  const std::size_t length = bank.size();
  const std::uint64_t mask = length >= 8 ? ~0ull : (1ull << (8 * length)) - 1;
  for (std::uint64_t b = 0; b < blocks_.count(); ++b) {
    if (blocks_.BlockLength(b) < length) break;
    if (blocks_.OneValue(b) || ((blocks_.heads[b] ^ facts.head) & mask) != 0) continue;
    if (Holds(b, bank, scratch)) return {b * kDumpBlock, false};
  }
  return {};
}

BankPlace BankIndex::Place(std::span<const std::uint8_t> bank,
                           std::vector<std::uint8_t>& scratch) const {
  // One value throughout when each byte equals the next: a compare that stops at the
  // first change, cheaper than the AND and OR the dump's blocks get.
  if (std::memcmp(bank.data(), bank.data() + 1, bank.size() - 1) == 0) return {std::nullopt, true};
  BankFacts facts{blocks_.hash(bank), 0};
  std::memcpy(&facts.head, bank.data(), std::min(bank.size(), sizeof facts.head));
  return bank.size() == kDumpBlock ? FindWhole(facts, bank, scratch)
                                   : FindShort(facts, bank, scratch);
}

BankPlace BankIndex::Find(std::span<const std::uint8_t> bank) const {
  if (bank.empty() || bank.size() > kGameBank)
    throw std::invalid_argument("BankIndex: a bank holds 1 to 8192 bytes");
  std::vector<std::uint8_t> scratch;
  return Place(bank, scratch);
}

void BankIndex::AddBanks(BankResult& result, std::span<const std::uint8_t> piece) const {
  if (result.bytes % kGameBank != 0 && !piece.empty())
    throw std::invalid_argument("BankIndex: a piece after the short last bank of a part");
  std::vector<std::uint8_t> scratch;
  for (std::size_t at = 0; at < piece.size(); at += kGameBank) {
    const std::size_t length = std::min<std::size_t>(kGameBank, piece.size() - at);
    const BankPlace place = Place(piece.subspan(at, length), scratch);
    if (place.padding || place.offset) ++result.found;
    result.banks.push_back(place);
    result.bytes += length;
  }
  result.total = result.banks.size();
}

BankResult BankIndex::FindBanks(std::string name, std::span<const std::uint8_t> part) const {
  BankResult result;
  result.name = std::move(name);
  AddBanks(result, part);
  return result;
}

std::array<std::string, 3> BanksTexts(const BankResult& result) {
  std::string offsets;
  for (const BankPlace& bank : result.banks) {
    if (!offsets.empty()) offsets += ',';
    offsets += bank.padding ? kPaddingText : bank.offset ? OffsetText(*bank.offset) : kNotFoundText;
  }
  return {result.name, std::to_string(result.found) + "/" + std::to_string(result.total), offsets};
}

std::string BanksLine(const BankResult& result) {
  const auto texts = BanksTexts(result);
  return std::string(kBanksTag) + "\t" + texts[0] + "\t" + texts[1] + "\t" + texts[2];
}

}  // namespace kestrel
