// "Clear iNES header" under a SIGTERM that comes right after its first write to the
// ROM. The program's writes go through this file's pwrite, which raises the signal
// once armed; a program of its own, so no other test writes through it.

#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fixtures.h"
#include "tools/header/header_editor.h"

namespace {

bool g_armed = false;  // set in the child only

ssize_t WriteThenTerm(const char* name, int fd, const void* data, size_t n, off_t offset) {
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  static const auto real = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, name));
  const ssize_t put = real(fd, data, n, offset);
  if (g_armed) {
    g_armed = false;
    raise(SIGTERM);
  }
  return put;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  return WriteThenTerm("pwrite", fd, data, n, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
  return WriteThenTerm("pwrite64", fd, data, n, offset);
}

namespace kestrel {
namespace {

TEST(ClearInesHeader, ASigtermAfterTheFirstWriteLeavesTheOldOrTheRepairedHeader) {
  test::TempDir dir;
  test::Header h = test::MakeHeader(4, 2, 0x9B, 0xD5);
  h[0] = 'X';
  for (int k = 8; k < 16; ++k) h[static_cast<std::size_t>(k)] = "DUMPER 1"[k - 8];
  const auto path = test::WriteRom(dir / "Dirty.nes", h);
  const std::vector<std::uint8_t> old_head(h.begin(), h.end());
  const std::vector<std::uint8_t> repaired = {'N', 'E', 'S', 0x1A, 4, 2, 0x9B, 0xD1,
                                              0,   0,   0,   0,    0, 0, 0,    0};

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    g_armed = true;
    try {
      ClearInesHeader(path);
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const auto bytes = test::ReadBytes(path);
  const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 16);
  EXPECT_TRUE(head == old_head || head == repaired)
      << "half repaired: byte 0 " << int{head[0]} << ", byte 8 " << int{head[8]};
}

}  // namespace
}  // namespace kestrel
