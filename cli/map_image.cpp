/*
 * Runs the separate drawing program and turns its outcome into a plain return or an IoError. The
 * program is found first, then run with the two paths as arguments; its captured output is decoded
 * only when it exited with status 1.
 */
#include "cli/map_image.h"

#include "core/io_error.h"
#include "platform/os.h"
#include "platform/process.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// A failure report is three short fields; anything longer is not one.
constexpr std::size_t kMaxReport = 64 * 1024;

fs::path ThisProgramFolder() { return ExecutablePath().parent_path(); }

}  // namespace

fs::path FindMapImageProgram() {
  const fs::path folder = ThisProgramFolder();
  if (folder.empty()) return {};
  // The first match wins: with the program in both places, the installed copy is run.
  for (const fs::path& candidate :
       {folder / KESTREL_LIBEXEC_FROM_BIN / kMapImageProgram, folder / kMapImageProgram}) {
    if (IsRunnableFile(candidate)) return candidate.lexically_normal();
  }
  return {};
}

void SaveMapImage(const fs::path& rom, const fs::path& out) {
  const fs::path program = FindMapImageProgram();
  if (program.empty()) {
    const fs::path installed = (ThisProgramFolder() / KESTREL_LIBEXEC_FROM_BIN).lexically_normal();
    throw IoError(kMapImageProgram, "The map picture program is missing",
                  "looked in " + installed.string() + " and beside kestrel-cli");
  }
  const ProgramResult run = RunProgram(program, {rom.string(), out.string()}, kMaxReport);
  if (run.Succeeded()) return;
  MapImageFailure failure;
  // Status 1 is not enough by itself: output that is not three NUL-ended fields falls through to
  // the error below, which names the program.
  if (run.exited && run.status == 1 && DecodeFailure(run.output, failure))
    throw IoError(failure.path, failure.reason, failure.detail);
  throw IoError(program, "The map picture program failed", run.EndText());
}

}  // namespace kestrel::cli
