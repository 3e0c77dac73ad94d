/*
 * Lays a ROM out as pages, one per bank, and measures and draws them. PlanBankMap derives the bank
 * counts from the header, and Page and Find turn a slot or a bank number into offsets and a size.
 * ReadBankMap walks the slots in order, counts the free bytes and hands each page with its data to
 * the sink. The drawing functions work on bytes alone: page colour first, then the bank, then the
 * bottom row again where the free text covered it.
 */
#include "tools/map/bank_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/product.h"

namespace kestrel {

const char* KindName(BankKind kind) {
  return kind == BankKind::Prg ? "PRG" : "CHR";
}

std::string BankPage::Caption() const {
  return std::string(KindName(kind)) + (bank < 10 ? " $0" : " $") + std::to_string(bank);
}

std::string BankPage::OffsetDigits() const {
  char digits[24];
  // At least six upper-case hex digits: 16384 prints as 004000. The buffer has room for the 16
  // digits of the largest 64-bit value.
  std::snprintf(digits, sizeof digits, "%06" PRIX64, offset);
  return digits;
}

std::string BankPage::FreeText() const {
  // FreeCount adds whole lines, so for its counts the division leaves no remainder: 640 free bytes
  // read as "free 640 (10x64) bytes".
  return "free " + std::to_string(free) + " (" + std::to_string(free / kFreeLine) + "x64) bytes";
}

BankPage BankMapPlan::Page(int slot) const {
  if (slot < 0 || slot >= pages()) throw std::out_of_range("no page " + std::to_string(slot));
  BankPage page;
  page.slot = slot;
  // PRG banks take the first slots and CHR banks follow. With 2 PRG banks, slot 1 is PRG bank 1
  // and slot 2 is CHR bank 0.
  page.kind = slot < prg_banks ? BankKind::Prg : BankKind::Chr;
  page.bank = slot < prg_banks ? slot : slot - prg_banks;
  const std::uint64_t bank_size = BankSize(page.kind);
  page.offset = bank_size * static_cast<std::uint64_t>(page.bank);
  const bool prg = page.kind == BankKind::Prg;
  page.file_offset = (prg ? layout.prg_offset : layout.chr_offset) + page.offset;
  // The last bank of an area holds what is left of it.
  const std::uint64_t part = (prg ? layout.prg_size : layout.chr_size) % bank_size;
  const bool last = page.bank == (prg ? prg_banks : chr_banks) - 1;
  // A remainder of 0 means the last bank is full, not empty. 24576 bytes of PRG in banks of 16384
  // make bank 0 full and bank 1 8192 bytes long.
  page.size = last && part != 0 ? part : bank_size;
  return page;
}

BankPage BankMapPlan::Find(BankKind kind, int bank) const {
  const int count = kind == BankKind::Prg ? prg_banks : chr_banks;
  if (bank < 0 || bank >= count)
    throw std::out_of_range(std::string("no ") + KindName(kind) + " bank " + std::to_string(bank) +
                            " (the ROM has " + std::to_string(count) + ")");
  // The reverse of the slot numbering in Page. The check above is needed because a PRG number past
  // the end would otherwise land on a CHR slot.
  return Page(kind == BankKind::Prg ? bank : prg_banks + bank);
}

std::string BankMapPlan::CountsText() const {
  return std::to_string(prg_banks) + "xPRG " + std::to_string(chr_banks) + "xCHR";
}

BankMapPlan PlanBankMap(const NES_class& header) {
  BankMapPlan plan;
  plan.layout = LayoutOf(header);
  // A header states at most 2^40 bytes (NES 2.0), which keeps the counts in an int.
  const auto banks = [](std::uint64_t size, std::uint64_t bank) {
    // Rounds up, so a part bank counts as one: 24576 bytes give (24576 + 16383) / 16384 = 2 banks.
    // An area of 0 bytes gives 0.
    return static_cast<int>((size + bank - 1) / bank);
  };
  plan.prg_banks = banks(plan.layout.prg_size, kPrgBankSize);
  plan.chr_banks = banks(plan.layout.chr_size, kChrBankSize);
  return plan;
}

std::string TotalsText(const BankMapTotals& totals) {
  // Whole kilobytes, rounded down: 1023 free bytes show as 0KB.
  return "    free PRG:" + std::to_string(totals.free_prg / 1024) +
         "KB CHR:" + std::to_string(totals.free_chr / 1024) + "KB";
}

std::uint64_t FreeCount(std::span<const std::uint8_t> bank) {
  std::uint64_t free = 0;
  // A tail shorter than a full line is not counted, even when it is empty.
  for (std::size_t line = 0; line + kFreeLine <= bank.size(); line += kFreeLine) {
    bool empty = true;
    // 0x00 and 0xFF may be mixed within a line; one byte of another value makes the whole line
    // used.
    for (std::size_t i = line; i < line + kFreeLine && empty; ++i)
      empty = bank[i] == 0x00 || bank[i] == 0xFF;
    if (empty) free += kFreeLine;
  }
  return free;
}

BankMapTotals ReadBankMap(const std::filesystem::path& rom, const BankMapPlan& plan,
                          const BankPageSink& sink) {
  const InFile in(rom);
  const std::uint64_t file_size = in.Size();
  // The larger of the two ends, so the length check does not depend on which area lies last.
  const std::uint64_t needs = std::max(plan.layout.prg_offset + plan.layout.prg_size,
                                       plan.layout.chr_offset + plan.layout.chr_size);
  BankMapTotals totals;
  // One buffer of the PRG bank size serves both kinds and is overwritten for each page.
  std::vector<std::uint8_t> buffer(kPrgBankSize);
  for (int slot = 0; slot < plan.pages(); ++slot) {
    BankPage page = plan.Page(slot);
    const std::span<std::uint8_t> data(buffer.data(), page.size);
    // The pages before a short bank are handed over; the error says by how much.
    if (page.file_offset + data.size() > file_size) RequireLength(rom, file_size, needs);
    // Seek per bank: CHR starts at its own offset even when the PRG size is odd.
    in.Seek(page.file_offset);
    in.ReadExact(data.data(), data.size());
    page.free = FreeCount(data);
    (page.kind == BankKind::Prg ? totals.free_prg : totals.free_chr) += page.free;
    // The span points into the shared buffer, so a sink that needs the bytes later must copy them
    // before it returns.
    sink(page, data);
  }
  // A trainer the file does not hold, with no page to find it out.
  RequireLength(rom, file_size, needs);
  return totals;
}

// ---- The page picture -------------------------------------------------------------

namespace {

constexpr std::uint32_t Opaque(std::uint32_t rgb) {
  return 0xFF000000u | rgb;
}

std::uint32_t ByteColour(BankKind kind, std::uint8_t byte) {
  return Opaque(byte == 0x00 || byte == 0xFF ? kEmptyColour : KindColour(kind));
}

std::size_t Index(int x, int y) {
  return static_cast<std::size_t>(y) * kPageWidth + static_cast<std::size_t>(x);
}

void CheckBank(BankKind kind, std::span<const std::uint8_t> data) {
  // Only too much data is refused, since a part bank is legal. The bound also limits how many
  // columns DrawBankBytes can draw.
  if (data.size() > BankSize(kind))
    throw std::invalid_argument("a " + std::string(KindName(kind)) + " bank is at most " +
                                std::to_string(BankSize(kind)) + " bytes, not " +
                                std::to_string(data.size()));
}

}  // namespace

void FillPage(PagePicture& picture) {
  std::fill(picture.pixels.begin(), picture.pixels.end(), Opaque(kPageColour));
}

void DrawBankBytes(PagePicture& picture, BankKind kind, std::span<const std::uint8_t> data) {
  CheckBank(kind, data);
  const int width = kind == BankKind::Prg ? 1 : 2;
  // A part bank may end inside a line: its column is drawn as far as the bytes go.
  const std::size_t lines = (data.size() + kFreeLine - 1) / kFreeLine;
  for (std::size_t line = 0; line < lines; ++line) {
    const int x = kMapLeft + width * static_cast<int>(line);
    const std::uint8_t* bytes = data.data() + line * kFreeLine;
    const int rows = static_cast<int>(std::min(kFreeLine, data.size() - line * kFreeLine));
    for (int j = 0; j < rows; ++j) {
      const std::uint32_t colour = ByteColour(kind, bytes[j]);
      // Columns grow upwards: byte 0 of the line sits on the bottom row and byte j lies j rows
      // above it.
      std::uint32_t* pixel = &picture.pixels[Index(x, kBottomRow - j)];
      pixel[0] = colour;
      if (width == 2) pixel[1] = colour;
    }
  }
}

int BottomRowRepaintStart(BankKind kind, int free_text_width) {
  // CHR rounds the text width down to an even number to keep to its two-pixel columns. A width of
  // 30 starts 31 pixels before the right edge for PRG and 32 for CHR; a width of 31 starts at 32
  // for both.
  const int start = kind == BankKind::Prg ? kPageWidth - 1 - free_text_width
                                          : kPageWidth - 2 - 2 * (free_text_width / 2);
  // Starting left of the map would make x - kMapLeft negative in RepaintBottomRow, and the cast to
  // an unsigned line would then wrap.
  return std::max(start, kMapLeft);
}

void RepaintBottomRow(PagePicture& picture, BankKind kind, std::span<const std::uint8_t> data,
                      int free_text_width) {
  CheckBank(kind, data);
  const int width = kind == BankKind::Prg ? 1 : 2;
  for (int x = BottomRowRepaintStart(kind, free_text_width); x < kPageWidth; ++x) {
    // Undoes the column placing of DrawBankBytes; for CHR two neighbouring pixels give the same
    // line.
    const std::size_t line = static_cast<std::size_t>((x - kMapLeft) / width);
    if (line * kFreeLine >= data.size()) break;  // past the end of a part bank
    // The bottom row shows the first byte of each line, so no other byte is needed.
    picture.pixels[Index(x, kBottomRow)] = ByteColour(kind, data[line * kFreeLine]);
  }
}

PagePicture DrawPagePixels(BankKind kind, std::span<const std::uint8_t> data, int free_text_width) {
  PagePicture picture;
  FillPage(picture);
  DrawBankBytes(picture, kind, data);
  // The free text's cell, as the glyphs would fill it, before the bottom row comes back.
  const TextPlace at = FreeTextPlace(free_text_width);
  for (int x = std::max(at.x, 0); x < kPageWidth; ++x)
    picture.pixels[Index(x, at.y)] = Opaque(kPageColour);
  // This must come after the blanking, or the text's cell would wipe out the restored bytes.
  RepaintBottomRow(picture, kind, data, free_text_width);
  return picture;
}

MapPictureSize MapPictureSizeOf(int pages, int text_height, int panel_width) {
  return {panel_width - 5, pages * kPageStep + 4 * text_height};
}

std::vector<std::string> MapBannerLines(const std::filesystem::path& rom, std::uint64_t size,
                                        const std::string& info_label) {
  std::string kind = rom.extension().string();
  // Changes ASCII letters alone, so the result does not depend on the locale.
  for (char& c : kind)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The stem keeps its spelling while the extension is upper-cased: "Game.nes" of 40976 bytes
  // gives "Game.NES 40KB".
  return {std::string(kProductBanner), std::string(kHomepageHost),
          rom.stem().string() + kind + " " + std::to_string(size / 1024) + "KB", info_label};
}

bool IsMapPictureName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The extension was lower-cased above, so ".PNG" passes too; a name without an extension does
  // not.
  return ext == ".bmp" || ext == ".png";
}

}  // namespace kestrel
