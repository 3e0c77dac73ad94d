#pragma once
// What every kestrel-cli command shares: registration with a usage line, error reports
// and the exit status (cli_common.cpp).

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>
#include <nlohmann/json.hpp>
#include <string>

#include "core/chips.h"
#include "core/file_io.h"
#include "core/hex_formats.h"
#include "core/ines.h"
#include "core/io_error.h"
#include "core/text.h"  // PlainField, for every path and name printed one per line
#include "tools/database/archive_member.h"

namespace kestrel::cli {

// Adds a command; `usage` is printed after a usage error in it.
CLI::App* AddCommand(CLI::App& app, const std::string& name, const std::string& description,
                     const std::string& usage);
// The usage line of a command the parse has reached, for a usage error; `otherwise`
// when it reached none.
std::string ParsedUsage(const std::string& otherwise);
// Drops the usage lines of a command tree that is gone, before the next is built.
void ForgetCommands();
// Help names each value as the usage lines do ("KB", "DIR"), not by its C++ type
// ("TEXT"), in `app` and every command below it.
void NameValues(CLI::App& app);

// The messages of kestrel-cli. An error names its path first ("PATH: MESSAGE", '' for
// an empty path); texts the core throws come from core/io_error.h, with the sizes of
// a short file in brackets. A value outside a list, or a number out of range, is a
// usage error (status 2); what goes wrong with a file is status 1.
namespace msg {
inline constexpr const char* kNotNesFile = "Not a .nes file";
inline constexpr const char* kNotHeaderImage = "Not a header image (STEM.hdr.bin)";
inline constexpr const char* kNotAChipSize = "KB is not a chip size";
inline constexpr const char* kOutOfRange = "is out of range";
inline constexpr const char* kNotAnOffset = "not an offset";
inline constexpr const char* kNoFit = "do not fit together";
}  // namespace msg

// "PATH: REASON (DETAIL)" for an error of the core.
std::string ErrorText(const kestrel::IoError& error);
// "kestrel-cli: PATH: MESSAGE" on stderr; the run then ends with status 1.
void ReportError(const std::string& path_and_message);
void ReportError(const kestrel::IoError& error);
// The same for a file and a message apart: the path escaped on stderr, whole in JSON.
// A message holding names escapes them itself.
void ReportError(const std::string& path, const std::string& message);
// The same line for what is no failure (a header with nothing to repair): the status
// stays.
void ReportNote(const std::string& path_and_message);
// Status 1 for a result the command has already printed (a file that verify finds not ok).
void FailRun();
int ExitStatus();

// A chip given to `option`: a size in KB (digits only) or a part name (core/chip_parts.h),
// in the list of `part`, else a usage error listing the accepted forms. Returns its row.
int ParseChipOption(ChipPart part, const std::string& text, const std::string& option);
// --format: bin (also when not given), ihex or srec; another word is a usage error.
ImageFormat ParseFormatOption(const std::optional<std::string>& word);

// The folder an --out (or sort's --to) names: checked before anything is read, made
// when missing just before the first write, every command the same way (MakeOutFolder,
// core/file_io.h: no link followed where a folder is made); a file in its place or on
// its way is kNotAFolder, an empty name kFolderNotFound (the working folder is not
// taken instead). A refusal in between leaves no empty folder.
void CheckOutFolder(const std::string& dir);
void MakeOutFolder(const std::string& dir);

// "-" as a FILE is standard input, as an output standard output; a file named "-" is "./-".
inline bool IsStdio(const std::string& arg) { return arg == "-"; }
// The most of standard input read for a FILE "-": more is refused, not read to the end.
inline constexpr std::uint64_t kMaxStdinBytes = std::uint64_t{256} << 20;
// Usage errors found before any file is read: "-" named more than once among `files`
// (standard input is read once), or at all where `in_place` says why the command writes
// into its FILE.
void CheckStdinFiles(const std::vector<std::string>& files, const char* in_place = nullptr);

// A usage error when `arg` is "-" where standard input is not taken: `why` says why not
// ("split names the images after FILE").
void RefuseStdin(const std::string& arg, const std::string& why);

// A FILE as the core reads it: "-" is a copy of standard input in an unnamed temporary
// file, and ARCHIVE/MEMBER (as verify prints a member of a .zip or .7z) a copy of the
// member (db::FileOrMember). Errors the core throws about a copy name FILE instead (Run).
class InputFile {
 public:
  explicit InputFile(const std::string& given);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  // Calls `work` with path(); an IoError about the copy comes out naming "-".
  template <class Work>
  void Run(Work&& work) const {
    try {
      work(path_);
    } catch (const IoError& e) {
      if ((copy_ || member_) && e.path() == path_) throw IoError(given_, e.reason(), e.detail());
      throw;
    }
  }

 private:
  std::unique_ptr<StdinCopy> copy_;
  std::unique_ptr<db::FileOrMember> member_;
  std::string given_;
  std::filesystem::path path_;
};

// Refuses `file` (IoError, db::kMemberNotInPlace) when it is ARCHIVE/MEMBER: for the
// commands that write into their FILE.
void RefuseMember(const std::string& file);

// An output a writer takes as a path: "-" is standard output. The writer writes into a
// private scratch folder as `scratch_name` (its extension chooses a format), and Send()
// copies the finished file to stdout, so stdout gets all of it or nothing.
class OutputFile {
 public:
  OutputFile(const std::string& given, const std::string& scratch_name);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool ToStdout() const noexcept { return to_stdout_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  // Once opened, the scratch folder is removed before the copy: a stop on the way leaves
  // nothing behind.
  void Send();
  // Where the lines that name the written file go: stderr while stdout carries the file.
  std::ostream& Lines() const;

 private:
  std::unique_ptr<ScratchFolder> scratch_;
  bool to_stdout_ = false;
  std::filesystem::path path_;
};

// The capacities of a chip list in KB, "16, 32, ..., 4096", for help and refusals.
std::string ChipSizesText(ChipPart part);

// "kestrel-cli: FILE: not an iNES file: no NES<1A> signature" on stderr when `record`
// was read from a file without it; what is printed of it stays, and so does the status.
void NoteNotInes(const std::string& file, const NES_class& record);

// One JSON object on one line; file names that are not UTF-8 get replacement marks.
std::string JsonLine(const nlohmann::ordered_json& object);
// Adds --json to `command`: once given, the run is in JSON mode (docs/json.md), and
// every error is also an object {"type":"error",...} on stdout.
CLI::Option* AddJsonFlag(CLI::App* command, bool& flag, const std::string& help);
bool JsonMode();
// {"type":"error","path":PATH,"message":MESSAGE} on stdout, in JSON mode only; an
// empty path is null.
void PrintJsonError(const std::string& path, const std::string& message);

// "1 entry", "0 entries", "2 entries": a count with its noun.
inline std::string CountOf(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace kestrel::cli
