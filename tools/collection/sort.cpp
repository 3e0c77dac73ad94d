#include "tools/collection/sort.h"

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "platform/os.h"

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

void CreateFolder(const fs::path& folder) {
  // Made as every output folder is (no link followed where one is made); the refusal
  // keeps the sort's own text, but for a link in a folder's place.
  try {
    MakeOutFolder(folder);
  } catch (const IoError& e) {
    if (std::string(e.reason()) == kLinkInPlaceOfFolder) throw;
    throw IoError(folder, kCannotCreateDir);
  }
}

// The listing's name order; names equal but for case by their bytes, so two runs agree
// whatever order the file system gives.
std::vector<tf_list> NesFilesByName(const fs::path& folder) {
  // The listing shows an unreadable folder as empty; a sort must not call that success.
  std::error_code ec;
  fs::directory_iterator probe(folder, ec);
  if (ec) ThrowErrno(folder, ec.value());
  std::vector<tf_list> files;
  for (tf_list& entry : ListFolder(folder, true).items)
    if (entry.kind == EntryKind::Nes) files.push_back(std::move(entry));
  std::stable_sort(files.begin(), files.end(), ListingNameLessThenBytes);
  return files;
}

// The names of the .zip and .7z files of `folder` (links to files followed), in name
// order.
std::vector<std::string> ArchivesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if ((EndsWithIgnoringCase(name, ".zip") || EndsWithIgnoringCase(name, ".7z")) &&
        it->is_regular_file(type_ec))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NameLess);
  return names;
}

// Copies that become durable together. Each is made complete in a temporary beside its
// target, with the source's date; one flush of each file system involved then makes the
// batch durable, and the copies are renamed into place in order. An fsync per copy
// costs a disk cache flush per file, several times the copying itself; the flush of one
// batch runs while the next is copied.
class CopyBatch {
 public:
  CopyBatch() = default;
  ~CopyBatch() {
    if (flush_.valid()) flush_.wait();  // it still uses the folders' descriptors
  }
  CopyBatch(const CopyBatch&) = delete;
  CopyBatch& operator=(const CopyBatch&) = delete;

  // Makes the tree's root (with its parents) unless it is there, and notes its file
  // system. The root is the folder the user named: a link there is followed.
  void MakeRoot(const fs::path& root) {
    CreateFolder(root);
    volumes_.Add(root);
    folders_.insert(root.native());
    root_ = root;
  }

  // The step folder `below` the root, made where missing and entered without following
  // links (a link in the place of one is refused with its name), so no copy lands
  // outside the tree; notes its file system.
  std::shared_ptr<const OpenFolder> MakeFolder(const fs::path& below) {
    const fs::path folder = root_ / below;
    if (const auto it = open_.find(folder.native()); it != open_.end()) return it->second;
    auto opened = std::make_shared<const OpenFolder>(root_, below);
    if (folders_.insert(folder.native()).second) volumes_.Add(folder);
    open_[folder.native()] = opened;
    return opened;
  }

  // CopyFileKeepDate up to its flush: the same refusal, blocks and date.
  void Add(const fs::path& source, std::shared_ptr<const OpenFolder> folder,
           const std::string& name) {
    std::uint64_t size = 0;
    pending_.push_back(StageCopyKeepDate(source, std::move(folder), name, &size));
    bytes_ += size;
  }

  // Each copy holds its temporary open until it is in place, and the batch its folders,
  // so the two batches in hand stay well inside the usual limit of open files.
  bool Full() const {
    return pending_.size() + open_.size() >= kMaxFiles || bytes_ >= kMaxBytes;
  }

  // Starts the flush of the pending copies in the background, so the next batch is
  // copied meanwhile; the batch flushed before goes in place first.
  template <typename Done>
  void Rotate(Done&& done) {
    PublishFlushed(done);
    flushing_ = std::move(pending_);
    pending_.clear();
    open_.clear();  // the copies hold theirs
    bytes_ = 0;
    flush_ = std::async(std::launch::async, volumes_.Flusher());
  }

  // Every copy made so far durable and in place, oldest first; then the renames made
  // durable as well.
  template <typename Done>
  void PublishAll(Done&& done) {
    PublishFlushed(done);
    if (!pending_.empty()) {
      Flush();
      for (auto& file : pending_) {
        file->Publish();
        done(file->target());
      }
      pending_.clear();
      bytes_ = 0;
    }
    Flush();
  }

 private:
  template <typename Done>
  void PublishFlushed(Done&& done) {
    if (!flush_.valid()) return;
    const int err = flush_.get();
    if (err != 0) ThrowErrno(root_, err);
    for (auto& file : flushing_) {
      file->Publish();
      done(file->target());
    }
    flushing_.clear();
  }

  void Flush() {
    if (const int err = volumes_.Flush(); err != 0) ThrowErrno(root_, err);
  }

  static constexpr std::size_t kMaxFiles = 384;
  // The batch in hand and the one flushing: a SIGTERM must be able to remove them all.
  static_assert(2 * kMaxFiles <= static_cast<std::size_t>(kMaxLiveTemporaries));
  static constexpr std::uint64_t kMaxBytes = 64ull << 20;
  fs::path root_;
  std::set<std::string> folders_;  // whose file systems are noted
  std::map<std::string, std::shared_ptr<const OpenFolder>> open_;  // the pending batch's
  FileSystems volumes_;
  std::vector<std::unique_ptr<AtomicFile>> pending_;
  std::uint64_t bytes_ = 0;
  std::vector<std::unique_ptr<AtomicFile>> flushing_;
  std::future<int> flush_;
};

}  // namespace

std::optional<SortStep> SortStepAt(int row) {
  if (row < 0 || row >= kSortStepCount) return std::nullopt;
  return static_cast<SortStep>(row);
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
      return FolderNameOf(ShortMapperNameOf(header.mapper));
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

std::string SortDoneText(const SortResult& result) {
  const auto count = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  return count(result.copied, "ROM", "ROMs") + " copied into " +
         count(result.folders, "folder", "folders");
}

void SortRoms(const SortRequest& request, SortResult& result, Progress* progress,
              const SortCopied& copied) {
  result = SortResult{};
  if (request.steps.empty() || request.steps.size() > kMaxSortSteps)
    throw IoError({}, "Between 1 and 8 sort steps");
  // An empty target is no folder at all; nothing is read before it is refused.
  if (request.target.empty()) throw IoError({}, kCannotCreateDir);
  std::error_code ec;
  if (!fs::is_directory(request.source, ec)) throw IoError(request.source, kFolderNotFound);
  // Read before the target is made, so an unreadable source leaves no empty tree root.
  const std::vector<tf_list> files = NesFilesByName(request.source);
  result.skipped_archives = ArchivesIn(request.source);
  CopyBatch batch;
  batch.MakeRoot(request.target);
  result.files = static_cast<int>(files.size());
  if (progress) progress->Start(result.files);

  std::set<fs::path> folders;
  const auto done = [&](const fs::path& copy) {
    ++result.copied;
    if (folders.insert(copy.parent_path()).second) ++result.folders;
    if (copied) copied(copy);
  };
  try {
    for (int k = 0; k < result.files; ++k) {
      if (IsCancelled(progress)) {
        result.cancelled = true;
        break;
      }
      if (progress) progress->Update(k, SortingLabelText(k));
      const tf_list& file = files[static_cast<std::size_t>(k)];
      const fs::path source = request.source / file.file;
      ReadNesHeader(source, result.last);
      const auto folder = batch.MakeFolder(
          SortFolderPath(request.steps, result.last, static_cast<std::uint64_t>(file.size)));
      batch.Add(source, folder, file.file);
      if (batch.Full()) batch.Rotate(done);
    }
  } catch (...) {
    // The copies before the failure are complete: they go in place, then the error.
    batch.PublishAll(done);
    throw;
  }
  batch.PublishAll(done);
}

}  // namespace kestrel
