/*
 * Keeps the list of games for a multi-game cart and writes them as one PRG image and, when asked,
 * one CHR image. Add takes sizes from the game headers and keeps the largest of each part; from
 * these Refresh settles the chip choice, the slot factor and the picture of boxes. Every edit of
 * the list or a choice ends in Refresh, so the pictures follow the state. Build reads the headers
 * again, checks the files against the list, then fills each game's slot with repeats of its data.
 */
#include "tools/multirom/builder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/file_io.h"
#include "core/ines.h"
#include "core/io_error.h"

namespace kestrel {
namespace {

int UnitKb(ChipPart part) { return part == ChipPart::Prg ? kPrgBankKb : kChrBankKb; }

std::int32_t PartKb(const MultiGame& game, ChipPart part) {
  return part == ChipPart::Prg ? game.prg_kb : game.chr_kb;
}

// Appends `size` bytes of `in` from `offset`, `times` times, streamed; returns how many
// bytes that made.
std::uint64_t AppendRepeated(const InFile& in, std::uint64_t offset, std::uint64_t size,
                             ImageWriter& out, std::int64_t times) {
  // Zero or negative `times` writes nothing, and the count returned is then 0 as well.
  for (std::int64_t i = 0; i < times; ++i) out.Copy(in, offset, size);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(times, 0)) * size;
}

}  // namespace

// Boxes run left to right, then down: with kBoxesPerRow boxes in a row, index kBoxesPerRow is the
// first box of the second row.
BoxRect BoxAt(int index) {
  const int column = index % kBoxesPerRow;
  const int row = index / kBoxesPerRow;
  return {kBoxPitch * column, kBoxPitch * row, kBoxPitch * column + kBoxSize,
          kBoxPitch * row + kBoxSize};
}

// not_added counts the refused file itself, so the text names one less: 3 gives "(2 more files not
// added)", 2 gives "(1 more file not added)", and 1 adds nothing.
std::string AddResult::Message() const {
  if (reason.empty()) return {};
  std::string text = refused.string() + ": " + reason;
  if (not_added > 1)
    text += " (" + std::to_string(not_added - 1) + " more file" + (not_added > 2 ? "s" : "") +
            " not added)";
  return text;
}

std::string MultiImageName(int games, ChipPart part) {
  return "Multi_" + std::to_string(games) + (part == ChipPart::Prg ? "in1.prg.bin" : "in1.chr.bin");
}

void MultiBuilder::Open() {
  games_.clear();
  selected_ = -1;
  max_prg_kb_ = 0;
  max_chr_kb_ = 0;
  prg_choice_ = 0;
  chr_choice_ = 0;
  Refresh({ChipPart::Prg, ChipPart::Chr});
}

// Files are taken in order up to the first refusal; those added before it stay in the list, and
// those after it are not read.
AddResult MultiBuilder::Add(const std::vector<std::filesystem::path>& files) {
  AddResult result;
  // Whatever happens, the list ends with its first entry selected and both pictures
  // showing what it now holds.
  struct Finish {
    // Done in a destructor so that it also runs when an exception leaves the loop, with the games
    // added so far kept.
    MultiBuilder& b;
    ~Finish() {
      if (!b.games_.empty()) b.selected_ = 0;
      b.Refresh({ChipPart::Prg, ChipPart::Chr});
    }
  } finish{*this};

  for (std::size_t i = 0; i < files.size(); ++i) {
    NES_class record;
    ReadNesHeader(files[i], record);
    const std::int64_t n = count() + 1;
    // The sizes are tried as if the game were already in: with three games, a largest part of 128
    // KB and a new one of 256 KB, a chip must hold 4 x 256 KB. The members change only after both
    // parts fit.
    const std::int64_t prg = std::max(max_prg_kb_, record.prg_kb);
    const std::int64_t chr = std::max(max_chr_kb_, record.chr_kb);
    std::string reason;
    // A slot is the largest part repeated; a game without PRG data has no slot, and
    // a list that no chip holds could not be built.
    if (record.prg_kb == 0)
      reason = "PRG size 0, the game cannot be placed";
    else if (FittedChip(ChipPart::Prg, n * prg) < 0)
      reason = "no PRG chip holds " + std::to_string(n) + " x " + std::to_string(prg) + " KB";
    else if (FittedChip(ChipPart::Chr, n * chr) < 0)
      reason = "no CHR chip holds " + std::to_string(n) + " x " + std::to_string(chr) + " KB";
    if (!reason.empty()) {
      result.refused = files[i];
      result.reason = std::move(reason);
      result.not_added = static_cast<int>(files.size() - i);
      break;
    }
    games_.push_back({files[i], record.prg_kb, record.chr_kb});
    max_prg_kb_ = static_cast<std::int32_t>(prg);
    max_chr_kb_ = static_cast<std::int32_t>(chr);
    ++result.added;
  }
  return result;
}

// The selection moves to the last entry, or to -1 once the list is empty. With nothing selected no
// game goes, but the selection still moves.
void MultiBuilder::Remove() {
  if (selected_ >= 0 && selected_ < count())
    games_.erase(games_.begin() + selected_);
  selected_ = count() - 1;
  Refresh({ChipPart::Prg, ChipPart::Chr, ChipPart::Prg, ChipPart::Prg, ChipPart::Chr});
}

void MultiBuilder::MoveUp() {
  if (selected_ > 0 && selected_ < count()) {
    std::swap(games_[static_cast<std::size_t>(selected_)],
              games_[static_cast<std::size_t>(selected_ - 1)]);
    --selected_;
  }
  Refresh({ChipPart::Prg, ChipPart::Chr, ChipPart::Prg});
}

void MultiBuilder::MoveDown() {
  if (selected_ >= 0 && selected_ < count() - 1) {
    std::swap(games_[static_cast<std::size_t>(selected_)],
              games_[static_cast<std::size_t>(selected_ + 1)]);
    ++selected_;
  }
  Refresh({ChipPart::Prg, ChipPart::Chr, ChipPart::Prg});
}

// An index outside the list clears the selection.
void MultiBuilder::Select(int index) {
  selected_ = (index >= 0 && index < count()) ? index : -1;
  Refresh({ChipPart::Prg, ChipPart::Chr, ChipPart::Prg});
}

// The choice is only a wish: Refresh replaces it by the fitting chip when auto_rom_size is on or
// the chosen one is too small.
void MultiBuilder::SetPrgChoice(int index) {
  prg_choice_ = std::clamp(index, 0, kChipCount - 1);
  Refresh(ChipPart::Prg);
}

void MultiBuilder::SetChrChoice(int index) {
  chr_choice_ = std::clamp(index, 0, kChipCount - 1);
  Refresh(ChipPart::Chr);
}

void MultiBuilder::SetAutoRomSize(bool on) {
  auto_rom_size = on;
  Refresh({ChipPart::Prg, ChipPart::Chr, ChipPart::Prg});
}

void MultiBuilder::SetAutoBankSize(bool on) {
  auto_bank_size = on;
  Refresh({ChipPart::Prg, ChipPart::Chr, ChipPart::Prg});
}

// Gives -1 for an empty list and for a part that no game has, such as CHR when every size is 0.
// Refresh treats both as nothing to place.
int MultiBuilder::FitIndex(ChipPart part) const {
  const std::int64_t max_kb = part == ChipPart::Prg ? max_prg_kb_ : max_chr_kb_;
  if (games_.empty() || max_kb < 1) return -1;
  return FittedChip(part, count() * max_kb);
}

// The order matters: a part's `full` looks at both chip choices, and the part refreshed last
// decides add_enabled_. A part named again is redone with the other's new choice.
void MultiBuilder::Refresh(std::initializer_list<ChipPart> order) {
  for (const ChipPart part : order) Refresh(part);
}

void MultiBuilder::Refresh(ChipPart part) {
  const bool prg = part == ChipPart::Prg;
  int& choice = prg ? prg_choice_ : chr_choice_;
  int& factor = prg ? prg_slot_factor_ : chr_slot_factor_;
  const std::int32_t max_kb = prg ? max_prg_kb_ : max_chr_kb_;

  const int fit = FitIndex(part);
  if (fit < 0) {
    choice = 0;
    factor = 1;
  } else {
    if (auto_rom_size || choice < fit) choice = fit;
    // Each step up in chip doubles the capacity, so the slots double with it: fit 2 and choice 4
    // give a factor of 4.
    factor = 1 << (choice - fit);
  }

  PartPicture picture;
  picture.capacity_boxes = 1 << choice;
  const int unit = UnitKb(part);
  const int boxes_per_game = (max_kb / unit) * factor;
  int index = 0;
  for (int g = 0; g < count(); ++g) {
    const std::int32_t game_kb = PartKb(games_[static_cast<std::size_t>(g)], part);
    // The last field tells whether the box still falls within the game's own size rather than its
    // repeats. A larger factor gives more boxes, each standing for less of the game: for a game
    // half the largest, the first half of its boxes is marked with factor 1 and with factor 2
    // alike.
    for (int k = 0; k < boxes_per_game; ++k, ++index)
      picture.game_boxes.push_back(
          {index, g, g == selected_, (unit / factor) * k < game_kb});
  }
  // Full needs every box taken and either of the two chips, not just this part's, to be the
  // largest one.
  picture.full = index == picture.capacity_boxes &&
                 (prg_choice_ == kChipCount - 1 || chr_choice_ == kChipCount - 1);
  if (picture.full) picture.full_text_y = BoxAt(index - 1).top - 1;
  add_enabled_ = !picture.full;
  (prg ? prg_picture_ : chr_picture_) = std::move(picture);
}

BuildResult MultiBuilder::Build(const std::filesystem::path& folder) const {
  return Build(folder, ImageFormat::Bin);
}

// Runs in three stages: check every game, open the outputs, then write in list order. The offsets
// returned are where each game's first copy starts.
BuildResult MultiBuilder::Build(const std::filesystem::path& folder, ImageFormat format) const {
  BuildResult result;
  const int n = count();
  std::vector<std::filesystem::path> inputs;
  for (const MultiGame& game : games_) inputs.push_back(game.path);

  // Every game is checked, and every target, before anything is written.
  std::vector<std::unique_ptr<InFile>> ins;
  std::vector<RomLayout> layouts;
  for (const MultiGame& game : games_) {
    NES_class record;
    ReadNesHeader(game.path, record);
    // The slots were sized from the header read at the add.
    if (record.prg_kb != game.prg_kb || record.chr_kb != game.chr_kb)
      throw IoError(game.path, "the header changed since the game was added");
    const RomLayout layout = LayoutOf(record);
    ins.push_back(std::make_unique<InFile>(game.path));
    // The end of the last byte to be read. CHR data follows PRG data in the file, so its end
    // covers both; without a CHR image or CHR data the PRG end is enough.
    const std::uint64_t needs = chr_part && record.chr_kb > 0
                                    ? layout.chr_offset + layout.chr_size
                                    : layout.prg_offset + layout.prg_size;
    RequireLength(game.path, ins.back()->Size(), needs);
    layouts.push_back(layout);
  }
  AtomicFileSet outputs(inputs);
  result.prg_image = folder / WithImageExtension(MultiImageName(n, ChipPart::Prg), format);
  ImageWriter prg_out(outputs.Add(result.prg_image), format);
  std::optional<ImageWriter> chr_writer;
  // Stays null when no CHR image is wanted, which the loop and the end test for.
  ImageWriter* chr_out = nullptr;
  if (chr_part) {
    result.chr_image = folder / WithImageExtension(MultiImageName(n, ChipPart::Chr), format);
    chr_out = &chr_writer.emplace(outputs.Add(result.chr_image), format);
  }

  const std::int64_t prg_slot = prg_slot_kb();
  const std::int64_t chr_slot = chr_slot_kb();
  std::uint64_t prg_at = 0;
  std::uint64_t chr_at = 0;
  for (std::size_t g = 0; g < games_.size(); ++g) {
    const MultiGame& game = games_[g];
    const RomLayout& layout = layouts[g];
    result.prg_offsets.push_back(prg_at);
    // A 64 KB game in a 256 KB slot is written 4 times. The division is sound because Add refuses
    // a PRG size of 0 and the check above holds the header to the size stored then.
    prg_at += AppendRepeated(*ins[g], layout.prg_offset, layout.prg_size, prg_out,
                             prg_slot / game.prg_kb);
    if (!chr_out) continue;
    result.chr_offsets.push_back(chr_at);
    if (game.chr_kb > 0) {
      chr_at += AppendRepeated(*ins[g], layout.chr_offset, layout.chr_size, *chr_out,
                               chr_slot / game.chr_kb);
    } else if (chr_slot > 0) {
      // A game without CHR data still takes up a whole slot of zeros, so the games after it keep
      // their places. When the slot size is 0 too, nothing is written.
      const std::uint64_t zeros = static_cast<std::uint64_t>(chr_slot) * 1024;
      chr_out->WriteFill(0x00, zeros);
      chr_at += zeros;
    }
  }
  result.prg_sums = prg_out.Finish();
  if (chr_out) result.chr_sums = chr_out->Finish();
  // Comes after both writers have finished, so an exception on the way here leaves without
  // committing either image.
  outputs.Commit();
  return result;
}

}  // namespace kestrel
