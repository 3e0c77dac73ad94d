#include "tools/database/db_cache.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/text.h"
#include "platform/dump_view.h"
#include "tools/database/chip_match.h"

namespace kestrel::db {
namespace fs = std::filesystem;

// The cache file: a header (magic, version, byte order), the body, and a trailer (the
// body's size and checksum), so that it is written as it is made. The body: the key (the database file's path and stamp), the index's
// fields in the order IndexCacheAccess::Fields lists them, each of fixed size (a string
// is its place in the table), vectors as a count and their records; then the string
// table and its size. The entries are records of one size; an entry's chips (software
// lists) are a place and a count in the chip records that follow them. A load maps the file, sums it and checks the records; an entry is
// decoded when it is asked for. No text is parsed.

// The entries of a cache file as records in its mapping, each decoded into a DbEntry of
// its own when first asked for: a lookup that finds one entry decodes one.
struct CachedEntries {
  std::shared_ptr<const DumpView> file;
  // Or the records of a parse, in memory (EntryRecords).
  std::string own_records, own_chips, own_strings;
  const std::uint8_t* records = nullptr;
  std::size_t count = 0;
  std::size_t record_bytes = 0;
  const std::uint8_t* chips = nullptr;
  std::size_t chip_count = 0;
  std::size_t chip_bytes = 0;
  std::string_view strings;
  std::unique_ptr<std::atomic<const DbEntry*>[]> decoded;

  CachedEntries() = default;
  CachedEntries(const CachedEntries&) = delete;
  CachedEntries& operator=(const CachedEntries&) = delete;
  ~CachedEntries() {
    for (std::size_t i = 0; decoded && i < count; ++i) delete decoded[i].load();
  }
};

namespace {

constexpr char kMagic[8] = {'K', 'S', 'T', 'R', 'L', 'I', 'D', 'X'};
// Raised whenever what is stored changes: a field added, removed or given another
// meaning in DbEntry, DbCartridge, IgnoredEntry or Database, or a value added to one of
// their enums. A cache of another version is made again.
constexpr std::uint32_t kVersion = 3;
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr std::size_t kHeaderBytes = 16;   // magic, version, byte order
constexpr std::size_t kTrailerBytes = 16;  // body size, checksum of the body
// Far more than the index of the largest database takes.
constexpr std::uint64_t kMaxCacheBytes = 16 * kMaxDatabaseBytes;

// Detects damage, not tampering: each step is a bijection of its lane for a fixed word
// and of the word for a fixed lane, so any one changed word changes the sum; four lanes
// keep the multiplier busy. Fed in pieces, it sums as if they were one.
class Checksum {
 public:
  void Update(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += n;
    while (n > 0) {
      if (pending_ == 0 && n >= 32) {
        for (; n >= 32; p += 32, n -= 32) Block(p);
        continue;
      }
      const std::size_t take = std::min(n, 32 - pending_);
      std::memcpy(buffer_ + pending_, p, take);
      pending_ += take;
      p += take;
      n -= take;
      if (pending_ == 32) {
        Block(buffer_);
        pending_ = 0;
      }
    }
  }
  std::uint64_t Final() const {
    std::uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
    for (std::size_t i = 0, l = 0; i < pending_; i += 8, l = (l + 1) % 4) {
      std::uint64_t w = 0;
      std::memcpy(&w, buffer_ + i, std::min<std::size_t>(8, pending_ - i));
      lane[l] = Step(lane[l], w);
    }
    std::uint64_t sum = total_ * k1;
    for (const std::uint64_t h : lane) sum = std::rotl(sum ^ (h * k2), 27) * k1;
    sum ^= sum >> 33;
    return sum * k2;
  }

 private:
  static constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  static std::uint64_t Step(std::uint64_t lane, std::uint64_t w) { return std::rotl(lane ^ (w * k2), 31) * k1; }
  void Block(const std::uint8_t* p) {
    for (int l = 0; l < 4; ++l) {
      std::uint64_t w;
      std::memcpy(&w, p + 8 * l, 8);
      lane_[l] = Step(lane_[l], w);
    }
  }
  std::uint64_t lane_[4] = {k1, k2, k1 ^ k2, ~k1};
  std::uint8_t buffer_[32] = {};
  std::size_t pending_ = 0;
  std::uint64_t total_ = 0;
};

template <class T>
void Put(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Strings written once each: boards, systems and statuses repeat thousands of times.
class StringTable {
 public:
  StringTable() = default;
  // Starting with the table of records copied whole: their places stay.
  explicit StringTable(std::string_view first) : text_(first) {}
  // `s` outlives the table (the strings of the index being written).
  std::pair<std::uint32_t, std::uint32_t> Add(const std::string& s) {
    if (recent_only_) return AddRecent(s);
    const auto [it, added] = places_.try_emplace(s, static_cast<std::uint32_t>(text_.size()));
    if (added) text_ += s;
    return {it->second, static_cast<std::uint32_t>(s.size())};
  }
  const std::string& text() const { return text_; }
  std::string Take() { return std::move(text_); }
  // For strings that do not outlive the table (entries added as they are read): one is
  // shared only with an equal string among the last few, as a game's title is by its
  // ROMs, and no map of them all is kept.
  void KeepRecentOnly() { recent_only_ = true; }

 private:
  std::pair<std::uint32_t, std::uint32_t> AddRecent(const std::string& s) {
    const auto size = static_cast<std::uint32_t>(s.size());
    if (s.empty()) return {0, 0};
    for (const auto& [at, n] : recent_)
      if (n == size && text_.compare(at, n, s) == 0) return {at, n};
    const auto at = static_cast<std::uint32_t>(text_.size());
    text_ += s;
    recent_[next_++ % recent_.size()] = {at, size};
    return {at, size};
  }

  std::string text_;
  std::unordered_map<std::string_view, std::uint32_t> places_;
  bool recent_only_ = false;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 8> recent_{};
  std::size_t next_ = 0;
};

// The values an enum field may hold; a new enum among the fields needs its own.
bool Known(DumpKind v) { return v == DumpKind::Good || v == DumpKind::Bad || v == DumpKind::Overdump; }
bool Known(DbMirroring v) {
  return v == DbMirroring::Unknown || v == DbMirroring::Horizontal || v == DbMirroring::Vertical;
}
bool Known(DbFormat v) { return *FormatText(v) != '\0'; }

class Writer {
 public:
  // With a sink, the bytes go to it (summed on the way) as they pass kFlushBytes.
  explicit Writer(StringTable& strings, AtomicFile* sink = nullptr, Checksum* sum = nullptr)
      : strings_(strings), sink_(sink), sum_(sum) {}
  std::string out;

  void Flush() {
    if (!sink_) return;
    sum_->Update(out.data(), out.size());
    sink_->Write(out);
    written_ += out.size();
    out.clear();
  }
  std::uint64_t written() const { return written_ + out.size(); }

  void operator()(const std::string& s) {
    const auto [at, size] = strings_.Add(s);
    Put(out, at);
    Put(out, size);
  }
  void operator()(bool b) { Put(out, static_cast<std::uint8_t>(b)); }
  template <class T>
    requires std::is_enum_v<T>
  void operator()(T v) {
    Put(out, static_cast<std::int32_t>(v));
  }
  template <class T>
    requires std::is_integral_v<T>
  void operator()(T v) {
    Put(out, v);
  }
  void operator()(const Sha1& s) { out.append(reinterpret_cast<const char*>(s.data()), s.size()); }
  template <class A, class B>
  void operator()(const std::pair<A, B>& p) {
    (*this)(p.first);
    (*this)(p.second);
  }
  template <class... T>
  void operator()(const std::tuple<T...>& t) {
    std::apply([this](const T&... item) { ((*this)(item), ...); }, t);
  }
  // ChipIndex's layouts and splits: a total and the sizes that make it.
  template <class T>
    requires requires(const T& t) { t.total; }
  void operator()(const T& layout) {
    const auto& [total, sizes] = layout;
    (*this)(total);
    (*this)(sizes);
  }
  void operator()(const IgnoredEntry& e);
  void operator()(const DbEntry& e);
  void operator()(const DbChip& c);
  void operator()(const DbPartHash& h);
  void operator()(const DbCutEntry& c);
  void operator()(const CutPlan& p);
  void operator()(const std::shared_ptr<const ChipIndex>& chips);
  // In an entry's record: the place of its chips among the chip records, and how many.
  void operator()(const std::vector<DbChip>& chips) {
    Put(out, chip_next_);
    Put(out, static_cast<std::uint64_t>(chips.size()));
    chip_next_ += chips.size();
  }
  template <class T>
  void operator()(const std::vector<T>& v) {
    Put(out, static_cast<std::uint64_t>(v.size()));
    for (const T& item : v) {
      (*this)(item);
      MaybeFlush();
    }
  }
  // The entries: their count, the size of one record and the records.
  void operator()(const Database::Entries& entries);
  // The same, copied whole from records (the table begins with their strings).
  void operator()(const CachedEntries& entries);
  void Raw(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const std::size_t take = std::min<std::size_t>(n, kFlushBytes);
      out.append(reinterpret_cast<const char*>(p), take);
      p += take;
      n -= take;
      MaybeFlush();
    }
  }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 20;
  void MaybeFlush() {
    if (sink_ && out.size() >= kFlushBytes) Flush();
  }

  StringTable& strings_;
  AtomicFile* sink_;
  Checksum* sum_;
  std::uint64_t written_ = 0;
  std::uint64_t chip_next_ = 0;
};

// The bytes of one record of a `Record` (an entry, a chip): every record has the same.
template <class Record>
std::size_t BytesOfRecord() {
  static const std::size_t bytes = [] {
    StringTable strings;
    Writer w(strings);
    w(Record{});
    return w.out.size();
  }();
  return bytes;
}
std::size_t RecordBytes() { return BytesOfRecord<DbEntry>(); }
std::size_t ChipRecordBytes() { return BytesOfRecord<DbChip>(); }

void Writer::operator()(const CachedEntries& entries) {
  Put(out, static_cast<std::uint64_t>(entries.count));
  Put(out, static_cast<std::uint64_t>(entries.record_bytes));
  Raw(entries.records, entries.count * entries.record_bytes);
  Put(out, static_cast<std::uint64_t>(entries.chip_count));
  Put(out, static_cast<std::uint64_t>(entries.chip_bytes));
  Raw(entries.chips, entries.chip_count * entries.chip_bytes);
}

void Writer::operator()(const Database::Entries& entries) {
  Put(out, static_cast<std::uint64_t>(entries.size()));
  Put(out, static_cast<std::uint64_t>(RecordBytes()));
  chip_next_ = 0;
  for (const DbEntry& e : entries) {
    (*this)(e);
    MaybeFlush();
  }
  Put(out, chip_next_);
  Put(out, static_cast<std::uint64_t>(ChipRecordBytes()));
  for (const DbEntry& e : entries) {
    for (const DbChip& c : e.chips) (*this)(c);
    MaybeFlush();
  }
}

// Reads what Writer wrote; any count, place or value out of range makes `ok` false.
class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end, std::string_view strings,
         std::shared_ptr<const DumpView> file = nullptr, const CachedEntries* entries = nullptr)
      : p_(p), end_(end), strings_(strings), file_(std::move(file)), entries_(entries) {}
  bool ok = true;

  void operator()(std::string& s) {
    std::uint32_t at = 0, size = 0;
    Take(at);
    Take(size);
    if (at > strings_.size() || size > strings_.size() - at)
      ok = false;
    else if (ok)
      s.assign(strings_.data() + at, size);
  }
  void operator()(bool& b) {
    std::uint8_t v = 0;
    Take(v);
    if (v > 1) ok = false;
    b = v == 1;
  }
  template <class T>
    requires std::is_enum_v<T>
  void operator()(T& v) {
    std::int32_t raw = 0;
    Take(raw);
    v = static_cast<T>(raw);
    if (!Known(v)) {
      ok = false;
      v = T{};
    }
  }
  template <class T>
    requires std::is_integral_v<T>
  void operator()(T& v) {
    Take(v);
  }
  void operator()(Sha1& s) {
    if (static_cast<std::size_t>(end_ - p_) < s.size()) {
      ok = false;
      return;
    }
    std::memcpy(s.data(), p_, s.size());
    p_ += s.size();
  }
  template <class A, class B>
  void operator()(std::pair<A, B>& p) {
    (*this)(p.first);
    (*this)(p.second);
  }
  template <class... T>
  void operator()(std::tuple<T...>& t) {
    std::apply([this](T&... item) { ((*this)(item), ...); }, t);
  }
  template <class T>
    requires requires(T& t) { t.total; }
  void operator()(T& layout) {
    auto& [total, sizes] = layout;
    (*this)(total);
    (*this)(sizes);
  }
  void operator()(IgnoredEntry& e);
  void operator()(DbEntry& e);
  void operator()(DbChip& c);
  void operator()(DbPartHash& h);
  void operator()(DbCutEntry& c);
  void operator()(CutPlan& p);
  void operator()(std::shared_ptr<const ChipIndex>& chips);
  // An entry's chips, decoded from the chip records (CachedEntryAt).
  void operator()(std::vector<DbChip>& chips);
  template <class T>
  void operator()(std::vector<T>& v) {
    std::uint64_t count = 0;
    Take(count);
    // Every record takes at least a byte: a count beyond the bytes left is damage, and
    // nothing that large is allocated.
    if (!ok || count > static_cast<std::uint64_t>(end_ - p_)) {
      ok = false;
      return;
    }
    v.reserve(static_cast<std::size_t>(count));
    v.resize(static_cast<std::size_t>(count));
    for (T& item : v) {
      (*this)(item);
      if (!ok) return;
    }
  }
  // The records are checked here and decoded when first asked for (CachedEntryAt).
  void operator()(std::vector<DbEntry>& parsed, std::shared_ptr<const CachedEntries>& cached);
  bool AtEnd() const { return p_ == end_; }

 private:
  template <class T>
  void Take(T& v) {
    if (!ok || static_cast<std::size_t>(end_ - p_) < sizeof v) {
      ok = false;
      return;
    }
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::string_view strings_;
  std::shared_ptr<const DumpView> file_;
  const CachedEntries* entries_;
};

// Every field of an entry, in the order stored: the one place an entry is written and
// read. A field added to DbEntry or DbCartridge must be added here too, and kVersion
// raised; the structured bindings stop the build until it is.
template <class Io, class Entry>
void EntryFields(Io& io, Entry& e) {
  auto& [title, board, system, status, dump, has_sha1, has_crc, sha1, crc, has_size, size, cart, slot, year,
         publisher, chips, rom_name, game] = e;
  io(title);
  io(board);
  io(system);
  io(status);
  io(dump);
  io(has_sha1);
  io(has_crc);
  io(sha1);
  io(crc);
  io(has_size);
  io(size);
  io(slot);
  io(year);
  io(publisher);
  io(chips);
  io(rom_name);
  io(game);
  auto& [known, mapper, submapper, prg_bytes, chr_bytes, chr_ram_bytes, gives_prg_ram, prg_ram_bytes,
         prg_nvram_bytes, battery, mirroring, four_screen, timing, console_type, nes2, trainer,
         chr_nvram_bytes, misc_roms, extended_console, vs_ppu, vs_hardware, expansion] = cart;
  io(known);
  io(mapper);
  io(submapper);
  io(prg_bytes);
  io(chr_bytes);
  io(chr_ram_bytes);
  io(gives_prg_ram);
  io(prg_ram_bytes);
  io(prg_nvram_bytes);
  io(battery);
  io(mirroring);
  io(four_screen);
  io(timing);
  io(console_type);
  io(nes2);
  io(trainer);
  io(chr_nvram_bytes);
  io(misc_roms);
  io(extended_console);
  io(vs_ppu);
  io(vs_hardware);
  io(expansion);
}

template <class Io, class Chip>
void ChipFields(Io& io, Chip& c) {
  auto& [area, name, offset, size, has_sha1, has_crc, sha1, crc, bad] = c;
  io(area);
  io(name);
  io(offset);
  io(size);
  io(has_sha1);
  io(has_crc);
  io(sha1);
  io(crc);
  io(bad);
}

template <class Io, class Part>
void PartFields(Io& io, Part& h) {
  auto& [has_sha1, has_crc, sha1, crc, size] = h;
  io(has_sha1);
  io(has_crc);
  io(sha1);
  io(crc);
  io(size);
}

template <class Io, class Cut>
void CutFields(Io& io, Cut& c) {
  auto& [entry, prg, chr] = c;
  io(entry);
  io(prg);
  io(chr);
}

template <class Io, class Plan>
void PlanFields(Io& io, Plan& p) {
  auto& [prg_chr] = p;
  io(prg_chr);
}

template <class Io, class Ignored>
void IgnoredFields(Io& io, Ignored& e) {
  auto& [line, reason] = e;
  io(line);
  io(reason);
}

void Writer::operator()(const DbEntry& e) { EntryFields(*this, e); }
void Writer::operator()(const IgnoredEntry& e) { IgnoredFields(*this, e); }
void Writer::operator()(const DbChip& c) { ChipFields(*this, c); }
void Writer::operator()(const DbPartHash& h) { PartFields(*this, h); }
void Writer::operator()(const DbCutEntry& c) { CutFields(*this, c); }
void Writer::operator()(const CutPlan& p) { PlanFields(*this, p); }

void Reader::operator()(std::vector<DbEntry>& parsed, std::shared_ptr<const CachedEntries>& cached) {
  parsed.clear();
  std::uint64_t count = 0, record_bytes = 0;
  Take(count);
  Take(record_bytes);
  if (!ok || !file_ || record_bytes != RecordBytes() ||
      count > static_cast<std::uint64_t>(end_ - p_) / record_bytes) {
    ok = false;
    return;
  }
  // The records are in bounds and summed; each is checked field by field as it is
  // decoded (CachedEntryAt), so a load touches none of them.
  const std::uint8_t* const records = p_;
  const std::uint8_t* const records_end = p_ + count * record_bytes;
  auto entries = std::make_shared<CachedEntries>();
  entries->file = file_;
  entries->records = records;
  entries->count = static_cast<std::size_t>(count);
  entries->record_bytes = static_cast<std::size_t>(record_bytes);
  p_ = records_end;
  // The chip records, as many as the entries' counts add up to (checked as each entry is
  // decoded).
  std::uint64_t chip_count = 0, chip_bytes = 0;
  Take(chip_count);
  Take(chip_bytes);
  if (!ok || chip_bytes != ChipRecordBytes() || chip_count > static_cast<std::uint64_t>(end_ - p_) / chip_bytes) {
    ok = false;
    return;
  }
  entries->chips = p_;
  entries->chip_count = static_cast<std::size_t>(chip_count);
  entries->chip_bytes = static_cast<std::size_t>(chip_bytes);
  p_ += chip_count * chip_bytes;
  entries->strings = strings_;
  entries->decoded = std::make_unique<std::atomic<const DbEntry*>[]>(entries->count);
  cached = std::move(entries);
}
void Reader::operator()(DbEntry& e) { EntryFields(*this, e); }
void Reader::operator()(IgnoredEntry& e) { IgnoredFields(*this, e); }
void Reader::operator()(DbChip& c) { ChipFields(*this, c); }
void Reader::operator()(DbPartHash& h) { PartFields(*this, h); }
void Reader::operator()(DbCutEntry& c) { CutFields(*this, c); }
void Reader::operator()(CutPlan& p) { PlanFields(*this, p); }
void Reader::operator()(std::vector<DbChip>& chips) {
  chips.clear();
  std::uint64_t first = 0, count = 0;
  Take(first);
  Take(count);
  if (!ok || !entries_ || first > entries_->chip_count || count > entries_->chip_count - first) {
    ok = false;
    return;
  }
  chips.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const std::uint8_t* record = entries_->chips + (static_cast<std::size_t>(first) + i) * entries_->chip_bytes;
    Reader one(record, record + entries_->chip_bytes, strings_);
    one(chips[i]);
    if (!one.ok) {
      ok = false;
      chips.clear();
      return;
    }
  }
}

// What the cache file was made from.
template <class Io, class Stamp, class Text>
void KeyFields(Io& io, Stamp& stamp, Text& path) {
  io(stamp.device);
  io(stamp.inode);
  io(stamp.size);
  io(stamp.modified_ns);
  io(stamp.changed_ns);
  io(path);
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return h;
}

}  // namespace

// The fields of a Database that are stored, and the checks a read index must pass.
struct IndexCacheAccess {
  // A member added to Database must be listed here too (or named as not stored), and
  // kVersion raised; the structured binding stops the build until it is.
  template <class Io, class Db>
  static void Fields(Io& io, Db& db) {
    auto& [path, format, parsed_entries, cached_entries, ignored, by_sha1, by_crc_only, distinct, needs_sha1,
           needs_crc, chips, nodump_chips, cuts, cut_plan, cuts_over_limit] = db;
    static_cast<void>(path);  // not stored: the path it is loaded from
    io(format);
    if constexpr (std::is_const_v<Db>) {
      static_cast<void>(parsed_entries);
      if (cached_entries)
        io(*cached_entries);
      else
        io(db.entries());
    } else {
      io(parsed_entries, cached_entries);
    }
    io(ignored);
    io(by_sha1);
    io(by_crc_only);
    io(distinct);
    io(needs_sha1);
    io(needs_crc);
    // Stored, not made again: the chip index from the entries would decode every one of
    // them, and the cuts are not in the entries at all.
    io(chips);
    io(nodump_chips);
    io(cuts);
    io(cut_plan);
    io(cuts_over_limit);
  }

  // A ChipIndex member added must be listed here too, and kVersion raised.
  template <class Io, class Index>
  static void ChipIndexFields(Io& io, Index& index) {
    auto& [by_sha1, by_crc_only, by_crc, first_sha1, first_crc, prg_layouts, chr_layouts, splits, distinct] =
        index;
    io(by_sha1);
    io(by_crc_only);
    io(by_crc);
    io(first_sha1);
    io(first_crc);
    io(prg_layouts);
    io(chr_layouts);
    io(splits);
    io(distinct);
  }
  static std::shared_ptr<ChipIndex> NewChipIndex() { return std::shared_ptr<ChipIndex>(new ChipIndex()); }
  // Each entry a chip index names is one of the database's.
  static bool ChipIndexConsistent(const ChipIndex& index, std::size_t n) {
    for (const auto& t : index.by_sha1_)
      if (std::get<1>(t) >= n) return false;
    for (const auto& t : index.by_crc_only_)
      if (std::get<1>(t) >= n) return false;
    for (const auto& t : index.by_crc_)
      if (std::get<1>(t) >= n) return false;
    for (const auto& pair : index.first_sha1_)
      if (pair.second >= n) return false;
    for (const auto& pair : index.first_crc_)
      if (pair.second >= n) return false;
    return true;
  }

  // Each index names an entry; the counts agree. (That it is the entry's own key, the
  // checksum vouches for: the records are not decoded here.)
  static bool Consistent(const Database& db) {
    const std::size_t n = db.EntryCount();
    for (const auto& pair : db.by_sha1_)
      if (pair.second >= n) return false;
    for (const auto& pair : db.by_crc_only_)
      if (pair.second >= n) return false;
    for (const DbCutEntry& cut : db.cuts_)
      if (cut.entry >= n) return false;
    if (db.chips_ && !ChipIndexConsistent(*db.chips_, n)) return false;
    return (db.chips_ || db.distinct_ <= db.by_sha1_.size() + db.by_crc_only_.size()) &&
           db.needs_sha1_ == !db.by_sha1_.empty() && db.needs_crc_ == !db.by_crc_only_.empty();
  }

  // The cache file of `db`, written to `out` as it is made: no copy of the body is kept.
  static void Write(const Database& db, const FileStamp& stamp, const std::string& key_path,
                    AtomicFile& out) {
    std::string header(kMagic, sizeof kMagic);
    Put(header, kVersion);
    Put(header, kByteOrder);
    out.Write(header);
    StringTable strings(db.cached_entries_ ? db.cached_entries_->strings : std::string_view());
    Checksum sum;
    Writer fields(strings, &out, &sum);
    KeyFields(fields, stamp, key_path);
    Fields(fields, db);
    fields.out += strings.text();
    Put(fields.out, static_cast<std::uint64_t>(strings.text().size()));
    const std::uint64_t body_size = fields.written();
    fields.Flush();
    std::string trailer;
    Put(trailer, body_size);
    Put(trailer, sum.Final());
    out.Write(trailer);
  }

  // The index of `bytes`, when they are a whole, sound cache file made from `stamp` of
  // `key_path`.
  static std::optional<Database> Decode(const std::shared_ptr<const DumpView>& file,
                                        const FileStamp& stamp, const std::string& key_path,
                                        const fs::path& path) {
    const std::uint8_t* bytes = file->data();
    const auto size = static_cast<std::size_t>(file->size());
    if (!bytes || size < kHeaderBytes + kTrailerBytes || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
      return std::nullopt;
    std::uint32_t version = 0, order = 0;
    std::uint64_t body_size = 0, sum = 0;
    std::memcpy(&version, bytes + 8, 4);
    std::memcpy(&order, bytes + 12, 4);
    std::memcpy(&body_size, bytes + size - kTrailerBytes, 8);
    std::memcpy(&sum, bytes + size - 8, 8);
    if (version != kVersion || order != kByteOrder || body_size != size - kHeaderBytes - kTrailerBytes)
      return std::nullopt;
    const std::uint8_t* body = bytes + kHeaderBytes;
    const std::uint8_t* end = body + body_size;
    Checksum check;
    check.Update(body, static_cast<std::size_t>(body_size));
    if (check.Final() != sum) return std::nullopt;

    // The string table lies at the end, its size after it.
    std::uint64_t table_size = 0;
    if (body_size < 8) return std::nullopt;
    std::memcpy(&table_size, end - 8, 8);
    if (table_size > body_size - 8) return std::nullopt;
    const std::uint8_t* table = end - 8 - table_size;
    const std::string_view strings(reinterpret_cast<const char*>(table), static_cast<std::size_t>(table_size));
    Reader fields(body, table, strings, file);
    FileStamp made{};
    made.exists = true;
    std::string made_path;
    KeyFields(fields, made, made_path);
    if (!fields.ok || made != stamp || made_path != key_path) return std::nullopt;

    Database db;
    db.path_ = path;
    Fields(fields, db);
    if (!fields.ok || !fields.AtEnd() || !Consistent(db)) return std::nullopt;
    return db;
  }

  static Database Parse(const fs::path& path, std::string& text) {
    return Database::ParseInPlace(path, text);
  }
};

namespace {

void Writer::operator()(const std::shared_ptr<const ChipIndex>& chips) {
  (*this)(static_cast<bool>(chips));
  if (chips) IndexCacheAccess::ChipIndexFields(*this, *chips);
}

void Reader::operator()(std::shared_ptr<const ChipIndex>& chips) {
  bool present = false;
  (*this)(present);
  chips.reset();
  if (!present || !ok) return;
  std::shared_ptr<ChipIndex> index = IndexCacheAccess::NewChipIndex();
  IndexCacheAccess::ChipIndexFields(*this, *index);
  if (ok) chips = std::move(index);
}

}  // namespace

struct EntryRecords::State {
  StringTable strings;
  Writer records{strings};
  Writer chips{strings};
  std::size_t count = 0;
};

EntryRecords::EntryRecords(std::size_t expected) : state_(std::make_unique<State>()) {
  state_->strings.KeepRecentOnly();
  state_->records.out.reserve(expected * RecordBytes());
}

EntryRecords::~EntryRecords() = default;

std::size_t EntryRecords::size() const noexcept { return state_->count; }

void EntryRecords::Add(const DbEntry& e) {
  state_->records(e);
  for (const DbChip& c : e.chips) state_->chips(c);
  ++state_->count;
}

std::shared_ptr<const CachedEntries> EntryRecords::Finish() {
  auto entries = std::make_shared<CachedEntries>();
  entries->own_records = std::move(state_->records.out);
  entries->own_chips = std::move(state_->chips.out);
  entries->own_strings = state_->strings.Take();
  entries->records = reinterpret_cast<const std::uint8_t*>(entries->own_records.data());
  entries->count = state_->count;
  entries->record_bytes = RecordBytes();
  entries->chips = reinterpret_cast<const std::uint8_t*>(entries->own_chips.data());
  entries->chip_bytes = ChipRecordBytes();
  entries->chip_count = entries->own_chips.size() / entries->chip_bytes;
  entries->strings = entries->own_strings;
  entries->decoded = std::make_unique<std::atomic<const DbEntry*>[]>(entries->count);
  state_ = std::make_unique<State>();
  return entries;
}

const DbEntry& CachedEntryAt(const CachedEntries& entries, std::size_t i) {
  std::atomic<const DbEntry*>& slot = entries.decoded[i];
  if (const DbEntry* e = slot.load(std::memory_order_acquire)) return *e;
  auto e = std::make_unique<DbEntry>();
  // Summed when the cache was loaded; each field is checked all the same (a file cut
  // since reads as zeros): a string out of the table stays empty, an unknown enum value
  // is the default.
  const std::uint8_t* record = entries.records + i * entries.record_bytes;
  Reader reader(record, record + entries.record_bytes, entries.strings, nullptr, &entries);
  reader(*e);
  const DbEntry* expected = nullptr;
  if (slot.compare_exchange_strong(expected, e.get(), std::memory_order_acq_rel)) return *e.release();
  return *expected;  // another thread decoded it first
}

std::size_t CachedEntryCount(const CachedEntries& entries) { return entries.count; }

fs::path DbCacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "kestrel";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "kestrel";
  return {};
}

IndexCache DefaultIndexCache() { return {DbCacheFolder(), kMinCachedBytes}; }

fs::path IndexCacheFile(const fs::path& folder, const fs::path& path) {
  const std::uint64_t h = Fnv1a(path.string());
  return folder / ("db-" + LowerHex(static_cast<std::uint32_t>(h >> 32)) +
                   LowerHex(static_cast<std::uint32_t>(h)) + ".idx");
}

Database LoadWithIndexCache(const fs::path& path, const IndexCache& cache, CacheUse* use) {
  CacheUse local = CacheUse::Off;
  CacheUse& used = use ? *use : local;
  used = CacheUse::Off;
  const InFile in(path);
  const std::uint64_t size = in.Size();
  if (size > kMaxDatabaseBytes)
    throw IoError(path, "larger than 64 MB: not read as a ROM database",
                  "the file has " + std::to_string(size) + " bytes");
  const FileStamp stamp = StampOf(in);
  fs::path cache_file;
  std::string key_path;
  if (!cache.folder.empty() && size >= cache.min_bytes && stamp.exists) {
    std::error_code ec;
    key_path = fs::absolute(path, ec).lexically_normal().string();
    if (!ec) cache_file = IndexCacheFile(cache.folder, key_path);
  }
  if (!cache_file.empty()) {
    used = CacheUse::Written;
    std::error_code ec;
    if (fs::symlink_status(cache_file, ec).type() != fs::file_type::not_found) {
      used = CacheUse::Rebuilt;
      try {
        // Mapped, not read: the pages are the page cache's own, nothing is allocated or
        // copied for them. A file cut meanwhile reads as zeros past the cut.
        const auto cached = std::make_shared<const DumpView>(cache_file);
        if (cached->size() <= kMaxCacheBytes) {
          std::optional<Database> hit = IndexCacheAccess::Decode(cached, stamp, key_path, path);
          if (hit && !cached->Cut()) {
            used = CacheUse::Hit;
            return std::move(*hit);
          }
        }
      } catch (const std::exception&) {
        // Unreadable: made again below.
      }
    }
  }

  std::string text(static_cast<std::size_t>(size), '\0');
  in.ReadExact(text.data(), text.size());
  Database db = IndexCacheAccess::Parse(path, text);
  if (cache_file.empty()) return db;
  // Only an index of the file as it was throughout the read is kept.
  if (StampOf(in) != stamp) {
    used = CacheUse::NotWritten;
    return db;
  }
  try {
    std::error_code ec;
    fs::create_directories(cache.folder, ec);
    AtomicFile out(cache_file);
    IndexCacheAccess::Write(db, stamp, key_path, out);
    out.Commit();
  } catch (const std::exception&) {
    used = CacheUse::NotWritten;  // no failure: the next load parses again
  }
  return db;
}

}  // namespace kestrel::db
