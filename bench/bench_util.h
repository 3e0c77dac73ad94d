#pragma once
// Timing helpers shared by the benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::bench {

template <typename F>
double MedianMs(int runs, F&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs a shell command for the baseline; its output is thrown away by the command itself.
inline void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::exit(1);
}

inline std::filesystem::path MakeScratch(const std::string& name) {
  auto path = std::filesystem::temp_directory_path() / ("kestrel-bench-" + name);
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// Pseudo-random bytes from `seed` (xorshift), the same on every run.
inline void Fill(std::uint8_t* bytes, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes + i, &x, std::min<std::size_t>(8, n - i));
  }
}

// ROM-like bytes in 1 KB pieces: 80 % padding (0xFF or 0x00), the rest code.
inline void FillRomPieces(std::uint8_t* bytes, std::size_t n, std::uint64_t seed) {
  constexpr std::size_t kPiece = 1024;
  std::mt19937_64 rng(seed);
  for (std::size_t at = 0; at < n; at += kPiece) {
    const std::size_t piece = std::min(kPiece, n - at);
    const unsigned roll = static_cast<unsigned>(rng() % 10);
    if (roll < 8)
      std::memset(bytes + at, roll < 4 ? 0xFF : 0x00, piece);
    else
      Fill(bytes + at, piece, rng());
  }
}

inline void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) std::exit(1);
}

}  // namespace kestrel::bench
