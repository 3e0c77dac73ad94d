#include "platform/read_only_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;

TEST(ReadOnlyFile, ReadsExactlyWhatIsAskedAtItsOffset) {
  test::TempDir dir;
  std::vector<std::uint8_t> bytes(70000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  test::WriteBytes(dir / "a.nes", bytes);
  const fs::path path = dir / "a.nes";
  const CheckedDevice folder(dir.path());
  const ReadOnlyFile file(path, folder);
  EXPECT_EQ(file.size(), bytes.size());
  std::vector<std::uint8_t> got(5000);
  file.ReadAt(65000, got.data(), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 65000));
  try {
    file.ReadAt(66000, got.data(), got.size());
    FAIL() << "read past the end";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
    EXPECT_EQ(e.path(), path);
  }
  EXPECT_EQ(RegularFileSize(path), bytes.size());
}

// What is no regular file is refused at the open, as InFile refuses it, a FIFO without
// waiting for a writer, a file of /proc also when the folder's device was looked at.
TEST(ReadOnlyFile, RefusesWhatIsNoRegularFile) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.nes").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.nes");
  fs::create_symlink(dir / "none", dir / "dangling.nes");
  const CheckedDevice folder(dir.path());
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {{dir / "fifo.nes", kNotRegularFile},
               {dir / "folder.nes", kIsDirectory},
               {dir / "missing.nes", kFileNotFound},
               {dir / "dangling.nes", kFileNotFound},
               {"/proc/self/status", kNotRegularFile},
               {"/sys/kernel/mm/transparent_hugepage/enabled", kNotRegularFile}};
  for (const auto& c : cases) {
    if (!fs::exists(c.path) && c.path.string().rfind("/sys", 0) == 0) continue;
    for (const CheckedDevice& checked : {CheckedDevice(), folder}) {
      try {
        const ReadOnlyFile file(c.path, checked);
        ADD_FAILURE() << "opened " << c.path;
      } catch (const IoError& e) {
        EXPECT_EQ(e.reason(), c.reason) << c.path;
      }
    }
    if (c.path.string().rfind(dir.path().string(), 0) == 0) {
      EXPECT_EQ(RegularFileSize(c.path), std::nullopt) << c.path;
    }
  }
  // /proc is no real file system: nothing on it counts as looked at.
  EXPECT_THROW(ReadOnlyFile("/proc/self/status", CheckedDevice("/proc/self")), IoError);
}

}  // namespace
}  // namespace kestrel
