#pragma once
// Runs kestrel-cli as a script would and captures what it prints.

#include <string>
#include <vector>

namespace kestrel::test {

struct CliResult {
  int status = -1;  // the exit status, -1 for a signal
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// `args` are passed as they are (no shell); `cwd` empty means the test's own folder.
// `uid` >= 0 runs the command as that user when the tests run as root, whom
// permissions do not stop (as anyone else, it runs as they are).
CliResult RunCli(const std::vector<std::string>& args, const std::string& cwd = {},
                 int uid = -1);
// RunCli with the bytes of the file `stdin_file` on standard input.
CliResult RunCliFed(const std::vector<std::string>& args, const std::string& stdin_file,
                    const std::string& cwd = {});
// RunCli with stdout sent to the open file `out` instead of captured (so `out` of the
// result is empty), SIGPIPE ignored when asked, as a shell that starts it may have it.
CliResult RunCliInto(const std::vector<std::string>& args, int out, bool ignore_sigpipe,
                     const std::string& cwd = {});
// The same for any program (an installed copy of kestrel-cli, say).
CliResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd = {}, int uid = -1,
                     const std::string& stdin_file = {});

}  // namespace kestrel::test
