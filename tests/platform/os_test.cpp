/*
 * Checks the open-file limit and the discarding of pages against the running process itself, with
 * a scope guard that lowers the limit for one test and puts it back.
 */
#include "platform/os.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace kestrel {
namespace {

// Lowers the process's soft limit on open files while it lives.
class SoftFilesLimit {
 public:
  explicit SoftFilesLimit(rlim_t soft) {
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &old_), 0);
    // Starts from the old values so the hard limit stays as it was; an unprivileged process could
    // not raise that again, and the destructor's restore would fail.
    rlimit lowered = old_;
    lowered.rlim_cur = soft;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~SoftFilesLimit() { setrlimit(RLIMIT_NOFILE, &old_); }
  SoftFilesLimit(const SoftFilesLimit&) = delete;
  SoftFilesLimit& operator=(const SoftFilesLimit&) = delete;

 private:
  rlimit old_{};
};

TEST(OpenFiles, TheLimitIsTheSoftOneAndTheTableGrowsOnlyWithinIt) {
  {
    SoftFilesLimit limit(200);
    EXPECT_EQ(OpenFilesLimit(), 200u);
    EXPECT_TRUE(ReserveDescriptors(100));
    // Past the limit there is no room to make: said, not pretended.
    EXPECT_FALSE(ReserveDescriptors(400));
  }
  // The guard is gone by now. This needs a process that was started with a soft limit above 200.
  EXPECT_GT(OpenFilesLimit(), 200u);
}

TEST(DiscardPages, ThePiecesGivenBackReadAsZerosAndTheRestIsKept) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  // A nonzero fill tells discarded bytes from kept ones. With 4096-byte pages, bytes 4096 to 8191
  // must turn to zero while 4095 and 8192 stay 0xAB.
  std::memset(bytes, 0xAB, 3 * page);
  DiscardPages(bytes + page, page);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[page - 1], 0xAB);
  EXPECT_EQ(bytes[page], 0);
  EXPECT_EQ(bytes[2 * page - 1], 0);
  EXPECT_EQ(bytes[2 * page], 0xAB);
  munmap(mapped, 3 * page);
}

}  // namespace
}  // namespace kestrel
