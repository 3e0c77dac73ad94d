// kestrel-cli's stdout going wrong: a full disk is a failure, a reader that has gone is not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;

// A folder whose listing is longer than one stdio buffer, so that a write fails on the
// way and not only at the end.
void MakeFolder(const fs::path& dir) {
  test::WriteRom(dir / "Game.nes", MakeHeader(2, 1));
  fs::create_directory(dir / "many");
  for (int i = 0; i < 200; ++i)
    test::WriteRom(dir / "many" / ("A game with a long name, number " + std::to_string(i) + ".nes"),
                   MakeHeader(1, 1));
}

const std::vector<std::vector<std::string>> kRuns = {
    {"ls", "."},
    {"ls", "many"},
    {"ls", "--json", "many"},
    {"info", "Game.nes"},
    {"info", "--json", "Game.nes"},
    {"header", "Game.nes"},
    {"map", "Game.nes"},
    {"info", "--help"},
    {"--version"},
};

TEST(CliStdout, AWriteErrorIsAFailure) {
  test::TempDir dir;
  MakeFolder(dir.path());
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const auto& args : kRuns) {
    const auto r = test::RunCliInto(args, full, false, dir.path().string());
    EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
    EXPECT_EQ(r.err, "kestrel-cli: write error: No space left on device\n") << args.back();
  }
  close(full);
}

// A reader that has gone (head, a closed pager) ends the run quietly, as it always did:
// by SIGPIPE, or where that is ignored, with the status of the work itself.
TEST(CliStdout, AClosedPipeStaysQuiet) {
  test::TempDir dir;
  MakeFolder(dir.path());
  for (const bool ignore : {false, true}) {
    for (const auto& args : kRuns) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      const auto r = test::RunCliInto(args, ends[1], ignore, dir.path().string());
      close(ends[1]);
      if (ignore) {
        EXPECT_EQ(r.status, 0) << args.back();
      } else {
        EXPECT_EQ(r.signal, SIGPIPE) << args.back();
      }
      EXPECT_EQ(r.err, "") << args.back();
    }
  }
}

}  // namespace
}  // namespace kestrel
