#include "tools/database/verify.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "browser/listing.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "core/worker_pool.h"
#include "platform/os.h"
#include "tools/database/archive_member.h"

namespace kestrel::db {
namespace fs = std::filesystem;
namespace {

// Problem is a folder that could not be read. It travels as an item so that its message is sorted
// and reported among the files.
enum class ItemKind { Rom, Archive, Problem };

struct Item {
  fs::path path;
  std::string shown;
  ItemKind kind = ItemKind::Rom;
  std::string message;  // for a folder that could not be read
};

struct Event {
  bool row = false;
  std::string file;
  RomKeys keys;
  bool identified = false;  // hashed before the databases were read: identified at the end
  Identification id;
  std::string message;

  static Event Row(std::string file, RomKeys keys, const DbSet* set) {
    Event e;
    e.row = true;
    e.file = std::move(file);
    if (set) {
      e.id = Identify(keys, *set);
      e.identified = true;
    }
    e.keys = std::move(keys);
    return e;
  }
  static Event Problem(std::string file, std::string message) {
    Event e;
    e.file = std::move(file);
    e.message = std::move(message);
    return e;
  }
};

// Every digest of every key: for the files hashed before the databases say which they
// need. More digests than needed never change a lookup.
KeyNeeds AllNeeds() {
  KeyNeeds needs;
  for (int k = 0; k < kKeyKinds; ++k) needs.sha1[k] = needs.crc[k] = true;
  return needs;
}

// Hands each .nes file and archive of `dir` (and, with `recursive`, of its sub-folders)
// to `add` in the order the folder lists them, and each folder that cannot be read.
template <typename Add>
void Collect(const fs::path& dir, const fs::path& shown_dir, bool recursive, bool archives,
             Add& add) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    add(Item{dir, shown_dir.string(), ItemKind::Problem, FolderErrorText(ec)});
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      add(Item{dir, shown_dir.string(), ItemKind::Problem, FolderErrorText(ec)});
      return;
    }
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    const fs::path shown = shown_dir / name;
    // The type the folder listing gave, where it gave one: no stat per entry. A link
    // to a folder is not entered.
    std::error_code status_ec;
    if (!it->is_symlink(status_ec) && it->is_directory(status_ec)) {
      if (recursive) Collect(path, shown, recursive, archives, add);
      continue;
    }
    if (EndsWithIgnoringCase(name, ".nes"))
      add(Item{path, shown.string(), ItemKind::Rom, {}});
    else if (archives && (EndsWithIgnoringCase(name, ".zip") || EndsWithIgnoringCase(name, ".7z")))
      add(Item{path, shown.string(), ItemKind::Archive, {}});
  }
}

// The items in name order of their paths; those of one name in the order found.
std::vector<std::size_t> NameOrder(std::size_t count, const auto& shown_of) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return NameLess(shown_of(a), shown_of(b));
  });
  return order;
}

// Lets unique_ptr free the libarchive handle on each way out of ReadArchive, exceptions included.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

void ReadArchive(const Item& item, const DbSet* set, KeyReader& reader,
                 std::vector<std::uint8_t>& data, std::vector<Event>& out) {
  const auto problem = [&out](const std::string& file, const std::string& message) {
    out.push_back(Event::Problem(file, message));
  };
  try {
    RequireRegularFile(item.path);
  } catch (const IoError& e) {
    problem(item.shown, e.ReasonWithDetail());
    return;
  }
  // libarchive converts member names into the locale's character set, and the C locale
  // a command runs in has no "é": such a name would come back as none.
  const Utf8NamesOnThisThread names;
  const std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  if (archive_read_open_filename(a.get(), item.path.c_str(), 1 << 16) != ARCHIVE_OK) {
    problem(item.shown, "not a readable archive: " + ArchiveError(a.get()));
    return;
  }
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status == ARCHIVE_FATAL || status == ARCHIVE_RETRY) {
      problem(item.shown, (first ? "not a readable archive: " : "the rest of the archive cannot be read: ") +
                              ArchiveError(a.get()));
      break;
    }
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw) {
      problem(item.shown + "/?", "skipped: a member whose name cannot be read (" +
                                     ArchiveError(a.get()) + ")");
      continue;
    }
    const std::string name = raw;
    if (archive_entry_filetype(entry) != AE_IFREG || !EndsWithIgnoringCase(name, ".nes")) continue;
    const std::string shown = item.shown + "/" + name;
    if (LeavesArchive(name)) {
      problem(shown, "skipped: the member's name leads out of the archive");
      continue;
    }
    if (status == ARCHIVE_FAILED) {
      problem(shown, "skipped: " + ArchiveError(a.get()));
      continue;
    }
    std::string why;
    bool fatal = false;
    const bool read = ReadMemberData(a.get(), entry, data, why, fatal);
    if (read) {
      try {
        out.push_back(Event::Row(shown, reader.OfBytes(data, shown), set));
      } catch (const IoError& e) {
        problem(shown, e.ReasonWithDetail());
      }
    } else {
      problem(shown, "skipped: " + why);
    }
    // A buffer grown for a large member is not kept for the rest of the run.
    if (data.capacity() > (4u << 20)) std::vector<std::uint8_t>().swap(data);
    if (fatal) break;
  }
}

// `set` is null while the databases are being read.
std::vector<Event> Process(const Item& item, const DbSet* set, KeyReader& reader,
                           std::vector<std::uint8_t>& data) {
  std::vector<Event> out;
  try {
    switch (item.kind) {
      case ItemKind::Problem:
        out.push_back(Event::Problem(item.shown, item.message));
        break;
      case ItemKind::Rom:
        try {
          out.push_back(Event::Row(item.shown, reader.OfFile(item.path), set));
        } catch (const IoError& e) {
          out.push_back(Event::Problem(item.shown, e.ReasonWithDetail()));
        }
        break;
      case ItemKind::Archive:
        ReadArchive(item, set, reader, data, out);
        break;
    }
  } catch (const std::exception& e) {
    out.push_back(Event::Problem(item.shown, e.what()));
  }
  return out;
}

void Emit(std::vector<Event>& events, const DbSet& set, DatTally& tally, VerifySink& sink,
          VerifyCounts& counts) {
  for (Event& e : events) {
    if (!e.row) {
      ++counts.problems;
      sink.Problem(e.file, e.message);
      continue;
    }
    ++counts.verified;
    if (!e.identified) e.id = Identify(e.keys, set);
    tally.Add(e.keys);
    switch (e.id.status) {
      case RomStatus::Ok: ++counts.ok; break;
      case RomStatus::HeaderDiffers: ++counts.header_differs; break;
      case RomStatus::BadDump: ++counts.bad_dumps; break;
      case RomStatus::Overdump: ++counts.overdumps; break;
      case RomStatus::Unknown:
      case RomStatus::Chip: ++counts.unknown; break;
    }
    sink.Row(e.file, e.id);
  }
  events.clear();
}

}  // namespace

VerifyCounts VerifyFolder(const fs::path& dir, const DbSet& set, const VerifyOptions& options,
                          VerifySink& sink, Progress* progress) {
  return VerifyFolder(dir, [&set]() -> const DbSet& { return set; }, options, sink, progress);
}

VerifyCounts VerifyFolder(const fs::path& dir, const std::function<const DbSet&()>& databases,
                          const VerifyOptions& options, VerifySink& sink, Progress* progress) {
  RequireFolder(dir);
  VerifyCounts counts;
  const auto handed = [progress](std::size_t done) {
    if (progress) progress->Update(static_cast<int>(done), {});
  };
  const unsigned threads = options.threads ? options.threads : UsableCores();
  if (threads <= 1) {
    const DbSet& set = databases();
    DatTally tally(set);
    std::vector<Item> items;
    const auto add = [&items](Item item) { items.push_back(std::move(item)); };
    Collect(dir, dir, options.recursive, options.archives, add);
    const std::vector<std::size_t> order =
        NameOrder(items.size(), [&items](std::size_t i) -> const std::string& { return items[i].shown; });
    if (progress) progress->Start(static_cast<int>(items.size()));
    KeyReader reader(NeedsOf(set));
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (IsCancelled(progress)) break;
      std::vector<Event> events = Process(items[order[i]], &set, reader, data);
      Emit(events, set, tally, sink, counts);
      handed(i + 1);
    }
    counts.dats = tally.Summaries();
    return counts;
  }

  // One worker walks the folder and one reads the databases, while the others take the
  // files as the walk finds them (hashing every digest until the databases say which
  // they need); once the walk is over it puts them in name order and joins the others.
  // This thread hands their results to the sink in that order, as soon as each is ready
  // and the databases are read.
  struct Found {
    Item item;  // fixed once found
    std::size_t index = 0;
    std::vector<Event> events;
    bool done = false;
    bool early = false;  // hashed before the databases were read
  };
  std::mutex mutex;
  std::condition_variable more;
  std::deque<Found> found;  // grows while the walk goes on, its elements never move
  bool walked = false;      // the walk is over: `found` is whole
  std::vector<std::size_t> order;
  bool ordered = false;
  std::exception_ptr walk_error, load_error;
  // The databases once read, under `mutex` (`loaded` for the sink's thread too), and
  // whether they need digests the early files lack (a software list's chips, the NES
  // 2.0 database's PRG and CHR cuts): those files are hashed again, before any other.
  const DbSet* ready = nullptr;
  bool redo = false;
  std::vector<std::size_t> early;
  std::size_t redo_next = 0;
  std::size_t next = 0;  // the next file to hash, under `mutex`
  std::atomic<const DbSet*> loaded{nullptr};
  std::atomic<bool> stop{false};
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> awaited{kNone};  // the file the sink waits for
  WorkerPool pool(threads);

  const auto walk = [&] {
    try {
      const auto add = [&](Item item) {
        {
          const std::lock_guard lock(mutex);
          found.push_back({std::move(item), found.size(), {}, false, false});
        }
        more.notify_one();
      };
      Collect(dir, dir, options.recursive, options.archives, add);
    } catch (...) {
      walk_error = std::current_exception();
      stop = true;
    }
    {
      const std::lock_guard lock(mutex);
      walked = true;
    }
    more.notify_all();
    if (stop) return;
    std::vector<std::size_t> sorted = NameOrder(
        found.size(), [&found](std::size_t i) -> const std::string& { return found[i].item.shown; });
    {
      const std::lock_guard lock(mutex);
      order = std::move(sorted);
      ordered = true;
    }
    pool.Wake();
  };
  const auto load = [&] {
    try {
      const DbSet& set = databases();
      const KeyNeeds needs = NeedsOf(set);
      const bool more_digests = !needs.chips.empty() || !needs.cut.empty();
      {
        const std::lock_guard lock(mutex);
        ready = &set;
        redo = more_digests;
        loaded = &set;
      }
    } catch (...) {
      load_error = std::current_exception();
      const std::lock_guard lock(mutex);  // a hasher between its test and its wait sees it
      stop = true;
    }
    more.notify_all();
    pool.Wake();
  };
  const auto hash = [&] {
    std::optional<KeyReader> first, reader;
    std::vector<std::uint8_t> data;
    const auto exact = [&](const DbSet& set) -> KeyReader& {
      return reader ? *reader : reader.emplace(NeedsOf(set));
    };
    for (;;) {
      Found* file = nullptr;
      const DbSet* set = nullptr;
      {
        std::unique_lock lock(mutex);
        const auto again = [&] { return ready && redo && redo_next < early.size(); };
        // Once the files are all taken, a hasher stays until the databases are read:
        // what it hashed may have to be hashed again.
        more.wait(lock, [&] { return stop || again() || next < found.size() || (walked && ready); });
        if (stop) return;
        if (again())
          file = &found[early[redo_next++]];
        else if (next < found.size())
          file = &found[next++];
        else
          return;
        set = ready;
      }
      std::vector<Event> events =
          Process(file->item, set, set ? exact(*set) : (first ? *first : first.emplace(AllNeeds())), data);
      bool hashed = false;
      while (!hashed) {
        std::unique_lock lock(mutex);
        if (!set && ready && redo) {  // read meanwhile, and needing more than was hashed
          set = ready;
          lock.unlock();
          events = Process(file->item, set, exact(*set), data);
          continue;
        }
        file->events = std::move(events);
        file->done = true;
        file->early = set == nullptr;
        if (file->early) early.push_back(file->index);
        hashed = true;
      }
      if (file->index == awaited) pool.Wake();
    }
  };
  std::optional<DatTally> tally;
  std::size_t emitted = 0;
  const auto poll = [&] {
    if (!tally) {
      const DbSet* set = loaded;
      if (!set) return;
      {
        const std::lock_guard lock(mutex);
        if (!ordered) return;
      }
      tally.emplace(*set);
      if (progress) progress->Start(static_cast<int>(order.size()));
    }
    while (emitted < order.size() && !stop) {
      if (IsCancelled(progress)) {
        stop = true;
        break;
      }
      std::vector<Event> events;
      {
        const std::lock_guard lock(mutex);
        Found& file = found[order[emitted]];
        if (!file.done || (file.early && redo)) {
          awaited = order[emitted];
          break;
        }
        events = std::move(file.events);
      }
      Emit(events, *loaded, *tally, sink, counts);
      handed(++emitted);
    }
  };
  // Item 0 is the walk, item 1 the databases, the rest take files; the threads of the
  // walk and the databases take the last two.
  pool.Run(
      std::size_t{threads} + 2,
      [&](std::size_t item) {
        if (item == 0)
          walk();
        else if (item == 1)
          load();
        else
          hash();
      },
      poll, stop);  // its last poll comes after the last item
  if (load_error) std::rethrow_exception(load_error);
  if (walk_error) std::rethrow_exception(walk_error);
  if (tally) counts.dats = tally->Summaries();
  return counts;
}

std::string CountsText(const VerifyCounts& c) {
  // `problems` is not part of this line; a caller who wants it shown must print it separately.
  return "verified " + std::to_string(c.verified) + ": " + std::to_string(c.ok) + " ok, " +
         std::to_string(c.header_differs) + " header differs, " + std::to_string(c.bad_dumps) +
         " bad dumps, " + std::to_string(c.overdumps) + " overdumps, " +
         std::to_string(c.unknown) + " unknown";
}

}  // namespace kestrel::db
