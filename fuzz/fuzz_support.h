#pragma once
// What the fuzz targets share: a private scratch folder and whole-file writes.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <filesystem>
#include <string>

namespace kestrel::fuzz {

// A folder of this process's own under the temporary folder, made once.
inline const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Scratch(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline void Put(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline void Put(const std::filesystem::path& path, const std::string& bytes) {
  Put(path, bytes.data(), bytes.size());
}

}  // namespace kestrel::fuzz
