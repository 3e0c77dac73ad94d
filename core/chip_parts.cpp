/*
 * Turns what a user typed for a PRG or CHR chip, a size in KB or a part name, into a row of that
 * chip's list. ParseChip tries plain digits as KB first; a name goes through Take, which splits it
 * into family and density digits, and KbOf, which looks the digits up in the family's table.
 * Failures come back as text in the choice, with the accepted forms, which are built from the same
 * tables as the lookup.
 */
#include "core/chip_parts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>

namespace kestrel {
namespace {

// `kb` must not be 0 in a table, because DensityKb returns 0 for digits it does not find.
struct Density {
  std::string_view digits;
  std::int64_t kb;
};

// 27-series EPROMs: kbit up to 512, then Mbit as 010 ... 080 (801: the 8 Mbit one-time part).
constexpr std::array<Density, 9> kEpromDensities = {{{"64", 8},
                                                     {"128", 16},
                                                     {"256", 32},
                                                     {"512", 64},
                                                     {"010", 128},
                                                     {"020", 256},
                                                     {"040", 512},
                                                     {"080", 1024},
                                                     {"801", 1024}}};
// Word-wide EPROMs: a byte-wide socket cannot read them.
constexpr std::array<std::string_view, 7> kWordEproms = {"160", "322", "400",  "800",
                                                         "240", "1024", "4096"};

// Parallel flash, byte-wide.
constexpr std::array<std::string_view, 5> kFlashFamilies = {"29LV", "29F", "29C", "39SF", "39VF"};
// Flash needs its own table because the same digits can differ by family: "800" is 1024 KB here
// but a refused word-wide part among the EPROMs.
constexpr std::array<Density, 10> kFlashDensities = {{{"002", 256},
                                                      {"010", 128},
                                                      {"020", 256},
                                                      {"040", 512},
                                                      {"080", 1024},
                                                      {"800", 1024},
                                                      {"016", 2048},
                                                      {"160", 2048},
                                                      {"032", 4096},
                                                      {"320", 4096}}};

// The characters go through unsigned char because toupper is undefined for negative values.
std::string Upper(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Empty text does not count as digits, so ParseChip sends it on to the part-name branch.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

template <std::size_t N>
std::int64_t DensityKb(const std::array<Density, N>& table, std::string_view digits) {
  for (const Density& d : table)
    if (d.digits == digits) return d.kb;
  return 0;
}

// What a name is made of: its family and its density digits ("" when it has none).
struct PartName {
  enum Family { None, Eprom, Flash } family = None;
  bool low_voltage = false;
  std::string digits;
  bool digits_only = true;  // the rest after the family is digits (or nothing)
};

// "27c256" gives Eprom with digits "256"; "29LV160" gives Flash, low voltage, with "160". A name
// that starts with no known family keeps None.
PartName Take(std::string_view text) {
  PartName p;
  const std::string s = Upper(text);
  std::string_view rest;
  if (s.starts_with("27")) {
    p.family = PartName::Eprom;
    // Only letters are skipped, so a suffix stays in the rest: "27C040-70" leaves "040-70", which
    // is not all digits, and KbOf then gives 0.
    std::size_t i = 2;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    rest = std::string_view(s).substr(i);
  } else {
    for (std::string_view family : kFlashFamilies) {
      if (!s.starts_with(family)) continue;
      p.family = PartName::Flash;
      p.low_voltage = family == "29LV" || family == "39VF";
      rest = std::string_view(s).substr(family.size());
      break;
    }
  }
  // `rest` is a view into the local string `s`, so it is copied before the function returns.
  p.digits = std::string(rest);
  p.digits_only = rest.empty() || AllDigits(rest);
  return p;
}

std::int64_t KbOf(const PartName& p) {
  if (!p.digits_only) return 0;
  if (p.family == PartName::Eprom) return DensityKb(kEpromDensities, p.digits);
  if (p.family == PartName::Flash) return DensityKb(kFlashDensities, p.digits);
  return 0;
}

std::string PartText(ChipPart part) {
  std::string eproms;
  for (const Density& d : kEpromDensities) {
    // EPROMs smaller than the first PRG row are left out, as ParseChip would refuse them.
    if (part == ChipPart::Prg && d.kb < ChipKb(part, 0)) continue;
    eproms += (eproms.empty() ? "27xx" : ", 27xx") + std::string(d.digits);
  }
  std::string flash;
  for (std::string_view family : kFlashFamilies) flash += (flash.empty() ? "" : ", ") + std::string(family);
  std::string sizes;
  for (const Density& d : kFlashDensities) {
    // Flash larger than the last row is left out for the same reason.
    if (d.kb > ChipKb(part, kChipCount - 1)) continue;
    sizes += (sizes.empty() ? "" : ", ") + std::string(d.digits);
  }
  return "EPROM " + eproms + " (any letters after 27); flash " + flash + " + " + sizes;
}

}  // namespace

std::int64_t PartKb(std::string_view name) { return KbOf(Take(name)); }

std::string ChipKbList(ChipPart part) {
  std::string text;
  for (int i = 0; i < kChipCount; ++i) text += (i ? ", " : "") + std::to_string(ChipKb(part, i));
  return text;
}

std::string AcceptedChipForms(ChipPart part) {
  return "KB: " + ChipKbList(part) + "; or a part: " + PartText(part);
}

// Each failing path sets `error` and returns at once.
ChipChoice ParseChip(ChipPart part, std::string_view text) {
  ChipChoice choice;
  const std::string forms = " (" + AcceptedChipForms(part) + ")";
  const std::string given(text);
  const char* what = part == ChipPart::Prg ? "PRG" : "CHR";
  if (AllDigits(text)) {
    std::uint64_t kb = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kb);
    if (error == std::errc::result_out_of_range) {
      choice.error = given + " is out of range" + forms;
      return choice;
    }
    // The bound is tested before the cast, so a huge number becomes "no row" and cannot turn
    // negative.
    choice.row = kb > (1u << 30) ? -1 : ChipIndexOfKb(part, static_cast<std::int64_t>(kb));
    // No chip has 27256 KB: that is the part without letters.
    const std::int64_t part_kb = choice.row < 0 ? KbOf(Take(text)) : 0;
    // For "27256", Take leaves the digits "256" and KbOf gives 32, so the row for 32 KB is looked
    // up.
    if (part_kb > 0) choice.row = ChipIndexOfKb(part, part_kb);
    if (choice.row < 0) choice.error = given + " KB is not a chip size" + forms;
    return choice;
  }
  const PartName p = Take(text);
  if (p.family == PartName::None) {
    choice.error = "'" + given + "' is not a number of KB nor a chip part" + forms;
    return choice;
  }
  if (p.digits.empty()) {
    choice.error = "'" + given + "' names no size" + forms;
    return choice;
  }
  // Tested before the lookup, which would only call the part unknown. The family matters, since
  // "160" is also a valid flash density.
  if (p.family == PartName::Eprom && p.digits_only &&
      std::find(kWordEproms.begin(), kWordEproms.end(), p.digits) != kWordEproms.end()) {
    choice.error = "'" + given +
                   "' is a 16-bit EPROM: it needs an adapter and a byte mode, so it is not "
                   "offered" + forms;
    return choice;
  }
  const std::int64_t kb = KbOf(p);
  if (kb == 0) {
    choice.error = "'" + given + "' is not a chip part the list knows" + forms;
    return choice;
  }
  choice.row = ChipIndexOfKb(part, kb);
  if (choice.row < 0) {
    // The part is known but has no row; the message names the list's first size when the part is
    // smaller than that, otherwise its last.
    const bool small = kb < ChipKb(part, 0);
    choice.error = "'" + given + "' (" + std::to_string(kb) + " KB) is not in the " + what +
                   " list: it " + (small ? "starts at " : "ends at ") +
                   std::to_string(ChipKb(part, small ? 0 : kChipCount - 1)) + " KB" + forms;
    return choice;
  }
  // Set only for a part that was found by name; a choice in plain digits leaves the default.
  choice.low_voltage = p.low_voltage;
  return choice;
}

}  // namespace kestrel
