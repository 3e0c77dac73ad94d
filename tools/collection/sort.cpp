#include "tools/collection/sort.h"

#include <algorithm>
#include <system_error>

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/iNes_Mapp.h"
#include "core/io_error.h"

namespace kestrel {
namespace fs = std::filesystem;

namespace {

template <std::size_t N>
std::optional<SortStep> StepFrom(const std::array<std::string_view, N>& texts,
                                 std::string_view text) {
  const auto it = std::find(texts.begin(), texts.end(), text);
  if (it == texts.end()) return std::nullopt;
  return static_cast<SortStep>(it - texts.begin());
}

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  // create_directories reports success without a folder when a file is in the way.
  if (ec || !fs::is_directory(folder)) throw IoError(folder, kCannotCreateDir);
}

// The listing's name order; names equal but for case by their bytes, so two runs agree
// whatever order the file system gives.
std::vector<tf_list> NesFilesByName(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw IoError(folder, "Folder not found");
  std::vector<tf_list> files;
  for (tf_list& entry : ListFolder(folder, true).items)
    if (entry.kind == ".NES") files.push_back(std::move(entry));
  std::stable_sort(files.begin(), files.end(), [](const tf_list& a, const tf_list& b) {
    if (NameLess(a.name, b.name)) return true;
    if (NameLess(b.name, a.name)) return false;
    return a.file < b.file;
  });
  return files;
}

}  // namespace

std::optional<SortStep> SortStepFromItem(std::string_view item) {
  return StepFrom(kSortStepItems, item);
}

std::optional<SortStep> SortStepFromName(std::string_view name) {
  return StepFrom(kSortStepNames, name);
}

std::string FolderNameOf(std::string_view text) {
  std::string name(text);
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  return name;
}

std::string SortFolderName(SortStep step, const NES_class& header, std::uint64_t file_size) {
  switch (step) {
    case SortStep::MapperName:
      return FolderNameOf(ShortMapperName(header.mapper));
    case SortStep::MapperNumber: {
      std::string number = std::to_string(header.mapper);
      if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
      return number;
    }
    case SortStep::Mirroring:
      return header.mirroring;
    case SortStep::RomSize:
      return std::to_string(file_size);
    case SortStep::PrgSize:
      return "PRG " + std::to_string(header.prg_kb);
    case SortStep::ChrSize:
      return "CHR " + std::to_string(header.chr_kb);
    case SortStep::Battery:
      return header.battery ? "battery" : "nobattery";
    case SortStep::Trainer:
      return header.trainer ? "trainer" : "notrainer";
  }
  return {};
}

fs::path SortFolderPath(std::span<const SortStep> steps, const NES_class& header,
                        std::uint64_t file_size) {
  fs::path path;
  for (const SortStep step : steps) path /= SortFolderName(step, header, file_size);
  return path;
}

std::string_view SortingLabelText(int k) { return k % 2 == 0 ? "sorting.." : "sorting."; }

void SortRoms(const SortRequest& request, SortResult& result, SortProgress* progress) {
  result = SortResult{};
  if (request.steps.empty() || request.steps.size() > kMaxSortSteps)
    throw IoError({}, "Between 1 and 8 sort steps");
  // An empty target is no folder at all; nothing is read before it is refused.
  if (request.target.empty()) throw IoError({}, kCannotCreateDir);
  MakeFolder(request.target);

  const std::vector<tf_list> files = NesFilesByName(request.source);
  result.files = static_cast<int>(files.size());
  if (progress) progress->Start(result.files);

  for (int k = 0; k < result.files; ++k) {
    if (progress && progress->Cancelled()) {
      result.cancelled = true;
      return;
    }
    if (progress) progress->Next(k);
    const tf_list& file = files[static_cast<std::size_t>(k)];
    const fs::path source = request.source / file.file;
    ReadNesHeader(source, result.last);
    const fs::path folder =
        request.target /
        SortFolderPath(request.steps, result.last, static_cast<std::uint64_t>(file.size));
    MakeFolder(folder);
    const fs::path copy = folder / file.file;
    CopyFileKeepDate(source, copy);
    ++result.copied;
    if (progress) progress->Copied(copy);
  }
}

}  // namespace kestrel
