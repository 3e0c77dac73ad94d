#pragma once
// Running a helper program to its end: an argument list, never a shell string; what it
// writes on its standard output comes back, with how it ended.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {

struct ProgramResult {
  std::string output;  // its standard output, up to the limit the caller gave
  bool exited = false;  // it ended by itself; else a signal ended it
  int status = 0;       // the exit status, or the number of that signal
  bool Succeeded() const noexcept { return exited && status == 0; }
  // "exit status N", or "killed by " and the signal's name in words.
  std::string EndText() const;
};

// Runs `program` (a path; PATH is not searched) with `arguments` after its name, in
// this process's environment, sharing its standard input and error, and waits for it.
// Its output is read to the end, so it never stalls on a full pipe, but only the first
// `max_output` bytes are kept. IoError naming `program` when it cannot be started.
ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, std::size_t max_output);

}  // namespace kestrel
