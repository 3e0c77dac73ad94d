#pragma once
// Timing helpers shared by the benchmarks.

#include <algorithm>
#include <chrono>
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

}  // namespace kestrel::bench
