#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
using test::RunCli;

// The mode the build writes the completion scripts with: a shell it has none for is a
// usage error, and help does not offer the mode to users.
TEST(CompletionCli, WritesAScriptPerShellAndRefusesOthers) {
  for (const char* shell : {"bash", "zsh", "fish"}) {
    const auto r = RunCli({"--completion", shell});
    EXPECT_EQ(r.status, 0) << shell << r.err;
    EXPECT_NE(r.out.find(std::string(shell) + " completion for kestrel-cli"), std::string::npos)
        << shell;
    EXPECT_EQ(r.err, "");
  }
  auto r = RunCli({"--completion", "tcsh"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kestrel-cli: tcsh: no completion for this shell (bash, zsh, fish)\n");
  r = RunCli({"--completion"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(RunCli({"--help"}).out.find("completion"), std::string::npos);
}

}  // namespace
}  // namespace kestrel
