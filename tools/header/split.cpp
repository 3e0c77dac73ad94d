/*
 * Turns an iNES header's PRG and CHR sizes into chip choices and multipliers, then cuts the ROM
 * file into chip images. SplitImages is the plan: it works out names, offsets, sizes and repeat
 * counts without touching the disk, and SplitRomImages carries that plan out through a set of
 * outputs committed together. Rows from a caller pass through the same fallback in RefreshSplit
 * and in the plan, so the multiplier shown matches the image written. FindStemClashes is separate
 * and compares the targets of a split of several ROMs before they run.
 */
#include "tools/header/split.h"

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel {
namespace {

// A row the list holds and whose chip takes the data, else the fitted row.
int ChipOrFitted(ChipPart part, int chip, std::int64_t data_kb) {
  // The range test comes first because ChipMultiplier hands the row straight to ChipKb. A
  // multiplier of 0 means the chip holds less than one copy of the data.
  if (chip < 0 || chip >= kChipCount || ChipMultiplier(part, chip, data_kb) == 0)
    return FittedChip(part, data_kb);
  return chip;
}

// The multiplier enters the name only when the data is repeated: with suffix ".prg", "game" gives
// "game.prg" for 1 copy and "game.x4.prg" for 4.
std::string ImageName(const std::string& name, std::int64_t n, const char* suffix) {
  return n == 1 ? name + suffix : name + "." + MultiplierText(n) + suffix;
}

// NES 2.0 headers state sizes no chip of the lists holds.
void CheckFits(const NES_class& rom) {
  if (rom.prg_kb <= 0) throw IoError({}, kNoPrgToSplit);
  const auto refuse = [](const char* what, std::int64_t kb, ChipPart part) {
    throw IoError({}, std::string(what) + " size " + std::to_string(kb) +
                          " KB is larger than the largest chip (" +
                          std::to_string(ChipKb(part, kChipCount - 1)) + " KB)");
  };
  // A negative row from FittedChip means no chip in the list is large enough. Refusing here lets
  // the callers use the fitted row as an index unchecked.
  if (FittedChip(ChipPart::Prg, rom.prg_kb) < 0) refuse("PRG", rom.prg_kb, ChipPart::Prg);
  if (rom.chr_kb > 0 && FittedChip(ChipPart::Chr, rom.chr_kb) < 0)
    refuse("CHR", rom.chr_kb, ChipPart::Chr);
}

}  // namespace

// Rounds down, so a 512 KB chip with 128 KB of data gives 4, and a chip smaller than its data
// gives 0. The early return also keeps a zero size out of the division.
std::int64_t ChipMultiplier(ChipPart part, int chip, std::int64_t data_kb) {
  if (data_kb <= 0) return 0;
  return ChipKb(part, chip) / data_kb;
}

std::string MultiplierText(std::int64_t n) { return "x" + std::to_string(n); }

SplitView OpenSplit(const NES_class& rom) {
  CheckFits(rom);
  SplitView view;
  view.prt = FittedChip(ChipPart::Prg, rom.prg_kb);
  view.label22 = MultiplierText(1);
  if (rom.chr_kb > 0) {
    view.crt = FittedChip(ChipPart::Chr, rom.chr_kb);
    view.crt_enabled = true;
    view.label23 = MultiplierText(1);
  } else {
    // view.crt stays -1 and crt_text stays empty here, whereas RefreshSplit sets the text for the
    // same kind of game.
    view.label23 = kChrRamLabel;
  }
  return view;
}

SplitView RefreshSplit(const NES_class& rom, int prt, int crt) {
  CheckFits(rom);
  SplitView view;
  view.prt = ChipOrFitted(ChipPart::Prg, prt, rom.prg_kb);
  view.label22 = MultiplierText(ChipMultiplier(ChipPart::Prg, view.prt, rom.prg_kb));
  if (rom.chr_kb > 0) {
    view.crt = ChipOrFitted(ChipPart::Chr, crt, rom.chr_kb);
    view.crt_enabled = true;
    view.label23 = MultiplierText(ChipMultiplier(ChipPart::Chr, view.crt, rom.chr_kb));
  } else {
    view.label23 = kChrRamLabel;
    view.crt_text = kChrRamChipText;
  }
  return view;
}

// Rounds up: 300 KB on 128 KB chips is (300 + 127) / 128 = 3. `chip` must be a valid row, since
// its capacity is the divisor.
std::int64_t ChipsFor(ChipPart part, int chip, std::int64_t data_kb) {
  const std::int64_t kb = ChipKb(part, chip);
  return std::max<std::int64_t>(1, (data_kb + kb - 1) / kb);
}

// several_chips stays false and the format stays Bin, so a chip too small for its data is replaced
// by the fitted one.
std::vector<SplitImage> SplitImages(const NES_class& rom, const std::string& name, int prt,
                                    int crt, bool header_image, std::uint64_t rom_size) {
  SplitOptions options;
  options.header_image = header_image;
  return SplitImages(rom, name, prt, crt, options, rom_size);
}

std::vector<SplitImage> SplitImages(const NES_class& rom, const std::string& name, int prt,
                                    int crt, const SplitOptions& options, std::uint64_t rom_size) {
  const RomLayout layout = LayoutOf(rom);
  const std::string ext = ImageExtension(options.format);
  std::vector<SplitImage> images;
  if (options.header_image) images.push_back({name + ".hdr.bin", 0, kHeaderSize, 1, false});
  // One part's images: a single chip (repeated to fill it), or pieces of a chip each.
  const auto part_images = [&](ChipPart part, int row, std::int64_t data_kb,
                               std::uint64_t offset, std::uint64_t size, const char* tail) {
    // Cutting needs a valid row whose chip is smaller than the data; anything else, including a
    // row out of range, takes the single-chip path below.
    const bool pieces = options.several_chips && row >= 0 && row < kChipCount &&
                        ChipKb(part, row) < data_kb;
    if (!pieces) {
      const int chip = ChipOrFitted(part, row, data_kb);
      const std::int64_t n = ChipMultiplier(part, chip, data_kb);
      images.push_back({ImageName(name, n, tail) + ext, offset, size, n});
      return;
    }
    const std::uint64_t chip_bytes = static_cast<std::uint64_t>(ChipKb(part, row)) * 1024;
    const auto count = static_cast<int>(ChipsFor(part, row, data_kb));
    for (int i = 0; i < count; ++i) {
      const std::uint64_t at = chip_bytes * static_cast<std::uint64_t>(i);
      // The last piece takes what is left. With 300 KB on 128 KB chips the pieces are 128, 128 and
      // 44 KB, and the last is repeated 128 / 44 = 2 times. `size` must agree with `data_kb`,
      // which set the count, or the unsigned subtraction would wrap.
      const std::uint64_t piece = std::min(chip_bytes, size - at);
      // A last piece shorter than its chip fills it with whole copies, as one chip does.
      images.push_back({PieceStem(name, i, count) + tail + ext, offset + at, piece,
                        static_cast<std::int64_t>(chip_bytes / piece)});
    }
  };
  // Has to precede part_images, whose fallback would otherwise index with a negative row. It
  // applies to several_chips too, so data beyond the largest listed chip is refused even when it
  // could be cut.
  CheckFits(rom);
  part_images(ChipPart::Prg, prt, rom.prg_kb, layout.prg_offset, layout.prg_size, ".prg");
  if (rom.chr_kb > 0)
    part_images(ChipPart::Chr, crt, rom.chr_kb, layout.chr_offset, layout.chr_size, ".chr");
  // Whatever the file holds past this point becomes one more image, written once and, as `chip`
  // keeps its default, in the chosen format.
  const std::uint64_t data_end = layout.chr_offset + layout.chr_size;
  if (rom_size > data_end)
    images.push_back({name + kMiscImageTail + ext, data_end, rom_size - data_end, 1});
  return images;
}

std::vector<std::filesystem::path> SplitRom(const std::filesystem::path& rom_path,
                                            const NES_class& rom, const std::string& name,
                                            int prt, int crt, bool header_image,
                                            const std::filesystem::path& out_dir) {
  SplitOptions options;
  options.header_image = header_image;
  std::vector<std::filesystem::path> paths;
  for (auto& image : SplitRomImages(rom_path, rom, name, prt, crt, options, out_dir))
    paths.push_back(std::move(image.path));
  return paths;
}

std::string ImagesWrittenText(const std::vector<WrittenImage>& images) {
  std::string text = "Images written (size, CRC32, SUM32):";
  for (const WrittenImage& image : images)
    text += "\n" + SumsLine(image.path.filename().string(), image.sums);
  return text;
}

std::vector<WrittenImage> SplitRomImages(const std::filesystem::path& rom_path,
                                         const NES_class& rom, const std::string& name, int prt,
                                         int crt, const SplitOptions& options,
                                         const std::filesystem::path& out_dir) {
  const InFile in(rom_path);
  const std::vector<SplitImage> images = SplitImages(rom, name, prt, crt, options, in.Size());
  // Checked before any target is touched: a short ROM leaves no images behind.
  std::uint64_t needs = kHeaderSize;
  // Takes the furthest end of any image, starting from the header size so that a file too short
  // for a header fails even when no header image is wanted.
  for (const auto& image : images) needs = std::max(needs, image.offset + image.size);
  RequireLength(rom_path, in.Size(), needs);

  // Every target is checked before anything is written, and the images replace their
  // old files together, once all of them are complete.
  AtomicFileSet outputs({rom_path});
  std::vector<WrittenImage> written;
  // Images, outputs and `written` are filled in the same order, so one index serves all three in
  // the writing loop.
  for (const auto& image : images) {
    written.push_back({out_dir / image.file, {}});
    outputs.Add(written.back().path);
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    // The header image stays plain binary whatever format is chosen, matching its fixed ".hdr.bin"
    // name.
    ImageWriter writer(outputs[i], images[i].chip ? options.format : ImageFormat::Bin);
    // Each repeat reads the same ROM range again, so no image is held in memory.
    for (std::int64_t n = 0; n < images[i].repeats; ++n)
      writer.Copy(in, images[i].offset, images[i].size);
    written[i].sums = writer.Finish();
  }
  outputs.Commit();
  return written;
}

std::vector<std::pair<std::size_t, std::size_t>> FindStemClashes(
    const std::vector<SplitTarget>& targets) {
  namespace fs = std::filesystem;
  std::map<fs::path, fs::path> resolved;  // many targets share a folder; resolve it once
  // Keyed by resolved folder and upper-cased stem; the value is the index of the first target that
  // claimed the pair.
  std::map<std::pair<fs::path, std::string>, std::size_t> first;
  std::vector<std::pair<std::size_t, std::size_t>> clashes;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const fs::path dir = targets[i].out_dir.empty() ? fs::path(".") : targets[i].out_dir;
    auto it = resolved.find(dir);
    if (it == resolved.end()) {
      std::error_code ec;
      // weakly_canonical resolves the part of the path that exists and normalises the rest, so an
      // output folder not yet created can still be compared.
      fs::path real = fs::weakly_canonical(fs::absolute(dir, ec), ec);
      // A folder that cannot be resolved is compared as spelled; its split fails anyway.
      if (ec) real = fs::absolute(dir, ec).lexically_normal();
      // Without this, "a" and "a/" would count as two folders. The root itself has no relative
      // part and is left alone.
      if (real.has_relative_path() && !real.has_filename()) real = real.parent_path();  // "a/"
      it = resolved.emplace(dir, real).first;
    }
    // emplace keeps the existing entry, so later clashes all point at the first target: "Game",
    // "GAME" and "game" in one folder give (1, 0) and (2, 0).
    const auto [at, added] = first.emplace(std::pair(it->second, UpperAscii(targets[i].name)), i);
    if (!added) clashes.emplace_back(i, at->second);
  }
  return clashes;
}

std::string StemClashText(const std::filesystem::path& earlier) {
  return "same stem as " + earlier.string() +
         ", into the same folder (stems compared ignoring case): nothing is split";
}

}  // namespace kestrel
