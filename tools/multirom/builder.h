#pragma once
// The multi-game builder: the game list, the chip choices and slot factors, the two
// box pictures the panel draws, and the build of the N-in-1 PRG and CHR images.
// The panel copies its controls into a MultiBuilder, calls one event method, and
// copies the results back; nothing here draws.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/chip_image.h"
#include "core/chips.h"
#include "core/hex_formats.h"

namespace kestrel {

struct MultiGame {
  std::filesystem::path path;  // full path, as the list shows it
  std::int32_t prg_kb = 0;
  std::int32_t chr_kb = 0;
};

// Picture geometry: 180 x 54 pixels, 30 boxes of 5 x 5 a row with a 1-pixel gap.
inline constexpr int kPictureWidth = 180;
inline constexpr int kPictureHeight = 54;
inline constexpr int kBoxesPerRow = 30;
inline constexpr int kBoxPitch = 6;
inline constexpr int kBoxSize = 5;
inline constexpr int kFullTextX = 100;
inline constexpr const char* kFullText = ">>>== F === U === L === L ==<<<";

struct BoxRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};
// The rectangle of the box at reading-order position `index`.
BoxRect BoxAt(int index);

struct GameBox {
  int index = 0;          // reading-order position in the picture
  int game = 0;           // list entry it belongs to
  bool selected = false;  // aqua fill, else black
  bool red = false;       // red outline (the game itself), else blue (a repeat)
};

// What one part's picture shows. Capacity boxes are white with a silver outline.
struct PartPicture {
  int capacity_boxes = 1;
  std::vector<GameBox> game_boxes;
  bool full = false;
  int full_text_y = 0;  // top of the FULL text when full; its left edge is kFullTextX
};

// The outcome of adding files: how many were added and, when one was refused, which
// and why. The files after a refused one are not added either.
struct AddResult {
  int added = 0;
  int not_added = 0;
  std::filesystem::path refused;
  std::string reason;  // empty when nothing was refused
  std::string Message() const;  // "PATH: REASON ..." for a message box
};

struct BuildResult {
  std::filesystem::path prg_image;
  std::filesystem::path chr_image;  // empty when the CHR part is off
  // Where each game's data starts in the images, in list order.
  std::vector<std::uint64_t> prg_offsets;
  std::vector<std::uint64_t> chr_offsets;
  ImageSums prg_sums;
  ImageSums chr_sums;
};

// "Multi_" + N + "in1.prg.bin" (or ".chr.bin").
std::string MultiImageName(int games, ChipPart part);

class MultiBuilder {
 public:
  // Inputs the panel keeps between events.
  bool chr_part = true;          // CheckBox7: make a CHR image
  bool auto_rom_size = false;    // CheckBox8
  bool auto_bank_size = true;    // CheckBox9: hidden, plays no part

  // Opening the panel: empty list, sizes 0, both chips item 0, pictures refreshed.
  void Open();

  // Adds confirmed files in order (sizes from their headers). A file whose header
  // gives PRG size 0, or after whose add no chip of a list would hold N times the
  // largest part, is refused with the files after it. Selects the first entry and
  // refreshes PRG then CHR. A header that cannot be read throws IoError; the files
  // before it stay added.
  AddResult Add(const std::vector<std::filesystem::path>& files);
  void Remove();    // the selected game; the last one becomes selected
  void MoveUp();
  void MoveDown();
  void Select(int index);  // a click or key in the list
  void SetPrgChoice(int index);
  void SetChrChoice(int index);
  void SetAutoRomSize(bool on);
  void SetAutoBankSize(bool on);

  // Writes the images into `folder`. Each one appears only once complete.
  BuildResult Build(const std::filesystem::path& folder) const;
  // The same with the images in `format` (names ending in its extension).
  BuildResult Build(const std::filesystem::path& folder, ImageFormat format) const;

  // State and results.
  const std::vector<MultiGame>& games() const { return games_; }
  int count() const { return static_cast<int>(games_.size()); }
  int selected() const { return selected_; }
  std::int32_t max_prg_kb() const { return max_prg_kb_; }
  std::int32_t max_chr_kb() const { return max_chr_kb_; }
  int prg_choice() const { return prg_choice_; }
  int chr_choice() const { return chr_choice_; }
  int prg_slot_factor() const { return prg_slot_factor_; }
  int chr_slot_factor() const { return chr_slot_factor_; }
  std::int64_t prg_slot_kb() const { return std::int64_t{max_prg_kb_} * prg_slot_factor_; }
  std::int64_t chr_slot_kb() const { return std::int64_t{max_chr_kb_} * chr_slot_factor_; }
  const PartPicture& prg_picture() const { return prg_picture_; }
  const PartPicture& chr_picture() const { return chr_picture_; }

  // Control states.
  bool add_enabled() const { return add_enabled_; }  // decided by the last refresh
  bool remove_enabled() const { return count() >= 1; }
  bool make_enabled() const { return count() >= 2; }
  bool move_up_enabled() const { return selected_ > 0; }
  bool move_down_enabled() const { return selected_ >= 0 && selected_ < count() - 1; }
  bool chr_choice_enabled() const { return chr_part; }

  // The chip index that fits N x the largest part, or -1 for an empty part.
  int FitIndex(ChipPart part) const;
  // The display refresh of one part: fit, slot factor, picture, Add's state.
  void Refresh(ChipPart part);

 private:
  void Refresh(std::initializer_list<ChipPart> order);

  std::vector<MultiGame> games_;
  int selected_ = -1;
  std::int32_t max_prg_kb_ = 0;
  std::int32_t max_chr_kb_ = 0;
  int prg_choice_ = 0;
  int chr_choice_ = 0;
  int prg_slot_factor_ = 1;
  int chr_slot_factor_ = 1;
  PartPicture prg_picture_;
  PartPicture chr_picture_;
  bool add_enabled_ = true;
};

}  // namespace kestrel
