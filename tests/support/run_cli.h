#pragma once
// Runs kestrel-cli as a script would and captures what it prints.

#include <string>
#include <vector>

namespace kestrel::test {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// `args` are passed as they are (no shell); `cwd` empty means the test's own folder.
// `uid` >= 0 runs the command as that user (the tests run as root, whom permissions
// do not stop).
CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd = {},
                 int uid = -1);

}  // namespace kestrel::test
