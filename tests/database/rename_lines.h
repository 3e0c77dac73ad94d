#pragma once
// A RenameSink that keeps what it is told as lines: "from -> to" for a rename,
// "file: message" for a problem, file names only.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/database/rename.h"

namespace kestrel::test {

class Renames : public db::RenameSink {
 public:
  std::vector<std::string> lines;
  void Renamed(const std::filesystem::path& from, const std::filesystem::path& to) override {
    lines.push_back(from.filename().string() + " -> " + to.filename().string());
  }
  void Problem(const std::filesystem::path& file, const std::string& message) override {
    lines.push_back(file.filename().string() + ": " + message);
  }
};

}  // namespace kestrel::test
