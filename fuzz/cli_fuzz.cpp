// kestrel-cli's argument parsing: any argument list, run in a folder of small fixtures.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

int KestrelCliMain(int argc, char** argv);

namespace {

// Builds an iNES image: 16 header bytes, a 512-byte trainer if bit 2 of flags6 is set, then PRG
// and CHR. Rom(2, 1, 0) is 16 + 32768 + 8192 = 40976 bytes.
std::string Rom(int prg16, int chr8, std::uint8_t flags6) {
  std::string rom = std::string("NES\x1a", 4) + static_cast<char>(prg16) +
                    static_cast<char>(chr8) + static_cast<char>(flags6) + std::string(9, '\0');
  if (flags6 & 4) rom += std::string(512, 'T');
  rom += std::string(static_cast<std::size_t>(prg16) * 16384, 'P');
  rom += std::string(static_cast<std::size_t>(chr8) * 8192, 'C');
  return rom;
}

void MakeFixtures() {
  using kestrel::fuzz::Put;
  const auto& dir = kestrel::fuzz::Scratch();
  Put(dir / "Game.nes", Rom(2, 1, 0));
  Put(dir / "Other.nes", Rom(1, 0, 4));
  // This and the next two files are exactly the header, PRG and CHR of Game.nes, so arguments that
  // join or compare them have matching parts to work on.
  Put(dir / "Game.hdr.bin", Rom(2, 1, 0).substr(0, 16));
  Put(dir / "Game.prg.bin", std::string(32768, 'P'));
  Put(dir / "Game.chr.bin", std::string(8192, 'C'));
  Put(dir / "dump.bin", std::string(65536, 'P'));
  // The header still promises 40976 bytes, but only 100 are there.
  Put(dir / "Cut.nes", Rom(2, 1, 0).substr(0, 100));
  std::filesystem::create_directories(dir / "sub");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFixtures();
  if (chdir(kestrel::fuzz::Scratch().c_str()) != 0) std::abort();
  // "-" reads standard input to its end: an empty one, never the terminal's.
  const int empty = open("/dev/null", O_RDONLY);
  if (empty < 0 || dup2(empty, STDIN_FILENO) < 0) std::abort();
  close(empty);
  static std::ostringstream sink;
  std::cout.rdbuf(sink.rdbuf());
  std::cerr.rdbuf(sink.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are the input's lines; at most a dozen of them.
  std::vector<std::string> args = {"kestrel-cli"};
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 13; ++i) {
    if (data[i] == '\n') {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // The last line needs no line feed: "a\nb" gives two arguments, and an empty input gives one
  // empty argument.
  if (args.size() < 13) args.push_back(current);
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or change from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  KestrelCliMain(static_cast<int>(args.size()), argv.data());
  // This resets the streams' error flags, not their text; a flag left by one run would silence the
  // output of the next.
  std::cout.clear();
  std::cerr.clear();
  // Keep the fixtures as they were for the next input.
  static int runs = 0;
  if (++runs % 64 == 0) MakeFixtures();
  return 0;
}
