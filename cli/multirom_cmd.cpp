// multi: N-in-1 images from games; analyse: the games of a folder inside a dump;
// stretch export|replace: one stretch of a dump out to a file, or a file into it.

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/analyse_output.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "core/chip_parts.h"
#include "core/chips.h"
#include "core/file_io.h"
#include "core/io_error.h"
#include "platform/os.h"
#include "tools/multirom/analyser.h"
#include "tools/multirom/builder.h"
#include "tools/multirom/found_list.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// The refusal of an add: the games that do not fit together, or the one refused alone.
std::string AddRefusal(const MultiBuilder& builder, const AddResult& added) {
  // rfind from position 0 is a starts-with test. With no game accepted yet, or a reason that does
  // not begin with "no ", the refusal concerns one file and its own message is enough.
  if (builder.count() == 0 || added.reason.rfind("no ", 0) != 0) return added.Message();
  std::string games;
  // Accepted games come first and the refused one last, as in "a.nes, b.nes, c.nes: ...", since it
  // is the set that does not fit.
  for (const MultiGame& game : builder.games()) games += game.path.string() + ", ";
  std::string text = games + added.refused.string() + ": " + msg::kNoFit + ": " + added.reason;
  // not_added includes the refused game itself: 1 adds nothing, 2 gives "(1 more file not added)",
  // 3 gives "(2 more files not added)".
  if (added.not_added > 1)
    text += " (" + std::to_string(added.not_added - 1) + " more file" +
            (added.not_added > 2 ? "s" : "") + " not added)";
  return text;
}

struct MultiArgs {
  std::optional<std::string> prg_chip;  // --prg-chip "" is a bad size, not none
  std::optional<std::string> chr_chip;
  bool auto_size = false;
  bool no_chr = false;
  std::optional<std::string> format;
  std::string out = ".";
  bool json = false;
  std::vector<std::string> games;
};

// Options are parsed and the folder checked first, then the games are added, the chips chosen and
// the images built. Each refusal on the way reports and returns, so nothing is built from part of
// the games.
void RunMulti(const MultiArgs& args) {
  for (const auto& game : args.games) RefuseStdin(game, "multi lists each game by its name");
  // -1 stands for an option that was not given; `choose` below then leaves the builder's own chip
  // in place.
  const int prg_index =
      args.prg_chip ? ParseChipOption(ChipPart::Prg, *args.prg_chip, "--prg-chip") : -1;
  const int chr_index =
      args.chr_chip ? ParseChipOption(ChipPart::Chr, *args.chr_chip, "--chr-chip") : -1;
  const ImageFormat format = ParseFormatOption(args.format);
  CheckOutFolder(args.out);

  MultiBuilder builder;
  builder.chr_part = !args.no_chr;
  builder.Open();
  const AddResult added = builder.Add(std::vector<fs::path>(args.games.begin(), args.games.end()));
  // One refused game ends the command, even if the builder has accepted others before it.
  if (!added.reason.empty()) {
    ReportError(PlainField(AddRefusal(builder, added)));
    return;
  }
  // CLI11 lets --auto exclude both chip options, so when this is true both indexes are -1 and
  // `choose` changes nothing.
  builder.SetAutoRomSize(args.auto_size);
  // A chip smaller than the fitted one would silently become the fitted one.
  const auto choose = [&](ChipPart part, int index, const std::string& kb) {
    // Nothing to choose without the option, or when the builder has no fitted chip for this part.
    if (index < 0 || builder.FitIndex(part) < 0) return true;
    if (part == ChipPart::Prg)
      builder.SetPrgChoice(index);
    else
      builder.SetChrChoice(index);
    // The choice is read back after it is set: a different index means that the builder did not
    // take the chip asked for, and the command refuses instead of building with another size.
    const int chosen = part == ChipPart::Prg ? builder.prg_choice() : builder.chr_choice();
    if (chosen == index) return true;
    const bool prg = part == ChipPart::Prg;
    ReportError(std::string(prg ? "--prg-chip " : "--chr-chip ") + kb +
                ": too small for " + std::to_string(builder.count()) + " x " +
                std::to_string(prg ? builder.max_prg_kb() : builder.max_chr_kb()) +
                " KB; the smallest chip that holds them is " +
                std::to_string(ChipKb(part, builder.FitIndex(part))) + " KB");
    return false;
  };
  // PRG goes first and its refusal returns, so one call reports at most one chip. The empty text
  // is never shown: without the option the index is -1 and `choose` returns before using it.
  if (!choose(ChipPart::Prg, prg_index, args.prg_chip.value_or(""))) return;
  if (!args.no_chr && !choose(ChipPart::Chr, chr_index, args.chr_chip.value_or(""))) return;

  // Made only now: a refusal before leaves no empty folder.
  MakeOutFolder(args.out);
  const BuildResult built = builder.Build(args.out, format);
  if (args.json) {
    Json prg = ImageJson(built.prg_image, "prg");
    AddSums(prg, built.prg_sums);
    PrintJson(prg, std::cout);
    // An empty path means that no CHR image was made; the same test guards each use of chr_offsets
    // below.
    if (!built.chr_image.empty()) {
      Json chr = ImageJson(built.chr_image, "chr");
      AddSums(chr, built.chr_sums);
      PrintJson(chr, std::cout);
    }
    // Offsets and games run in parallel: entry i of prg_offsets belongs to games()[i], in the
    // order the games were given.
    for (std::size_t i = 0; i < builder.games().size(); ++i) {
      Json j = Typed("game");
      j["name"] = builder.games()[i].path.filename().string();
      j["path"] = builder.games()[i].path.string();
      j["prg_offset"] = built.prg_offsets[i];
      // Null when there is no CHR image, so that each game object has the same keys.
      j["chr_offset"] = built.chr_image.empty() ? Json() : Json(built.chr_offsets[i]);
      PrintJson(j, std::cout);
    }
    return;
  }
  std::cout << SumsLine(PlainField(built.prg_image.string()), built.prg_sums) << '\n';
  if (!built.chr_image.empty())
    std::cout << SumsLine(PlainField(built.chr_image.string()), built.chr_sums) << '\n';
  for (std::size_t i = 0; i < builder.games().size(); ++i) {
    std::cout << OffsetText(built.prg_offsets[i]) << '\t';
    // Without a CHR image the column is left out altogether: a game's line then has two fields,
    // not three.
    if (!built.chr_image.empty()) std::cout << OffsetText(built.chr_offsets[i]) << '\t';
    std::cout << PlainField(builder.games()[i].path.filename().string()) << '\n';
  }
}

// Files done and the time left, on one line that keeps being rewritten.
class TerminalProgress : public Progress {
 public:
  // Ends the rewritten line, and only if one was drawn; otherwise the next text on stderr would
  // continue on it.
  ~TerminalProgress() override {
    if (shown_) std::fputs("\n", stderr);
  }
  void Start(int games) override { games_ = games; }
  void Update(int done, std::string_view time_left) override {
    // The carriage return goes back to the start of the line, so each update overwrites the last.
    // A string_view need not end in NUL, hence the explicit length. The closing space covers one
    // character left over from a longer text.
    std::fprintf(stderr, "\r%d/%d  %.*s ", done, games_, static_cast<int>(time_left.size()),
                 time_left.data());
    // The line has no newline to push it out, so it is flushed by hand.
    std::fflush(stderr);
    shown_ = true;
  }

 private:
  int games_ = 0;
  bool shown_ = false;
};

// An empty `save` means no list. The tolerance stays text so that ToleranceOption, not CLI11,
// decides which numbers are accepted.
struct AnalyseArgs {
  bool chr = false;
  std::optional<std::string> tolerance;  // --tolerance N, read by ToleranceOption
  std::string save;
  bool json = false;
  bool banks = false;
  std::string dump;
  std::string dir;
};

// Decimal digits only, 0 to 99: "012" is 12, not octal 10. None without --tolerance:
// exact matches only.
std::optional<int> ToleranceOption(const std::optional<std::string>& option) {
  if (!option) return std::nullopt;
  const std::string& text = *option;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars takes a minus sign, so "-5" would parse and pass the upper limit; the test for
  // digits refuses it.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  // "7x" and an empty text fail the test for digits, a number too large for int sets error, and
  // "100" is above 99.
  if (!digits || error != std::errc() || end != text.data() + text.size() || value > 99)
    throw CLI::ValidationError("--tolerance",
                               "\"" + text + "\" is not a whole percentage from 0 to 99");
  return value;
}

// A row as the grid shows it, TAB-separated, the name as a PlainField.
std::string RowLine(const FoundRow& row) {
  std::string line;
  for (const FoundColumn column : kFoundColumnOrder) {
    // A TAB goes before every column but the first, so the line has none at its end.
    if (column != kFoundColumnOrder.front()) line += '\t';
    const std::string text = CellText(row, column);
    line += column == FoundColumn::Name ? PlainField(text) : text;
  }
  return line;
}

// A row as a JSON object: offsets as integers, the name null where none is.
Json RowJson(const FoundRow& row) {
  Json j = Typed("row");
  j["begin"] = row.begin;
  j["end"] = row.end;
  j["name"] = row.name.empty() ? Json() : Json(row.name);
  // Any kind other than Exact and Near is written as "uncovered".
  j["kind"] = row.kind == RowKind::Exact  ? "exact"
              : row.kind == RowKind::Near ? "near"
                                          : "uncovered";
  j["exact"] = row.kind == RowKind::Exact;
  // Null when the row has no percentage; the optional is read only when it holds one.
  j["percent"] = row.percent ? Json(*row.percent) : Json();
  return j;
}

// The request is filled and checked, the dump searched, and the rows printed; then come the
// failures, the list file and the counts. Problems found after the search are reported without
// ending the run, so the counts are still printed.
void RunAnalyse(const AnalyseArgs& args) {
  RefuseStdin(args.dump, "analyse names the dump in the list and checks it did not change");
  AnalyseRequest request;
  request.dump = args.dump;
  request.folder = args.dir;
  request.part = args.chr ? ChipPart::Chr : ChipPart::Prg;
  request.tolerance = ToleranceOption(args.tolerance);
  request.banks = args.banks;
  // The core says "Folder not found" of a file too.
  if (CheckFolder(args.dir) == FolderCheck::NotAFolder) throw IoError(args.dir, kNotAFolder);
  // With --save - the list is stdout's, and the rows go to stderr.
  std::unique_ptr<OutputFile> list;
  // Held by pointer because there may be no list at all; a null `list` sends the rows to stdout.
  if (!args.save.empty()) list = std::make_unique<OutputFile>(args.save, "found.txt");
  std::ostream& rows = list && list->ToStdout() ? std::cerr : std::cout;
  AnalyseResult result;
  {
    // The inner scope ends the progress line before the first row is printed. When stderr is not a
    // terminal, Analyse gets a null pointer and no rewritten lines land in a log.
    std::unique_ptr<TerminalProgress> progress;
    if (StderrIsTerminal()) progress = std::make_unique<TerminalProgress>();
    Analyse(request, result, progress.get());
  }
  for (const FoundRow& row : result.rows) {
    if (args.json) {
      PrintJson(RowJson(row), rows);
    } else {
      rows << RowLine(row) << '\n';
    }
  }
  PrintBanks(rows, result.banks, args.json);
  rows.flush();
  // A game that could not be read is reported, but the rows found for the others have been printed
  // already.
  for (const GameFailure& failure : result.unreadable) ReportError(PlainField(failure.message));
  // If the dump changed during the run, the list is not saved or sent; the rows are out by then,
  // and the error tells the user about them.
  if (result.dump_changed) {
    ReportError(IoError(request.dump, kDumpChanged));
  } else if (list) {
    // Caught here and not left to Run, which would skip the health and the counts below. Send
    // follows the save, so a list that could not be written is not sent.
    try {
      SaveFoundList(list->path(), result.rows, request, LocalDateTimeText(std::time(nullptr)));
      list->Send();
    } catch (const IoError& e) {
      ReportError(e);
    }
  }
  // With --json these objects go with the rows; the plain health and count lines go to stderr in
  // both modes.
  if (args.json) {
    PrintHealthJson(rows, result.health);
    Json j = Typed("summary");
    j["of"] = "analyse";
    j["searched"] = result.counts.searched;
    j["no_data"] = result.counts.no_data;
    j["short_file"] = result.counts.short_file;
    j["as_large"] = result.counts.as_large;
    j["not_regular"] = result.counts.not_regular;
    j["unreadable"] = result.counts.unreadable;
    PrintJson(j, rows);
    rows.flush();
  }
  PrintHealth(std::cerr, result.health);
  std::cerr << CountLineText(result.counts) << '\n';
}

// BEGIN and END as the grid shows them (0x00008000) or in decimal.
std::uint64_t ParseOffset(const std::string& text, const std::string& what) {
  // A view, so the prefix can be dropped while `text` stays whole for the error message.
  std::string_view digits = text;
  int base = 10;
  // from_chars does not accept a 0x prefix, so it is removed here: "0x00008000" is read as
  // "00008000" in base 16, which is 32768. A bare "0x" is too short for this branch and fails
  // below as decimal. A leading zero alone does not mean octal: "010" is 10.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Refuses an empty text, a value of 2^64 or more, and anything left over after the digits. A
  // minus sign fails too, as from_chars takes none for an unsigned type.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    throw CLI::ValidationError(what, std::string(msg::kNotAnOffset) + ": \"" + text +
                                         "\" (0x00008000 or decimal, below 2^64)");
  return value;
}

// BEGIN and END stay text until StretchOf parses them. `file` is the OUT of an export or the FILE
// of a replace.
struct StretchArgs {
  std::string dump;
  std::string begin;
  std::string end;
  std::string file;
  bool json = false;
};

// Both ends are inclusive: 0x8000 to 0xFFFF is 0x8000 bytes, and BEGIN equal to END is one byte.
// The size of the dump is not known here, so an END beyond it is not caught at this point.
std::pair<std::uint64_t, std::uint64_t> StretchOf(const StretchArgs& args) {
  const std::uint64_t begin = ParseOffset(args.begin, "BEGIN");
  const std::uint64_t end = ParseOffset(args.end, "END");
  if (end < begin)
    throw CLI::ValidationError("END", args.end + " lies before BEGIN " + args.begin);
  return {begin, end};
}

// The offsets are parsed before the OutputFile is made, so a bad one is refused before OUT is
// touched. The dump is only read, which is why it may come from stdin here but not in RunReplace.
void RunExport(const StretchArgs& args) {
  // Named copies, not a structured binding: the lambda below uses them (clang 14).
  const auto stretch = StretchOf(args);
  OutputFile out(args.file, "stretch.bin");
  const InputFile dump(args.dump);
  ImageSums sums;
  dump.Run([&](const fs::path& path) {
    sums = ExportStretch(path, stretch.first, stretch.second, out.path());
  });
  // Sized before it is sent: the scratch copy of an output to stdout goes with the send.
  Json j = ImageJson(args.file, out.path(), "stretch");
  AddSums(j, sums);
  j["source"] = args.dump;
  // Sent first, so the line or object below is printed only if the send did not throw.
  out.Send();
  if (args.json) {
    PrintJson(j, out.Lines());
  } else {
    out.Lines() << SumsLine(PlainField(args.file), sums) << '\n';
  }
}

// Overwrites the stretch inside DUMP itself, so DUMP has to be a plain file: stdin and archive
// members are refused before FILE is read.
void RunReplace(const StretchArgs& args) {
  const auto [begin, end] = StretchOf(args);
  // Built by hand from the two offsets: it tells ReplaceRow where to write, and is then printed in
  // the same form as a row of analyse.
  FoundRow row;
  row.begin = begin;
  row.end = end;
  RefuseStdin(args.dump, "stretch replace changes DUMP in place");
  RefuseMember(args.dump);
  bool replaced = false;
  const InputFile file(args.file);
  file.Run([&](const fs::path& path) { replaced = ReplaceRow(args.dump, row, path); });
  // For stdin the lambda's path is not what the user typed, so the row is named `-` instead. This
  // comes after ReplaceRow so that the name set here is the one printed.
  if (IsStdio(args.file)) row.name = args.file;
  // False is reported as a file too big for the stretch, against FILE and not DUMP; no row is
  // printed then.
  if (!replaced) {
    ReportError(args.file, kFileTooBig);
    return;
  }
  if (args.json)
    PrintJson(RowJson(row), std::cout);
  else
    std::cout << RowLine(row) << '\n';
}

}  // namespace

// As the callbacks run only during parse, each holds a shared pointer to the struct its options
// write to, which keeps it alive after this function returns.
void AddMultiromCommands(CLI::App& app) {
  auto multi_args = std::make_shared<MultiArgs>();
  CLI::App* multi = AddCommand(
      app, "multi", "Build N-in-1 PRG and CHR images from the games, in the given order",
      "kestrel-cli multi [--prg-chip KB|PART] [--chr-chip KB|PART] [--auto] [--no-chr] "
      "[--format bin|ihex|srec] [--out DIR] [--json] GAME...");
  // This pointer and chr_chip are kept because --auto and --no-chr name them in their exclusions
  // below.
  auto* prg_chip = multi->add_option("--prg-chip", multi_args->prg_chip,
                                     "PRG chip size in KB or a part name (" + AcceptedChipForms(ChipPart::Prg) + "; " +
                                         kLowVoltageNote +
                                         "); larger than the fitted chip repeats each game");
  auto* chr_chip = multi->add_option("--chr-chip", multi_args->chr_chip,
                                     "CHR chip size in KB or a part name (" + AcceptedChipForms(ChipPart::Chr) + "; " +
                                         kLowVoltageNote +
                                         "); larger than the fitted chip repeats each game");
  // CLI11 refuses --auto next to either chip option while parsing, so RunMulti needs no check of
  // its own. --auto and --no-chr may be given together.
  multi->add_flag("--auto", multi_args->auto_size,
                  "Auto ROM size: both chips are the smallest that hold every game (as "
                  "without --prg-chip and --chr-chip)")
      ->excludes(prg_chip)
      ->excludes(chr_chip);
  multi->add_flag("--no-chr", multi_args->no_chr, "Make no CHR image")->excludes(chr_chip);
  multi->add_option("--format", multi_args->format,
                    "bin (default), ihex (Intel HEX, .hex) or srec (S-records, .srec)");
  multi->add_option("--out", multi_args->out, "Folder for the images (default: the working folder)");
  AddJsonFlag(multi, multi_args->json,
              "One JSON object per image written (with its crc32 and sum32) and per game");
  // At least two games; the -1 sets no upper limit.
  multi->add_option("GAME", multi_args->games, "iNES files, at least two")
      ->required()
      ->expected(2, -1);
  multi->callback([multi_args] { RunMulti(*multi_args); });

  auto analyse_args = std::make_shared<AnalyseArgs>();
  CLI::App* analyse = AddCommand(
      app, "analyse", "Find the games of DIR inside the multi-game dump DUMP",
      "kestrel-cli analyse [--chr] [--tolerance N] [--banks] [--save LIST] [--json] DUMP DIR");
  analyse->add_flag("--chr", analyse_args->chr, "Compare the games' CHR data (default: PRG)");
  analyse->add_option("--tolerance", analyse_args->tolerance,
                      "Also list windows with at least N % equal bytes (decimal, 0-99)");
  analyse->add_flag("--banks", analyse_args->banks,
                    "Also look for each game's 8 KB banks at every 8 KB of DUMP (BANKS lines "
                    "after the rows)");
  analyse->add_option("--save", analyse_args->save,
                      "Also write the found-games list to LIST (- for standard output)");
  AddJsonFlag(analyse, analyse_args->json,
              "One JSON object per row and per BANKS line, then the health and the counts");
  // Added before DIR because CLI11 fills positionals in the order of their adding.
  analyse->add_option("DUMP", analyse_args->dump, "The multi-ROM part (a chip dump)")->required();
  analyse->add_option("DIR", analyse_args->dir, "Folder of .nes files")->required();
  analyse->callback([analyse_args] { RunAnalyse(*analyse_args); });

  CLI::App* stretch = AddCommand(
      app, "stretch", "Export a stretch of a dump, or overwrite it with a file",
      "kestrel-cli stretch export [--json] DUMP BEGIN END OUT | stretch replace [--json] DUMP "
      "BEGIN END FILE");
  stretch->require_subcommand(1);
  // The two subcommands share their arguments and differ only in the texts, the name of the last
  // positional and the function to run. Each call makes its own StretchArgs.
  const auto add_stretch = [&](const char* name, const char* description, const char* file_name,
                               const char* file_help, void (*run)(const StretchArgs&)) {
    auto args = std::make_shared<StretchArgs>();
    CLI::App* sub = stretch->add_subcommand(name, description);
    // Wrapped in std::string so that the characters are compared, not two pointers. Only export
    // offers stdin, as RunReplace refuses it.
    sub->add_option("DUMP", args->dump, name == std::string("export") ? "The multi-ROM part; - for standard input" : "The multi-ROM part")->required();
    sub->add_option("BEGIN", args->begin, "First byte: 0x00008000 or decimal")->required();
    sub->add_option("END", args->end, "Last byte, inclusive")->required();
    sub->add_option(file_name, args->file, file_help)->required();
    AddJsonFlag(sub, args->json, "Print the result as a JSON object");
    // Captured by value: both are locals of add_stretch and would be gone by the time parse runs
    // the callback.
    sub->callback([args, run] { run(*args); });
  };
  add_stretch("export", "Write the bytes BEGIN..END of DUMP as the file OUT", "OUT",
              "File to write, or - for standard output", &RunExport);
  // FILE may be shorter than the stretch but not longer: with BEGIN 0x8000 and END 0xFFFF it can
  // hold up to 32768 bytes.
  add_stretch("replace",
              "Overwrite BEGIN..END of DUMP in place with FILE, the rest of it with 0xFF",
              "FILE", "File to put in, at most END - BEGIN + 1 bytes; - for standard input", &RunReplace);
}

}  // namespace kestrel::cli
