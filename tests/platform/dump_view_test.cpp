#include "platform/dump_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(1 + i % 251);
  return v;
}

// Runs `body` in a child process; true when the child got to its end and exited 0.
// Its stderr is dropped (the sanitizer's report of a fault it was meant to die of).
bool EndsNormally(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file cut under the view: every thread reads its bytes up to the cut and zeros
// after it, none of them is stopped, and the view knows.
TEST(DumpView, ReadsPastACutEndGiveZerosOnEveryThreadAndMarkTheView) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(1 << 20);
  test::WriteBytes(dir / "dump.bin", bytes);
  const DumpView view(dir / "dump.bin");
  ASSERT_EQ(view.size(), bytes.size());
  EXPECT_FALSE(view.Cut());
  EXPECT_FALSE(view.Changed());
  const std::size_t cut = 100 * 1024 + 5;
  fs::resize_file(dir / "dump.bin", cut);
  std::vector<std::size_t> wrong(8, 0);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < wrong.size(); ++t)
    readers.emplace_back([&, t] {
      // Each thread from another place, backwards, so they meet the cut apart.
      for (std::size_t k = 0; k < bytes.size(); ++k) {
        const std::size_t i = (bytes.size() - 1 - k + t * 131072) % bytes.size();
        const std::uint8_t want = i < cut ? bytes[i] : 0;
        wrong[t] += view.data()[i] != want;
      }
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, std::vector<std::size_t>(8, 0));
  EXPECT_TRUE(view.Cut());
  EXPECT_TRUE(view.Changed());
  // A view of the file as it is now is whole again.
  const DumpView again(dir / "dump.bin");
  EXPECT_EQ(again.size(), cut);
  EXPECT_FALSE(again.Changed());
}

// Only reads of a view are taken over: a SIGBUS elsewhere still ends the process.
TEST(DumpView, ASigbusThatIsNoReadOfAViewStillEndsTheProcess) {
  test::TempDir dir;
  test::WriteBytes(dir / "dump.bin", Pattern(64 * 1024));
  test::WriteBytes(dir / "other.bin", Pattern(64 * 1024));
  EXPECT_FALSE(EndsNormally([&] {
    const DumpView view(dir / "dump.bin");
    raise(SIGBUS);
  }));
  EXPECT_FALSE(EndsNormally([&] {
    const DumpView view(dir / "dump.bin");
    const int fd = open((dir / "other.bin").c_str(), O_RDONLY);
    auto* other =
        static_cast<volatile std::uint8_t*>(mmap(nullptr, 64 * 1024, PROT_READ, MAP_SHARED, fd, 0));
    if (ftruncate(open((dir / "other.bin").c_str(), O_WRONLY), 0) != 0) return;
    (void)other[32 * 1024];
  }));
  // Both children went past the view's file, which is unchanged.
  EXPECT_TRUE(EndsNormally([&] {
    const DumpView view(dir / "dump.bin");
    if (view.Changed() || view.data()[60000] != Pattern(64 * 1024)[60000]) _exit(1);
  }));
}

TEST(DumpView, WhatIsNoRegularFileIsRefused) {
  test::TempDir dir;
  for (const auto& [path, reason] :
       std::vector<std::pair<fs::path, const char*>>{{dir / "missing.bin", kFileNotFound},
                                                     {dir.path(), kIsDirectory},
                                                     {"/proc/self/status", kNotRegularFile},
                                                     {"/dev/null", kNotRegularFile}}) {
    try {
      const DumpView view(path);
      ADD_FAILURE() << path << " opened";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), reason) << path;
    }
  }
  test::WriteBytes(dir / "empty.bin", {});
  const DumpView empty(dir / "empty.bin");
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_FALSE(empty.Changed());
}

}  // namespace
}  // namespace kestrel
