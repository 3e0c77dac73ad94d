#include "tools/database/db_line.h"

#include <cstdint>

#include "core/io_error.h"

namespace kestrel::db {
namespace fs = std::filesystem;

std::string DbLine::Text() const {
  if (title.empty() && source.empty()) return status;
  std::string text = title.empty() ? source : title + " (" + source + ")";
  if (!status.empty()) text += ": " + status;
  return text;
}

DbLine LineOf(const Identification& id) {
  if (!id.db || !id.entry) {
    const std::string shortness = ShortnessText(id);
    return {"", "", shortness.empty() ? kNotInDatabasesText : std::string(kNotInDatabasesText) + ": " + shortness};
  }
  DbLine line{TitleText(id), SourceOf(*id.db), ""};
  // A chip image: which chip, the game being the title already.
  if (id.status == RomStatus::Chip && id.chip.chip) {
    const DbChip& chip = *id.chip.chip;
    line.status = "chip " + chip.area + " " + std::to_string(id.chip.number) + " of " + std::to_string(id.chip.count);
    if (!chip.name.empty()) line.status += " \"" + chip.name + "\"";
    if (chip.bad) line.status += ", bad dump";
    return line;
  }
  // An entry that says nothing of the header (a DAT's, an nes.hsi one without
  // extrainfo) cannot agree with it.
  if (id.status != RomStatus::Ok)
    line.status = StatusText(id);
  else if (id.entry->cart.known || id.HeaderAgreesWithDat())
    line.status = kHeaderAgreesText;
  return line;
}

std::vector<DbSetCache::Stamp> DbSetCache::StampsOf(const std::vector<fs::path>& paths) {
  std::vector<Stamp> stamps;
  stamps.reserve(paths.size());
  for (const fs::path& path : paths) stamps.push_back({path, StampOf(path)});
  return stamps;
}

std::shared_ptr<const DbSet> DbSetCache::Get() {
  const std::vector<fs::path> paths = DefaultDatabasePaths();
  if (paths.empty()) throw NoDatabaseError();
  // Stamped before the read: a file changed while it is read is read again next time.
  std::vector<Stamp> stamps = StampsOf(paths);
  const std::lock_guard lock(mutex_);
  // A failed load is remembered too: later calls rethrow the stored error without reading again
  // until a stamp or the path list changes.
  if (!loaded_ || stamps != stamps_) {
    set_.reset();
    failure_ = nullptr;
    ++loads_;
    try {
      set_ = std::make_shared<const DbSet>(DbSet::Load(paths));
    } catch (const IoError&) {
      failure_ = std::current_exception();
    }
    stamps_ = std::move(stamps);
    loaded_ = true;
  }
  if (failure_) std::rethrow_exception(failure_);
  return set_;
}

int DbSetCache::loads() const {
  const std::lock_guard lock(mutex_);
  return loads_;
}

namespace {

std::uint64_t StatedLength(const HeaderBytes& header) {
  return NeededFileSize(DecodeNesHeader(header, UINT64_MAX));
}

}  // namespace

RomLookup LookUpRom(const fs::path& rom, DbSetCache& cache, Progress* progress) {
  RomLookup r;
  std::shared_ptr<const DbSet> set;
  try {
    set = cache.Get();
  } catch (const NoDatabaseError&) {
    r.line.status = kNoDatabaseLineText;
    return r;
  } catch (const IoError& e) {
    r.line.status = e.what();  // names the database and the line
    return r;
  }
  RomKeys keys;
  try {
    KeyReader reader(NeedsOf(*set));
    keys = reader.OfFile(rom, progress);
  } catch (const IoError& e) {
    r.line.status = e.reason();  // the window shows which ROM
    return r;
  }
  if (IsCancelled(progress)) {
    r.cancelled = true;
    return r;
  }
  r.file_size = keys.size;
  const Identification id = Identify(keys, *set);
  r.line = LineOf(id);
  if (!id.entry || id.status == RomStatus::Chip) return r;  // a chip image has no header
  r.header = ImpliedHeader(id.entry->cart, &id.header);
  if (!r.header) {
    r.no_header = id.entry->cart.known ? kNoMapperText : kEntryGivesNoHeaderText;
  } else if (StatedLength(*r.header) > keys.size) {
    r.header.reset();
    r.no_header = kHeaderTooLongText;
  }
  return r;
}

}  // namespace kestrel::db
