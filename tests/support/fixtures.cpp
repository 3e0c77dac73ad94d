/*
 * Builds ROM images and temporary folders for tests, and checks results by means of its own.
 * MakeRom lays out the bytes that WriteRom saves, while ReadBytes feeds both Snapshot and the file
 * form of ImageLine. File helpers throw when a fixture cannot be written or read, whereas ReadCsv
 * reports malformed text as test failures and carries on. WaitUntil and Gate let a test keep step
 * with other processes and threads.
 */
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <map>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace kestrel::test {
namespace fs = std::filesystem;

Header MakeHeader(std::uint8_t prg16, std::uint8_t chr8, std::uint8_t flags6, std::uint8_t flags7) {
  return Header{'N', 'E', 'S', 0x1A, prg16, chr8, flags6, flags7, 0, 0, 0, 0, 0, 0, 0, 0};
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
  // holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "kestrel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away rights on the folder, which would block the removal, so the owner's
  // are added back first. This reaches the top folder only. The error code keeps the destructor
  // from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this one check covers opening and
  // writing.
  if (!out) throw std::runtime_error("cannot write fixture " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& bytes, std::size_t times) {
  std::vector<std::uint8_t> out(bytes.size() * times);
  // Copy i starts at i times the size: three bytes taken twice go to offsets 0 and 3.
  for (std::size_t i = 0; i < times; ++i)
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(i * bytes.size()));
  return out;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  // Opened at the end so that tellg gives the size. A short read sets the fail state below, so
  // partial content is never returned.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

std::vector<std::uint8_t> MakeRom(const Header& header, std::uint8_t prg_seed,
                                  std::uint8_t chr_seed) {
  std::vector<std::uint8_t> rom(header.begin(), header.end());
  // Bit 2 of byte 6 announces the trainer, which lies between the header and the PRG banks.
  if (header[6] & 0x04) rom.insert(rom.end(), 512, 0x54);
  // MakeHeader(2, 1) with the default seeds gives 16 + 2 * 16384 + 8192 = 40976 bytes: PRG banks
  // of 0x10 and 0x11, then one CHR bank of 0x80. Fill values wrap at 256, so CHR bank 128 would
  // hold 0.
  for (int i = 0; i < header[4]; ++i)
    rom.insert(rom.end(), 16384, static_cast<std::uint8_t>(prg_seed + i));
  for (int i = 0; i < header[5]; ++i)
    rom.insert(rom.end(), 8192, static_cast<std::uint8_t>(chr_seed + i));
  return rom;
}

fs::path WriteRom(const fs::path& path, const Header& header, std::uint8_t prg_seed,
                  std::uint8_t chr_seed) {
  WriteBytes(path, MakeRom(header, prg_seed, chr_seed));
  return path;
}

namespace {

// Copies made by ProgramFor, removed when the test program ends.
struct ProgramCopies {
  std::map<std::string, std::filesystem::path> copies;
  ~ProgramCopies() {
    std::error_code ec;
    // Each copy sits in a folder made just for it, so the parent folder goes too.
    for (const auto& [program, copy] : copies) std::filesystem::remove_all(copy.parent_path(), ec);
  }
};

}  // namespace

std::string ProgramFor(const std::string& program, int uid) {
  // Only root can switch to another user, so in other cases, or with a negative uid, the original
  // path serves.
  if (uid < 0 || geteuid() != 0) return program;
  static ProgramCopies made;
  // The uid is not part of the key, since a copy is readable and executable by every user.
  if (auto it = made.copies.find(program); it != made.copies.end()) return it->second.string();
  std::string folder = (std::filesystem::temp_directory_path() / "kestrel-run-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return program;
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(folder) / fs::path(program).filename();
  std::error_code ec;
  fs::copy_file(program, copy, ec);
  if (ec) return program;
  // mkdtemp creates the folder for its owner alone; 0755 lets the other user enter it and run the
  // copy.
  fs::permissions(folder, fs::perms(0755), ec);
  fs::permissions(copy, fs::perms(0755), ec);
  made.copies.emplace(program, copy);
  return copy.string();
}

std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  // is_regular_file looks through a link to its target, hence the separate link test.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink())
      files[std::filesystem::relative(e.path(), dir).string()] = ReadBytes(e.path());
  return files;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so even a zero limit gives it one chance, and one
  // that already holds costs no sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The poll's pace, not a wait for anything.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void Gate::Hold() {
  std::unique_lock lock(mutex_);
  held_ = true;
  // The wait releases the mutex, so once held() returns true the worker has reached this point. If
  // Open came first, the predicate lets Hold return at once. Neither flag is reset, so a gate
  // serves for one meeting.
  opened_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
}

bool Gate::held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

void Gate::Open() {
  {
    const std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

// With ';' as separator, "a""b";c and CR LF give one row of two fields, a"b and c. An empty text
// gives no rows and passes.
CsvRows ReadCsv(const std::string& text, char separator) {
  CsvRows rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, was_quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty() && !was_quoted) {
      quoted = was_quoted = true;
    } else if (c == separator) {
      row.push_back(field);
      field.clear();
      was_quoted = false;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      was_quoted = false;
      ++i;
    } else {
      EXPECT_FALSE(was_quoted) << "text after a closing quote at " << i;
      EXPECT_NE(c, '\n') << "a bare line feed at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "an open quote at the end";
  // Rows are stored only at CR LF, so anything left over here belongs to an unfinished row.
  EXPECT_TRUE(field.empty() && row.empty()) << "no CR LF after the last row";
  return rows;
}

std::uint32_t BitwiseCrc32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch. Empty input yields 0.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t ByteSum32(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint32_t>(sum & 0xFFFFFFFFu);
}

std::string ImageLine(const std::string& shown, const std::vector<std::uint8_t>& data) {
  // The two sums take 20 characters and the terminator, well within the buffer.
  char sums[32];
  std::snprintf(sums, sizeof sums, "  %08X  %08X", BitwiseCrc32(data), ByteSum32(data));
  return shown + "  " + std::to_string(data.size()) + sums;
}

std::string ImageLine(const std::string& shown, const std::filesystem::path& file) {
  return ImageLine(shown, ReadBytes(file));
}

}  // namespace kestrel::test
