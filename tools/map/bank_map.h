#pragma once
// The bank map of a ROM: one page per 16 KB PRG bank and per 8 KB CHR bank, with its
// caption, offsets, free count and picture. An NES 2.0 size that is not whole banks ends
// in a part bank, a page of its own size. No Qt: the window and kestrel-cli draw the
// texts on top of the pixels made here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/ines.h"

namespace kestrel {

enum class BankKind { Prg, Chr };

inline constexpr std::size_t kPrgBankSize = 16384;
inline constexpr std::size_t kChrBankSize = 8192;
inline constexpr std::size_t kFreeLine = 64;

constexpr std::size_t BankSize(BankKind kind) {
  return kind == BankKind::Prg ? kPrgBankSize : kChrBankSize;
}
const char* KindName(BankKind kind);  // "PRG" or "CHR"

// One page of the map.
struct BankPage {
  BankKind kind = BankKind::Prg;
  int bank = 0;
  int slot = 0;
  std::uint64_t offset = 0;       // the bank's start within its PRG or CHR area
  std::uint64_t file_offset = 0;  // where the bank lies in the file
  std::uint64_t size = kPrgBankSize;  // a whole bank, or the part a size ends in
  std::uint64_t free = 0;         // free bytes (64-byte lines of only 0x00 / 0xFF)

  std::string Caption() const;       // "PRG $00", "PRG $10", "CHR $05"
  std::string OffsetDigits() const;  // "028000"; more than six digits only when needed
  std::string FreeText() const;      // "free 16384 (256x64) bytes"
};

// The pages a header announces, and where they lie (after the trainer when it is set).
// The last page of an area is shorter when the area's size is not whole banks.
struct BankMapPlan {
  int prg_banks = 0;
  int chr_banks = 0;
  RomLayout layout;

  int pages() const { return prg_banks + chr_banks; }
  // The page in `slot` (0 .. pages() - 1), its free count not yet known.
  BankPage Page(int slot) const;
  // The page of bank `bank` of `kind`; throws std::out_of_range when there is none.
  BankPage Find(BankKind kind, int bank) const;
  std::string CountsText() const;  // "8xPRG 16xCHR"
};
BankMapPlan PlanBankMap(const NES_class& header);

struct BankMapTotals {
  std::uint64_t free_prg = 0;
  std::uint64_t free_chr = 0;
};
// "    free PRG:12KB CHR:3KB"
std::string TotalsText(const BankMapTotals& totals);

// Free bytes of one bank: 64 for every line of 64 bytes that holds only 0x00 and 0xFF.
std::uint64_t FreeCount(std::span<const std::uint8_t> bank);

using BankPageSink = std::function<void(const BankPage& page, std::span<const std::uint8_t> data)>;

// Reads the banks of `rom` in slot order, one bank in memory at a time, hands each page
// with its bytes (page.size of them) to `sink` and returns the totals. A bank that cannot
// be read in full throws "Read beyond end of file" after the pages before it were handed
// over; so does a file shorter than its header says where no page reaches that far (a
// trainer and no banks).
BankMapTotals ReadBankMap(const std::filesystem::path& rom, const BankMapPlan& plan,
                          const BankPageSink& sink);

// ---- The page picture -------------------------------------------------------------

inline constexpr int kPageWidth = 266;
inline constexpr int kPageHeight = 73;
inline constexpr int kMapLeft = 10;
inline constexpr int kMapRows = 64;
inline constexpr int kBottomRow = kMapRows - 1;

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kPageColour = 0x424242;
inline constexpr std::uint32_t kPrgColour = 0x00FF00;
inline constexpr std::uint32_t kChrColour = 0x0080FF;
inline constexpr std::uint32_t kEmptyColour = 0x000000;
inline constexpr std::uint32_t kMapBackground = 0x1E1E1E;

constexpr std::uint32_t KindColour(BankKind kind) {
  return kind == BankKind::Prg ? kPrgColour : kChrColour;
}

// Top-left corners of the three text cells; the free text's depends on its width.
struct TextPlace {
  int x = 0;
  int y = 0;
};
inline constexpr TextPlace kAxisMarkPlace{3, 55};
inline constexpr TextPlace kOffsetLabelPlace{kMapLeft, kBottomRow};
constexpr TextPlace FreeTextPlace(int width) {
  return {kPageWidth - width, kBottomRow};
}

// A page picture, 0xFFRRGGBB per pixel, rows top to bottom (the layout of a 32-bit
// QImage, so the window paints it without converting).
struct PagePicture {
  std::vector<std::uint32_t> pixels =
      std::vector<std::uint32_t>(std::size_t{kPageWidth} * kPageHeight, 0xFF000000u | kPageColour);
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * kPageWidth + static_cast<std::size_t>(x)] &
           0xFFFFFFu;
  }
};

// The picture in the order it is drawn; the caller writes the texts between the steps:
// FillPage, axis mark and offset label, DrawBankBytes, free text, RepaintBottomRow.
// `data` is a bank or a part bank (at most BankSize(kind) bytes): the columns of bytes
// it does not hold keep what was there.
void FillPage(PagePicture& picture);
void DrawBankBytes(PagePicture& picture, BankKind kind, std::span<const std::uint8_t> data);
// The free text's cell covers the bottom row of the map; this paints it again from the
// data over the text's columns (`free_text_width` pixels from the right edge).
void RepaintBottomRow(PagePicture& picture, BankKind kind, std::span<const std::uint8_t> data,
                      int free_text_width);
// The first column RepaintBottomRow paints.
int BottomRowRepaintStart(BankKind kind, int free_text_width);

// Every step but the glyphs, for a free text `free_text_width` pixels wide.
PagePicture DrawPagePixels(BankKind kind, std::span<const std::uint8_t> data, int free_text_width);

// ---- The page box and the map picture ---------------------------------------------

inline constexpr int kPageStep = 96;  // 89 pixels of page and 7 of gap
inline constexpr int kPageBoxLeft = 1;
inline constexpr int kPageBoxWidth = 313;
inline constexpr int kPageBoxHeight = 89;
inline constexpr TextPlace kPicturePlace{2, 14};
inline constexpr TextPlace kExportButtonPlace{272, 16};
inline constexpr TextPlace kImportButtonPlace{272, 50};
inline constexpr int kPageButtonSize = 25;
inline constexpr int kMapPanelWidth = 321;

constexpr int PageHomeTop(int slot) {
  return 1 + kPageStep * slot;
}

// The saved map: MapPanel's width less 5, every page, four banner lines of `text_height`.
struct MapPictureSize {
  int width = 0;
  int height = 0;
};
MapPictureSize MapPictureSizeOf(int pages, int text_height, int panel_width = kMapPanelWidth);

// The banner above the saved map: the product, the homepage's host, "Game.NES 128KB"
// (the file name with its upper-cased extension and its size in whole KB) and the
// information line.
std::vector<std::string> MapBannerLines(const std::filesystem::path& rom, std::uint64_t size,
                                        const std::string& info_label);

// ".bmp" or ".png" (any case): the formats a map picture is saved in.
bool IsMapPictureName(const std::filesystem::path& path);

}  // namespace kestrel
