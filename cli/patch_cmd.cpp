// patch apply, patch create, patch info: IPS, BPS and UPS patches, aware of the iNES
// header; the patched ROM identified against the databases.

#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "core/io_error.h"
#include "core/text.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"
#include "tools/patch/patch_apply.h"
#include "tools/patch/patch_create.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// The iterator-range constructor turns each string into a path, keeping the order and the count;
// an empty list stays empty.
std::vector<fs::path> Paths(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// An absent checksum becomes JSON null, so RunInfo's object has the same keys for every format.
Json HexOrNull(const std::optional<std::uint32_t>& crc) {
  return crc ? Json(patch::CrcText(*crc)) : Json();
}
// The test is on the optional and not on the number, so a size of 0 is printed as 0 and null means
// the patch states none.
Json SizeOrNull(const std::optional<std::uint64_t>& size) { return size ? Json(*size) : Json(); }

// The databases, or why there are none.
struct LoadedDbs {
  // Holds a value only when the load succeeded; why_not is filled in only when this is empty.
  std::optional<db::DbSet> set;
  std::string why_not;
};

// RunApply runs this on a second thread. Failures derived from std::exception end up as text in
// why_not, so they don't come out of the future's get() and a missing database can't fail a patch
// that was applied.
LoadedDbs LoadDbs(const std::vector<std::string>& dbs) {
  LoadedDbs loaded;
  try {
    // The assignment happens only once Load has returned, so a throw leaves the set empty, which
    // is what Describe tests.
    loaded.set = db::DbSet::Load(Paths(dbs));
  } catch (const db::NoDatabaseError&) {
    loaded.why_not = "no database to identify it";
  } catch (const IoError& e) {
    // The handlers are tried in order, so the general one has to stay last or it would take over
    // the two specific messages.
    loaded.why_not = ErrorText(e);
  } catch (const std::exception& e) {
    loaded.why_not = e.what();
  }
  return loaded;
}

// What the patched file is: its line in the databases and its header as `info` shows
// it. Only told: no database, or one that cannot be read, leaves the status as it is.
void Describe(const fs::path& written, LoadedDbs loaded, bool json) {
  const std::string path = written.string();
  NES_class record;
  // The header comes from the file as written, so what is shown is the result of the patch and not
  // the ROM it started from.
  ReadNesHeader(written, record);
  std::optional<db::DbSet>& set = loaded.set;
  const std::string& why_not = loaded.why_not;
  std::optional<db::Identification> id;
  if (set) {
    // The loaded set decides which keys the reader is asked for, so the reader is made after the
    // load and only when there is a set.
    db::KeyReader reader(db::NeedsOf(*set));
    id = db::Identify(reader.OfFile(written), *set);
  }
  if (json) {
    // The rom object is printed whether or not there are databases; the match object follows only
    // when an identification was made.
    PrintJson(RomJson(path, record, FileSize(written)), std::cout);
    if (id) PrintJson(MatchJson(path, *id), std::cout);
  } else {
    std::cout << "patched: " << PlainField(path) << ": ";
    // Three outcomes: no identification gives the reason, an identification without an entry says
    // so, and an entry gives title, source and status.
    if (!id)
      std::cout << PlainField(why_not) << '\n';
    else if (!id->entry)
      std::cout << "not in the databases\n";
    else
      std::cout << PlainField(db::TitleText(*id)) << " ("
                << PlainField(db::SourceOf(*id->db)) << "): " << PlainField(db::StatusText(*id))
                << '\n';
    // The header lines are shown only for a file that starts with the iNES magic. A raw header
    // shorter than four bytes compares unequal, so it is passed over without an error.
    if (record.raw.compare(0, 4, "NES\x1A") == 0)
      for (const auto& line : InfoLines(record)) std::cout << Cp437ToUtf8(line) << '\n';
  }
  // The text output has already given the reason on its own line. In JSON mode it goes out as a
  // note, after a flush that puts the objects ahead of it.
  if (!id && json) {
    std::cout.flush();
    ReportNote(PlainField(path) + ": " + PlainField(why_not));
  }
}

// The command-line parser writes straight into these fields, so the object has to live until the
// callback has run. An empty `out` means that --out was not given.
struct ApplyArgs {
  std::string patch, rom, out;
  bool in_place = false, force = false, headerless = false, json = false;
  std::vector<std::string> dbs;
};

void RunApply(const ApplyArgs& a) {
  // The arguments are checked before the database thread starts, so a refused one costs no
  // loading.
  RefuseStdin(a.patch, "patch apply reads the patch as a file");
  RefuseStdin(a.rom, "patch apply writes beside ROM");
  if (!a.out.empty()) RefuseStdin(a.out, "patch apply writes a file");
  patch::ApplyOptions options;
  options.request.headerless = a.headerless;
  options.request.force = a.force;
  options.in_place = a.in_place;
  options.out = a.out;
  // The databases are read while the patch is applied and written.
  std::future<LoadedDbs> dbs = std::async(std::launch::async, LoadDbs, a.dbs);
  // The lambda is called on the spot, which lets the result be const although a failure has to be
  // handled around the call.
  const patch::ApplyResult r = [&] {
    try {
      return patch::ApplyPatchFile(a.patch, a.rom, options);
    } catch (...) {
      // The loading thread is finished before the error travels on, so no database is still being
      // read while the error is reported. What it loaded is dropped.
      dbs.wait();
      throw;
    }
  }();
  // Standard output is flushed before the notes, so that earlier output does not turn up after the
  // warnings.
  std::cout.flush();
  for (const std::string& warning : r.warnings)
    ReportNote(PlainField(a.patch) + ": warning: " + PlainField(warning));
  if (a.json) {
    Json j = ImageJson(r.written, "rom");
    // The image object names the file written; `source` adds the ROM as it was typed, and with
    // --in-place both stand for the same file.
    j["source"] = a.rom;
    PrintJson(j, std::cout);
  } else {
    std::cout << PlainField(r.written.string()) << ": " << patch::AppliedText(r) << ", "
              << r.size << " bytes" << (a.in_place ? " (in place)" : "") << '\n';
  }
  // The apply's own result is printed first, since get() blocks until the databases are read. It
  // moves the result out of the future, so it can be called only once.
  Describe(r.written, dbs.get(), a.json);
}

// An empty `format` means that --format was not given.
struct CreateArgs {
  std::string original, modified, out, format;
  bool headerless = false, json = false;
};

void RunCreate(const CreateArgs& a) {
  // The list holds pointers, so the three strings are checked without being copied, and all of
  // them before any file is touched.
  for (const std::string* arg : {&a.original, &a.modified, &a.out})
    RefuseStdin(*arg, "patch create reads and writes files");
  patch::CreateOptions options;
  options.headerless = a.headerless;
  // The option's check admits only these three words, so when none matches the format was left out
  // and options.format keeps its default for CreatePatchFile to settle.
  if (a.format == "ips") options.format = patch::Format::Ips;
  if (a.format == "bps") options.format = patch::Format::Bps;
  if (a.format == "ups") options.format = patch::Format::Ups;
  const patch::CreateResult r = patch::CreatePatchFile(a.original, a.modified, a.out, options);
  if (a.json) {
    Json j = ImageJson(r.written, "patch");
    // The source named is the modified ROM, the one the patch produces, and not the original it
    // applies to.
    j["source"] = a.modified;
    PrintJson(j, std::cout);
  } else {
    // The format is taken from the result and not from the arguments, which may not have named
    // one.
    std::cout << PlainField(r.written.string()) << ": " << patch::FormatName(r.format) << ", "
              << r.size << " bytes\n";
  }
}

void RunInfo(const std::string& file, bool json) {
  const InputFile input(file);
  patch::PatchInfo info;
  // The path handed to the lambda is the one to read; the output names `file`, the argument as
  // typed. `info` is filled through the reference, so it is complete once Run returns.
  input.Run([&](const fs::path& path) { info = patch::ReadPatchInfo(path); });
  if (json) {
    Json j = Typed("patch");
    j["path"] = file;
    j["format"] = patch::FormatWord(info.format);
    j["size"] = info.size;
    j["source_size"] = SizeOrNull(info.source_size);
    j["target_size"] = SizeOrNull(info.target_size);
    j["source_crc32"] = HexOrNull(info.source_crc);
    j["target_crc32"] = HexOrNull(info.target_crc);
    j["patch_crc32"] = HexOrNull(info.patch_crc);
    // Empty metadata stays an empty string here and only absent metadata is null; the text output
    // leaves out the line in both cases.
    j["metadata"] = info.metadata ? Json(*info.metadata) : Json();
    j["records"] = info.records;
    PrintJson(j, std::cout);
    return;
  }
  // The text output keeps a line for a value the patch does not state and puts "-" there, where
  // the JSON has null.
  const auto size = [](const std::optional<std::uint64_t>& n) {
    return n ? std::to_string(*n) + " bytes" : std::string("-");
  };
  const auto crc = [](const std::optional<std::uint32_t>& c) {
    return c ? patch::CrcText(*c) : std::string("-");
  };
  std::cout << "Format: " << patch::FormatName(info.format) << '\n'
            << "Size: " << info.size << " bytes\n"
            << "Source size: " << size(info.source_size) << '\n'
            << "Target size: " << size(info.target_size)
            << (info.format == patch::Format::Ips && info.target_size ? " (truncation length)" : "")
            << '\n'
            << "Source CRC32: " << crc(info.source_crc) << '\n'
            << "Target CRC32: " << crc(info.target_crc) << '\n'
            << "Patch CRC32: " << crc(info.patch_crc) << '\n';
  if (info.metadata && !info.metadata->empty()) std::cout << "Metadata: " << PlainField(*info.metadata) << '\n';
  // The same counter is printed for the three formats; only its label changes with what the format
  // calls its units.
  std::cout << (info.format == patch::Format::Ips   ? "Records: "
                : info.format == patch::Format::Bps ? "Actions: "
                                                    : "Blocks: ")
            << info.records << '\n';
}

}  // namespace

// CLI11 keeps references to the bound fields and fills them while parsing, after this function has
// returned. Each argument struct is therefore held by a shared_ptr that its callback copies, which
// keeps it alive as long as the command.
void AddPatchCommands(CLI::App& app) {
  CLI::App* patch = AddCommand(app, "patch", "Apply, make and show IPS, BPS and UPS patches",
                               "kestrel-cli patch apply|create|info ...");
  // Exactly one subcommand has to be given; `patch` alone is a usage error.
  patch->require_subcommand(1);

  auto apply_args = std::make_shared<ApplyArgs>();
  CLI::App* apply = patch->add_subcommand(
      "apply", "Apply PATCH to ROM, beside it as 'STEM (patched).EXT', and say what came out");
  apply->add_option("PATCH", apply_args->patch, "The IPS, BPS or UPS patch")->required();
  apply->add_option("ROM", apply_args->rom, "The ROM to patch")->required();
  // The option is kept in a variable so that --in-place can exclude it: giving both is refused
  // while parsing, before RunApply starts.
  CLI::Option* out = apply->add_option("--out", apply_args->out, "Write the patched ROM here");
  apply->add_flag("--in-place", apply_args->in_place,
                  "Change ROM itself (refused when the patch changes its size)")
      ->excludes(out);
  apply->add_flag("--force", apply_args->force,
                  "Apply a BPS or UPS patch even when its source CRC32 is not this ROM's");
  apply->add_flag("--headerless", apply_args->headerless,
                  "IPS: apply to the data after the iNES header (BPS and UPS: their source "
                  "CRC32 decides; with --force, where)");
  // Each --db takes one value, so in `--db A PATCH ROM` the two positionals are not swallowed as
  // databases. take_all gathers the values of repeated options.
  apply->add_option("--db", apply_args->dbs,
                    "A database to identify the result by (repeatable; replaces the installed ones)")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  AddJsonFlag(apply, apply_args->json, "JSON objects: the image written, its rom, its match");
  apply->footer(
      "A BPS or UPS patch made for the data after the header is applied there and the header "
      "kept, as its source CRC32 shows; an IPS patch goes to the file as it is unless "
      "--headerless. The result's line in the databases and its header are only told: the "
      "exit status is the apply's.");
  apply->callback([apply_args] { RunApply(*apply_args); });

  auto create_args = std::make_shared<CreateArgs>();
  CLI::App* create = patch->add_subcommand(
      "create", "Make the patch that turns ORIGINAL into MODIFIED, written to OUT");
  create->add_option("ORIGINAL", create_args->original, "The ROM the patch applies to")->required();
  create->add_option("MODIFIED", create_args->modified, "The ROM it makes")->required();
  create->add_option("OUT", create_args->out, "The patch file")->required();
  create->add_option("--format", create_args->format,
                     "bps, ips or ups (default: by OUT's extension, else bps)")
      ->check(CLI::IsMember({"bps", "ips", "ups"}));
  create->add_flag("--headerless", create_args->headerless,
                   "Make the patch over the data after the iNES headers");
  AddJsonFlag(create, create_args->json, "One JSON object: the image written");
  create->callback([create_args] { RunCreate(*create_args); });

  struct InfoArgs {
    std::string file;
    bool json = false;
  };
  auto info_args = std::make_shared<InfoArgs>();
  CLI::App* info = patch->add_subcommand(
      "info", "Show a patch's format, sizes, CRC32s, metadata and records (checked whole)");
  info->add_option("PATCH", info_args->file, "The patch; - for standard input")->required();
  AddJsonFlag(info, info_args->json, "One JSON object");
  info->callback([info_args] { RunInfo(info_args->file, info_args->json); });
}

}  // namespace kestrel::cli
