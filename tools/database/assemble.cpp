/*
 * Makes an iNES ROM out of a PRG image and an optional CHR image. Reading an image lists the sizes
 * it can be cut to. Those cuts are tried against the databases, first joined as whole ROMs, then
 * one by one as chips of a software list. The cut that is found sets both the bytes written and
 * the bank counts in the header, which comes from the database entry or else from the request.
 * Images that cannot be used are refused by an IoError before the output is opened, so the write
 * comes last and is followed by a fresh identification.
 */
#include "tools/database/assemble.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel::db {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kPrgBank = 16 * 1024;
constexpr std::uint64_t kChrBank = 8 * 1024;

// `bytes` keeps the whole file. A cut is a prefix of it, so trying another size needs no second
// read.
struct Image {
  ChipRead read;
  Bytes bytes;
  // The sizes it can be cut to, smallest first: whole copies of a whole number of banks.
  std::vector<std::uint64_t> sizes;
};

// Halves the image for as long as both halves are equal, then keeps the sizes that are whole
// banks. With 16 KB banks, a 128 KB file made of two equal 64 KB halves that do not repeat further
// gives `sizes` 65536, 131072.
Image ReadImage(const fs::path& path, std::uint64_t bank, const char* part) {
  Image image;
  image.read.path = path;
  {
    const InFile in(path);
    image.read.size = in.Size();
    if (in.Size() == 0) throw IoError(path, kEmptyImage);
    // Checked before the resize, so an oversized file is refused without allocating memory for it.
    if (in.Size() > kMaxChipImageBytes)
      throw IoError(path, "larger than any chip (" + std::to_string(in.Size()) + " bytes, at most " +
                              std::to_string(kMaxChipImageBytes) + ")");
    image.bytes.resize(static_cast<std::size_t>(in.Size()));
    in.ReadAt(0, image.bytes.data(), image.bytes.size());
  }
  // Must come before the halving: a file of nothing but 0xFF equals itself at every cut and would
  // pass as a single bank of data.
  if (std::all_of(image.bytes.begin(), image.bytes.end(), [](std::uint8_t b) { return b == 0xFF; }))
    throw IoError(path, kBlankChip);
  std::uint64_t size = image.bytes.size();
  std::vector<std::uint64_t> sizes{size};
  // Each pass compares the first half of the current cut with its second half. It stops at an odd
  // size, at unequal halves, or when a half would be smaller than one bank.
  while (size % 2 == 0 && size / 2 >= bank &&
         std::equal(image.bytes.begin(), image.bytes.begin() + static_cast<long>(size / 2),
                    image.bytes.begin() + static_cast<long>(size / 2))) {
    size /= 2;
    sizes.push_back(size);
  }
  // Walks backwards so that the smallest cut ends up first. The filter matters for sizes such as
  // 48 KB of PRG: if its halves match, 24576 is listed too, but that is one and a half banks, so
  // only 49152 stays.
  for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
    if (*it % bank == 0) image.sizes.push_back(*it);
  if (image.sizes.empty())
    throw IoError(path, std::string(part) + " image of " + std::to_string(image.read.size) +
                            " bytes: not a whole number of " + std::to_string(bank / 1024) +
                            " KB banks, nor whole copies of one");
  // Provisional: AssembleRom replaces it with the cut that identification settles on.
  image.read.kept = image.sizes.front();
  return image;
}

// Without `given` only the bank counts are filled in and the mapper bits stay 0. The mapper number
// is split over two bytes: mapper 66 (0x42), vertical, with battery gives h[6] = 0x20 | 0x01 |
// 0x02 = 0x23 and h[7] = 0x40.
HeaderBytes MadeHeader(std::uint64_t prg, std::uint64_t chr, const std::optional<GivenHeader>& given) {
  HeaderBytes h{};
  h[0] = 'N';
  h[1] = 'E';
  h[2] = 'S';
  h[3] = 0x1A;
  h[4] = static_cast<std::uint8_t>(prg / kPrgBank);
  h[5] = static_cast<std::uint8_t>(chr / kChrBank);
  if (given) {
    h[6] = static_cast<std::uint8_t>(((given->mapper & 0x0F) << 4) |
                                     (given->mirroring == 'v' ? 0x01 : 0) |
                                     (given->battery ? 0x02 : 0) |
                                     (given->mirroring == '4' ? 0x08 : 0));
    h[7] = static_cast<std::uint8_t>(given->mapper & 0xF0);
  }
  return h;
}

// Joins header, PRG cut and CHR cut in file order. Both sizes must come from the image's own
// `sizes`, as nothing here checks them against the bytes; `chr_size` is ignored when `chr` is
// null.
Bytes RomBytes(const HeaderBytes& header, const Image& prg, std::uint64_t prg_size,
               const Image* chr, std::uint64_t chr_size) {
  Bytes rom(header.begin(), header.end());
  rom.insert(rom.end(), prg.bytes.begin(), prg.bytes.begin() + static_cast<long>(prg_size));
  if (chr) rom.insert(rom.end(), chr->bytes.begin(), chr->bytes.begin() + static_cast<long>(chr_size));
  return rom;
}

// A default `id` has to read as Unknown: IdentifyCuts returns it untouched when nothing matches,
// and AssembleRom tests for that.
struct Found {
  Identification id;
  std::uint64_t prg = 0, chr = 0;
};

// The first cut the databases know, smallest images first; the smallest when none.
Found IdentifyCuts(const Image& prg, const Image* chr, const DbSet& set, const fs::path& name) {
  KeyReader reader(NeedsOf(set));
  Found found;
  found.prg = prg.sizes.front();
  found.chr = chr ? chr->sizes.front() : 0;
  // The iNES bytes count banks up to 255.
  const auto states = [](std::uint64_t size, std::uint64_t bank) { return size / bank <= 255; };
  for (const std::uint64_t p : prg.sizes) {
    // A missing CHR image counts as one cut of 0 bytes, so that the PRG cuts are still tried. With
    // PRG cuts of 32 and 64 KB and CHR cuts of 8 and 16 KB the order is 32+8, 32+16, 64+8, 64+16.
    for (const std::uint64_t c : chr ? chr->sizes : std::vector<std::uint64_t>{0}) {
      if (!states(p, kPrgBank) || !states(c, kChrBank)) continue;
      const Bytes rom = RomBytes(MadeHeader(p, c, std::nullopt), prg, p, chr, c);
      const Identification id = Identify(reader.OfBytes(rom, name), set);
      if (id.status == RomStatus::Unknown) continue;
      found = {id, p, c};
      return found;
    }
  }
  return found;
}

// The first cut of `image`, smallest first, that is a chip of a software list.
struct ChipFound {
  ChipMatch match;
  std::uint64_t size = 0;
};
// When no list knows a cut, `match.db` is null and `size` is 0; callers test `match.db` before
// using the hit.
ChipFound FindChip(const Image& image, const DbSet& set) {
  for (const std::uint64_t size : image.sizes) {
    const ChipMatch m = IdentifyChip(
        std::span<const std::uint8_t>(image.bytes.data(), static_cast<std::size_t>(size)), set.databases());
    if (m.db) return {m, size};
  }
  return {};
}

int ChipsOf(const DbEntry& entry, const std::string& area) {
  return static_cast<int>(std::count_if(entry.chips.begin(), entry.chips.end(),
                                        [&](const DbChip& c) { return c.area == area; }));
}

// The area's chips but `but`: "prg 2 "a-1 prg"", comma-separated.
std::string ChipsText(const DbEntry& entry, const std::string& area, const DbChip* but) {
  std::string text;
  int n = 0;
  for (const DbChip& c : entry.chips) {
    if (c.area != area) continue;
    // Counted before the skip, so the numbers remain positions on the board: leaving out the
    // second of three PRG chips gives prg 1 and prg 3. The skip compares addresses, so `but` must
    // point into this entry's own chips.
    ++n;
    if (&c == but) continue;
    if (!text.empty()) text += ", ";
    text += area + " " + std::to_string(n);
    if (!c.name.empty()) text += " \"" + c.name + "\"";
  }
  return text;
}

// "its PRG is 2 chips; the others are needed (prg 2 "a-1 prg"): ..."
std::string OthersNeeded(const ChipHit& hit) {
  const std::string area = UpperAscii(hit.chip->area);
  return ChipText(hit) + ": its " + area + " is " + std::to_string(hit.count) +
         " chips; the others are needed (" + ChipsText(*hit.entry, hit.chip->area, hit.chip) +
         "): join them in order into one " + area + " image first, the first chip's bytes first";
}

// The software lists' chip hashes, asked when the whole-ROM keys know nothing: an image
// that is one chip of a game is named, and where the game's other chips are not there
// it is refused rather than made into a ROM that lacks them. A game whose every chip is
// there is found, its header then the one its board implies.
std::optional<Found> LookUpChips(const AssembleRequest& request, const Image& prg, const Image* chr,
                                 const DbSet& set) {
  if (std::none_of(set.databases().begin(), set.databases().end(),
                   [](const Database& d) { return d.chip_index() != nullptr; }))
    return std::nullopt;
  const ChipFound p = FindChip(prg, set);
  if (!p.match.db) return std::nullopt;
  const ChipHit& hit = p.match.hit;
  const DbEntry& entry = *hit.entry;
  if (hit.chip->area != "prg")
    throw IoError(request.prg, ChipText(hit) + ": not a PRG chip; the PRG image comes first, then the "
                                               "CHR image");
  const ChipFound c = chr ? FindChip(*chr, set) : ChipFound{};
  // One chip of several is refused even if the second file holds another of them, because only
  // joined PRG can be cut and written as one image. The added text then tells the user what that
  // second file is.
  if (hit.count > 1) {
    std::string text = OthersNeeded(hit);
    if (c.match.db && c.match.hit.entry == &entry && c.match.hit.chip->area == "prg")
      text += "; " + request.chr.string() + " is " + ChipText(c.match.hit) + ", a PRG chip too";
    throw IoError(request.prg, text);
  }
  const int chr_chips = ChipsOf(entry, "chr");
  if (chr_chips > 0 && !chr)
    throw IoError(request.prg, ChipText(hit) + ": the game has CHR ROM (" +
                                   ChipsText(entry, "chr", nullptr) +
                                   "): give its CHR image after the PRG image");
  if (chr && c.match.db && c.match.hit.entry == &entry && c.match.hit.chip->area == "chr") {
    if (c.match.hit.count > 1) throw IoError(request.chr, OthersNeeded(c.match.hit));
  } else if (chr && !request.given) {
    // The PRG belongs to a known game but the second image does not. Without a header given this
    // is an error; with one, the empty result below leaves the game unknown and the given header
    // is used.
    throw IoError(request.chr, "not a chip of " + entry.title + ", whose PRG is " + request.prg.string() +
                                   " (" + ChipText(hit) + "); " +
                                   (chr_chips > 0 ? "its CHR: " + ChipsText(entry, "chr", nullptr)
                                                  : std::string("it has no CHR chip")));
  } else if (chr) {
    return std::nullopt;  // the header given decides
  }
  Found found;
  // Set by hand, since no whole-ROM key matched: each image was recognised as a complete chip of
  // the same entry, or the game has no CHR chip.
  found.id.status = RomStatus::Ok;
  found.id.db = p.match.db;
  found.id.entry = &entry;
  found.prg = p.size;
  found.chr = chr ? c.size : 0;
  return found;
}

// Matches in either case, for example "game.chr.bin" or "game.chr$1".
bool NamedAsChr(const fs::path& path) {
  const std::string name = UpperAscii(path.filename().string());
  return name.ends_with(".CHR.BIN") || name.find(".CHR$") != std::string::npos;
}

}  // namespace

std::string TrimmedText(const ChipRead& read) {
  if (read.Copies() <= 1) return {};
  return read.path.string() + ": " + std::to_string(read.Copies()) + " copies of " +
         std::to_string(read.kept) + " bytes: trimmed to one";
}

std::string SafeFileName(const std::string& title) {
  std::string name;
  for (const char ch : title) {
    // Where char is signed, bytes of 0x80 and up are negative and would count as control
    // characters, turning UTF-8 titles into underscores.
    const auto c = static_cast<unsigned char>(ch);
    const bool bad = c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos;
    name += bad ? '_' : ch;
  }
  // Trimming follows the replacement: "..A/B: C. " becomes "..A_B_ C. " and then "A_B_ C".
  const std::size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  if (name.size() > 200) name.resize(200);
  return name.empty() ? "game" : name;
}

AssembleResult AssembleRom(const AssembleRequest& request, const DbSet& set) {
  // Decided by name alone, before anything is read. If both names look like CHR, they say nothing
  // about the order.
  if (!request.chr.empty() && NamedAsChr(request.prg) && !NamedAsChr(request.chr))
    throw IoError(request.prg, "a CHR image given first: the PRG image comes first, then the CHR image");
  const Image prg = [&] {
    try {
      return ReadImage(request.prg, kPrgBank, "PRG");
    } catch (const IoError& first) {
      // An 8 KB first image beside a PRG-sized second: the two the other way round.
      if (request.chr.empty()) throw;
      // Swapped roles are reported only if both files can be read that way, as with 8 KB first and
      // 32 KB second. Otherwise the first error is the one that counts.
      try {
        ReadImage(request.chr, kPrgBank, "PRG");
        ReadImage(request.prg, kChrBank, "CHR");
      } catch (const IoError&) {
        throw first;
      }
      throw IoError(request.prg, "a CHR image given first: the PRG image comes first, then the "
                                 "CHR image");
    }
  }();
  std::optional<Image> chr;
  if (!request.chr.empty()) chr.emplace(ReadImage(request.chr, kChrBank, "CHR"));

  AssembleResult result;
  Found found = IdentifyCuts(prg, chr ? &*chr : nullptr, set, request.prg);
  if (found.id.status == RomStatus::Unknown) {
    if (const auto chips = LookUpChips(request, prg, chr ? &*chr : nullptr, set)) found = *chips;
  }
  if (found.id.status == RomStatus::Unknown && chr) {
    // The other way round: a CHR image first is named, not made into a ROM. A CHR
    // image that is no whole PRG bank is simply not that.
    std::optional<Image> as_prg;
    try {
      as_prg.emplace(ReadImage(request.chr, kPrgBank, "PRG"));
    } catch (const IoError&) {
    }
    if (as_prg) {
      // Cannot fail on bank size: the first image already has a cut of whole 16 KB banks, which is
      // also whole 8 KB banks.
      const Image as_chr = ReadImage(request.prg, kChrBank, "CHR");
      if (IdentifyCuts(*as_prg, &as_chr, set, request.chr).id.status != RomStatus::Unknown)
        throw IoError(request.prg, "a CHR image given first: the databases know the two the other "
                                   "way round");
    }
  }
  result.prg = prg.read;
  // A database may know a larger cut than the smallest. If it knows all 131072 bytes, Copies() is
  // 1 and no trim is reported.
  result.prg.kept = found.prg;
  if (chr) {
    result.chr = chr->read;
    result.chr->kept = found.chr;
  }

  HeaderBytes header{};
  result.known = found.id.status != RomStatus::Unknown;
  std::optional<HeaderBytes> implied;
  if (result.known) {
    result.title = TitleOf(*found.id.db, *found.id.entry);
    result.source = SourceOf(*found.id.db);
    const NES_class own = DecodeNesHeader(MadeHeader(found.prg, found.chr, request.given),
                                          kHeaderSize + found.prg + found.chr);
    implied = ImpliedHeader(found.id.entry->cart, &own);
  }
  // The database's header wins over a given one, which only serves when the entry implies none.
  if (implied) {
    header = *implied;
    result.header_from_database = true;
  } else if (request.given) {
    header = MadeHeader(found.prg, found.chr, request.given);
  } else if (result.known) {
    // Not an UnknownGameError, so a caller that catches that type to ask for a header gets this
    // text as an ordinary failure.
    throw IoError(request.prg, result.title + " (" + result.source + "): " + kNoMapperText +
                                   "; give --mapper and --mirroring");
  } else {
    throw UnknownGameError(request.prg);
  }

  fs::path out = request.out;
  if (out.empty()) {
    std::string stem = request.prg.filename().string();
    // The order lets both endings go: "game.prg.bin" loses ".bin", then ".prg".
    for (const char* tail : {".bin", ".prg"})
      if (stem.size() > 4 && UpperAscii(stem).ends_with(UpperAscii(tail))) stem.resize(stem.size() - 4);
    out = request.prg.parent_path() / (SafeFileName(result.known ? result.title : stem) + ".nes");
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as there too. A status that
    // cannot be read also refuses. A path given in `out` skips this check.
    if (fs::symlink_status(out, ec).type() != fs::file_type::not_found)
      throw IoError(out, "already there; --out names the ROM to write");
  }
  std::vector<fs::path> inputs{request.prg};
  if (chr) inputs.push_back(request.chr);
  {
    AtomicFile file(out, inputs);
    ImageSummer summer;
    // Sums exactly the bytes written, in the same order, so `sums` covers header, PRG and CHR
    // without reading the file back.
    const auto write = [&](const std::uint8_t* data, std::uint64_t n) {
      file.Write(data, static_cast<std::size_t>(n));
      summer.Add(data, static_cast<std::size_t>(n));
    };
    write(header.data(), header.size());
    write(prg.bytes.data(), found.prg);
    if (chr) write(chr->bytes.data(), found.chr);
    file.Commit();
    result.sums = summer.sums();
  }
  result.written = out;
  // Reads the finished file from disk, so it has to follow Commit.
  result.check = IdentifyFile(out, set);
  return result;
}

}  // namespace kestrel::db
