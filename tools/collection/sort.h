#pragma once
// Sorting a folder's ROMs into a tree of sub-folders named after their headers: one
// level per step, the files copied (never moved) with their dates.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ines.h"
#include "core/progress.h"

namespace kestrel {

enum class SortStep { MapperName, MapperNumber, Mirroring, RomSize, PrgSize, ChrSize, Battery, Trainer };

inline constexpr int kSortStepCount = 8;
inline constexpr int kMaxSortSteps = 8;

// The items of every step list, in list order: row i is the step SortStep(i).
inline constexpr std::array<std::string_view, kSortStepCount> kSortStepItems = {
    "Sort by Mapper Name", "Sort by Mapper Number", "Sort by Mirroring",
    "Sort by ROM Size",    "Sort by PRG Size",      "Sort by CHR Size",
    "Sort by Battery usage", "Sort by Trainer support"};

// The same steps as kestrel-cli spells them.
inline constexpr std::array<std::string_view, kSortStepCount> kSortStepNames = {
    "mapper-name", "mapper-number", "mirroring", "rom-size",
    "prg-size",    "chr-size",      "battery",   "trainer"};

// The step of a step list's row, none outside the list (-1: nothing chosen).
std::optional<SortStep> SortStepAt(int row);
std::optional<SortStep> SortStepFromName(std::string_view name);

// A name the file system takes as one folder: "/" and NUL become "_".
std::string FolderNameOf(std::string_view text);

// The folder name of one step for a file with this header and size: "MMC1", "004",
// "Vertical", "40976", "PRG 128", "CHR 0", "battery", "notrainer".
std::string SortFolderName(SortStep step, const NES_class& header, std::uint64_t file_size);

// The file's folder below the target: one component per step, in step order.
std::filesystem::path SortFolderPath(std::span<const SortStep> steps, const NES_class& header,
                                     std::uint64_t file_size);

// The busy label while the k-th file (from 0) is sorted: "sorting.." and "sorting."
// by turns, so it flickers.
std::string_view SortingLabelText(int k);

struct SortRequest {
  std::filesystem::path source;  // the folder whose .nes files are copied
  std::filesystem::path target;  // the tree's root; made when missing
  std::vector<SortStep> steps;   // 1 to 8
};

// Called with each copy once it is complete and in its place, from the thread that
// called SortRoms.
using SortCopied = std::function<void(const std::filesystem::path& copy)>;

struct SortResult {
  int files = 0;   // .nes files in the source folder
  int copied = 0;  // copies made, in order
  int folders = 0;  // the distinct folders those copies went into
  bool cancelled = false;
  NES_class last;  // the header of the last file read
  // The .zip and .7z files of the source, in name order: the sort copies .nes files,
  // never what an archive holds.
  std::vector<std::string> skipped_archives;
};

// What the window says after a sort: "3 ROMs copied into 2 folders" ("1 ROM", "1 folder").
std::string SortDoneText(const SortResult& result);

// Copies the source's .nes files, in the listing's name order, each to
// target / SortFolderPath(...) / its name. A copy appears under its name only complete
// and durable (copies are flushed in batches, so `copied` comes in bursts), and
// replaces an older one of that name. Throws IoError at the first failure (a
// header that cannot be read, a folder that cannot be made, a copy refused or failed);
// `result` and the tree then hold the copies before it. An empty or unmakeable target
// is "Unable to create directory" before any file.
// The progress: Start(the number of .nes files) before the first is read, then
// Update(k, SortingLabelText(k)) as the k-th (from 0) is about to be read and copied.
// Cancelled is polled before each file; true stops the sort there, and the copies
// made so far stay.
void SortRoms(const SortRequest& request, SortResult& result, Progress* progress = nullptr,
              const SortCopied& copied = {});

}  // namespace kestrel
