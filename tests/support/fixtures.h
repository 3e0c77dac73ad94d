#pragma once
// ROM fixtures built in code, in a fresh temporary folder per test.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrel::test {

using Header = std::array<std::uint8_t, 16>;

// "NES" 0x1A, then the given bytes 4..15.
Header MakeHeader(std::uint8_t prg16, std::uint8_t chr8, std::uint8_t flags6 = 0,
                  std::uint8_t flags7 = 0);

// A temporary folder removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
// `bytes` `times` over, as a chip larger than its data reads back. Sized once and filled:
// GCC 12 takes a vector's insert of its own size for an overflow.
std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& bytes, std::size_t times);
// CRC-32 (reflected, 0xEDB88320) and the byte sum modulo 2^32 of `bytes`, worked out bit
// by bit here, apart from the code under test.
std::uint32_t BitwiseCrc32(const std::vector<std::uint8_t>& bytes);
std::uint32_t ByteSum32(const std::vector<std::uint8_t>& bytes);
// The line a writer prints for an image: `shown`, then the size, CRC32 and SUM32 of
// `data` (the file's bytes when not given), two spaces apart, hex upper-case.
std::string ImageLine(const std::string& shown, const std::vector<std::uint8_t>& data);
std::string ImageLine(const std::string& shown, const std::filesystem::path& file);
// Every regular file under `dir` (links not followed) with its bytes, by relative path:
// what a test compares to see that a refused command wrote nothing.
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::filesystem::path& dir);

// A ROM file: header, optional 512-byte trainer, PRG then CHR banks. Bank i of PRG is
// filled with `prg_seed + i`, of CHR with `chr_seed + i`, so pieces are recognisable.
std::vector<std::uint8_t> MakeRom(const Header& header, std::uint8_t prg_seed = 0x10,
                                  std::uint8_t chr_seed = 0x80);
std::filesystem::path WriteRom(const std::filesystem::path& path, const Header& header,
                               std::uint8_t prg_seed = 0x10, std::uint8_t chr_seed = 0x80);

// The path to run `program` by as user `uid` (tests running as root drop to another user
// to meet permissions): the program itself, or where root's checkout is out of that user's
// reach (under /root, say), a copy in a folder anyone may enter, made once per process.
std::string ProgramFor(const std::string& program, int uid);

// Polls `condition` until it holds or `limit` has passed; true when it held. For states
// nothing tells a test of: a child process's, the kernel's.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// Where a worker thread waits for the test: the worker calls Hold, the test waits for
// held(), does what has to happen while the worker is there, then Opens. Shared by
// both (std::shared_ptr), so a worker that outlives a failed test still finds it; a
// Hold gives up after a minute, so a failed test cannot hang.
class Gate {
 public:
  void Hold();
  bool held() const;
  void Open();

 private:
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
  bool open_ = false;
};

using CsvRows = std::vector<std::vector<std::string>>;
// RFC 4180: fields split at `separator`, records at CR LF, a quoted field holding
// anything with its quotes doubled. Fails the test at a malformed text.
CsvRows ReadCsv(const std::string& text, char separator);

}  // namespace kestrel::test
