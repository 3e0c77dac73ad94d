#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

TEST(CopyFileKeepDate, CopiesInBlocksAndKeepsTheDate) {
  const struct {
    std::size_t size;
    std::size_t reads;
  } cases[] = {{100000, 3}, {49152, 2}, {0, 1}, {49151, 1}};
  test::TempDir dir;
  for (const auto& c : cases) {
    const auto src = dir / "src.nes";
    test::WriteBytes(src, Pattern(c.size));
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(src, old_time);

    InFile in(src);
    AtomicFile out(dir / "counted.nes");
    EXPECT_EQ(CopyBlocks(in, out), c.reads) << c.size;

    const auto dst = dir / "sub-dst.nes";
    CopyFileKeepDate(src, dst);
    EXPECT_EQ(test::ReadBytes(dst), Pattern(c.size));
    EXPECT_EQ(fs::last_write_time(dst), old_time);
  }
}

TEST(CopyFileKeepDate, RefusesToCopyIntoItselfAndLeavesNothingOnFailure) {
  test::TempDir dir;
  const auto src = dir / "a.nes";
  test::WriteBytes(src, Pattern(10));
  try {
    CopyFileKeepDate(src, src);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), "File cannot be copied into itself");
  }
  EXPECT_EQ(test::ReadBytes(src), Pattern(10));
  EXPECT_THROW(CopyFileKeepDate(dir / "missing.nes", dir / "b.nes"), IoError);
  EXPECT_THROW(CopyFileKeepDate(src, dir / "no-such-dir" / "b.nes"), IoError);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, ReplacesOnlyOnCommit) {
  test::TempDir dir;
  const auto target = dir / "out.bin";
  test::WriteText(target, "old");
  {
    AtomicFile out(target);
    out.Write(std::string("new, longer"));
    EXPECT_EQ(test::ReadBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  }  // abandoned: no trace
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  WriteFileAtomic(target, std::string("new"));
  EXPECT_EQ(test::ReadBytes(target), std::vector<std::uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, NewFileGetsTheUsualPermissions) {
  test::TempDir dir;
  const mode_t old_mask = umask(022);
  WriteFileAtomic(dir / "f.bin", std::string("x"));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat((dir / "f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(PatchFile, WritesInPlaceAndRefusesToGrowTheFile) {
  test::TempDir dir;
  const auto path = dir / "rom.nes";
  test::WriteBytes(path, Pattern(64));
  const std::vector<std::uint8_t> patch = {1, 2, 3, 4};
  PatchFile(path, 60, patch);
  auto expected = Pattern(64);
  std::copy(patch.begin(), patch.end(), expected.begin() + 60);
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_THROW(PatchFile(path, 61, patch), IoError);
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_THROW(PatchFile(dir / "missing.nes", 0, patch), IoError);
  EXPECT_FALSE(fs::exists(dir / "missing.nes"));
}

TEST(ReadRange, RefusesToReadPastTheEnd) {
  test::TempDir dir;
  test::WriteBytes(dir / "f.bin", Pattern(100));
  EXPECT_EQ(ReadRange(dir / "f.bin", 90, 10).size(), 10u);
  try {
    ReadRange(dir / "f.bin", 91, 10);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
}

}  // namespace
}  // namespace kestrel
