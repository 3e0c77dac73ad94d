// Helper programs run to their end, their output and how they ended; the program's own
// file and whether a file can be run.

#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/io_error.h"
#include "platform/os.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;

TEST(RunProgram, GivesItsOutputAndHowItEnded) {
  const struct {
    std::string script;
    std::size_t max_output;
    std::string output;
    bool succeeded;
    std::string end;
  } cases[] = {
      {"printf 'a\\0b'", 100, std::string("a\0b", 3), true, "exit status 0"},
      {"echo \"$0|$1\"; exit 3", 100, "sh|two words\n", false, "exit status 3"},
      {"echo gone; kill -TERM $$", 100, "gone\n", false, "killed by Terminated"},
      // More than is kept: read to its end all the same, so it is not stuck on the pipe.
      {"head -c 1000000 /dev/zero | tr '\\0' x; exit 4", 5, "xxxxx", false, "exit status 4"},
  };
  for (const auto& c : cases) {
    const ProgramResult r =
        RunProgram("/bin/sh", {"-c", c.script, "sh", "two words"}, c.max_output);
    EXPECT_EQ(r.output, c.output) << c.script;
    EXPECT_EQ(r.Succeeded(), c.succeeded) << c.script;
    EXPECT_EQ(r.EndText(), c.end) << c.script;
  }
}

TEST(RunProgram, AProgramThatCannotStartIsNamed) {
  test::TempDir dir;
  try {
    RunProgram(dir / "none", {}, 100);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.path(), dir / "none");
    EXPECT_EQ(e.reason(), kFileNotFound);
  }
}

TEST(IsRunnableFile, OnlyARegularFileWithAnExecuteBit) {
  test::TempDir dir;
  test::WriteText(dir / "tool", "#!/bin/sh\n");
  test::WriteText(dir / "text", "");
  fs::permissions(dir / "tool", fs::perms::owner_all);
  fs::permissions(dir / "text", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(IsRunnableFile(dir / "tool"));
  EXPECT_FALSE(IsRunnableFile(dir / "text"));
  EXPECT_FALSE(IsRunnableFile(dir / "folder"));
  EXPECT_FALSE(IsRunnableFile(dir / "none"));
  EXPECT_TRUE(IsRunnableFile(ExecutablePath()));
  EXPECT_EQ(ExecutablePath().filename(), "platform_tests");
}

}  // namespace
}  // namespace kestrel
