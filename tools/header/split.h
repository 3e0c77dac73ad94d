#pragma once
// Splitting a ROM into chip images: the chip choices and their multipliers, the image
// names and the writing of the images. No window here: a panel shows SplitView in PRT,
// CRT, Label22 and Label23 and hands the chosen chip rows to SplitRom.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "browser/piece_sets.h"
#include "core/chip_image.h"
#include "core/chips.h"
#include "core/hex_formats.h"
#include "core/ines.h"

namespace kestrel {

inline constexpr const char* kChrRamLabel = "ram";                  // Label23 without CHR ROM
inline constexpr const char* kChrRamChipText = "Static RAM 64kBit";  // CRT without CHR ROM
inline constexpr const char* kNoPrgToSplit = "PRG size is 0: there is nothing to split";
// The listing name of the image of the bytes after CHR is STEM + this; the file ends
// in ".bin" like the other images.
inline constexpr const char* kMiscImageTail = ".misc";

// The split panel's controls.
struct SplitView {
  int prt = 0;              // row of PRT (the PRG chip list)
  int crt = -1;             // row of CRT, -1 when the game has CHR RAM
  bool crt_enabled = false;  // CRT
  std::string label22;      // PRG multiplier, "x1"
  std::string label23;      // CHR multiplier, or "ram"
  // Text CRT shows instead of a row ("Static RAM 64kBit" after a refresh of a game with
  // CHR RAM); empty when CRT shows row `crt`, or, on Open, keeps what it showed.
  std::string crt_text;
};

// Data size / chip capacity, integer division: how many whole copies fit the chip.
std::int64_t ChipMultiplier(ChipPart part, int chip, std::int64_t data_kb);
// "x" + N.
std::string MultiplierText(std::int64_t n);

// Open: the fitted chips, both multipliers "x1". Throws IoError (no path) kNoPrgToSplit
// when the header states no PRG data.
SplitView OpenSplit(const NES_class& rom);

// Refresh multipliers after the user picked rows `prt` and `crt`: a chip smaller than
// its data snaps back to the fitted one.
SplitView RefreshSplit(const NES_class& rom, int prt, int crt);

// One image the split writes.
struct SplitImage {
  std::string file;             // name in the output folder
  std::uint64_t offset = 0;     // where its data starts in the ROM
  std::uint64_t size = 0;       // bytes of data, written `repeats` times
  std::int64_t repeats = 1;
  bool chip = true;             // a chip's image, in the chosen format (the header image is not)
};

// What a split makes beside the chips: the header image, data larger than a chip cut
// over several chips, the format of the chip images.
struct SplitOptions {
  bool header_image = false;
  // Data larger than its chosen chip goes onto consecutive chips, the first holding the
  // lowest addresses: STEM.1of2.prg.bin, STEM.2of2.prg.bin. Without it, a chip smaller
  // than its data snaps back to the fitted one.
  bool several_chips = false;
  ImageFormat format = ImageFormat::Bin;
};

// How many chips of row `chip` data of `data_kb` takes (at least 1).
std::int64_t ChipsFor(ChipPart part, int chip, std::int64_t data_kb);

// The images for the ROM whose listing name (file name less its extension) is `name`
// and whose file has `rom_size` bytes: the header image when `header_image`, the PRG
// image, the CHR image when there is CHR ROM, and name + ".misc.bin" with the bytes after
// CHR (an NES 2.0 misc ROM, a PlayChoice INST-ROM, anything trailing) when there are
// any. PRG and CHR data start after the trainer when the header announces one. Rows
// out of range or too small are snapped as RefreshSplit does.
std::vector<SplitImage> SplitImages(const NES_class& rom, const std::string& name, int prt,
                                    int crt, bool header_image, std::uint64_t rom_size);
// The same with the options: pieces over several chips, names in the format's extension.
std::vector<SplitImage> SplitImages(const NES_class& rom, const std::string& name, int prt,
                                    int crt, const SplitOptions& options, std::uint64_t rom_size);

// Split: reads the ROM at `rom_path` (described by `rom`) and writes the images into
// `out_dir`; returns their paths in the order written. A ROM shorter than its header
// says, a folder in a target's place or a target that is the ROM itself is refused
// before anything is written; the images replace their old files together, once every
// one is complete. The data is streamed, so memory stays small whatever the size.
std::vector<std::filesystem::path> SplitRom(const std::filesystem::path& rom_path,
                                            const NES_class& rom, const std::string& name,
                                            int prt, int crt, bool header_image,
                                            const std::filesystem::path& out_dir);
// The same with the options; each image with the sums of its bytes.
std::vector<WrittenImage> SplitRomImages(const std::filesystem::path& rom_path,
                                         const NES_class& rom, const std::string& name, int prt,
                                         int crt, const SplitOptions& options,
                                         const std::filesystem::path& out_dir);

// What the window says of the images a split wrote: a line "Images written (size,
// CRC32, SUM32):", then each image's SumsLine by its file name.
std::string ImagesWrittenText(const std::vector<WrittenImage>& images);

// One ROM of a split of several: its path, its listing name and the folder its images
// go into.
struct SplitTarget {
  std::filesystem::path rom;
  std::string name;
  std::filesystem::path out_dir;
};

// The targets whose images would go into the folder of an earlier one under a name
// equal to it ignoring case: pairs of (index, index of the first such target). Ignoring
// case, because splice takes its pieces so, and because on a file system that folds
// case (FAT, a Windows share) the second set would replace the first. Folders are
// compared by where their paths lead (symbolic links and ".." followed), an empty path
// being the working folder. Nothing is written or opened.
std::vector<std::pair<std::size_t, std::size_t>> FindStemClashes(
    const std::vector<SplitTarget>& targets);
// The reason given for the later of a clashing pair.
std::string StemClashText(const std::filesystem::path& earlier);

}  // namespace kestrel
