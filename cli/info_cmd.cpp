// info: the information text of headers; ls: the rows of a folder listing.

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "browser/listing.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/each_file.h"
#include "cli/json_output.h"
#include "core/file_io.h"
#include "core/iNes_Mapp.h"
#include "core/ines.h"
#include "core/io_error.h"
#include "core/rom_hash.h"
#include "core/text.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// Reads each input inside input.Run, then writes its text or JSON after the run has returned. What
// is needed from the path handed in (header, size, sums) is therefore copied to the locals above
// the call; the output uses the name as given, so standard input stays "-".
void RunInfo(const std::vector<std::string>& files, bool json, bool hash) {
  CheckStdinFiles(files);
  ForEachFile(files, !json, [&](const std::string& file, std::ostream& out) {
    NES_class record;
    std::optional<RomHash> sums;
    Json size;  // of the copy, for standard input
    const InputFile input(file);
    input.Run([&](const fs::path& path) {
      ReadNesHeader(path, record);
      size = FileSize(path);
      // Must come after ReadNesHeader, since the hash takes the decoded record along with the
      // path. Without --hash, sums stays empty and neither output form mentions it.
      if (hash) sums = HashRomData(path, record);
    });
    NoteNotInes(file, record);
    if (json) {
      auto j = RomJson(file, record, size);
      // The sums are appended to the finished rom object, so they come after the header fields:
      // the JSON type keeps the order of insertion.
      if (sums) {
        j["crc32"] = sums->crc32_hex;
        j["sha1"] = sums->sha1_hex;
      }
      out << JsonLine(j) << '\n';
      return;
    }
    for (const auto& line : InfoLines(record)) out << Cp437ToUtf8(line) << '\n';
    if (sums) out << "CRC32: " << sums->crc32_hex << "\nSHA-1: " << sums->sha1_hex << '\n';
  });
}

// The folder check and the listing error both throw before the first row is written, so a failed
// call leaves no partial listing on standard output.
void RunLs(const std::string& dir, bool by_size, bool json) {
  const FolderCheck check = CheckFolder(dir);
  if (check == FolderCheck::Denied) throw IoError(dir, kAccessDenied);
  if (check == FolderCheck::NotAFolder) throw IoError(dir, kNotAFolder);
  // Catches whatever is left besides Folder, so a value added to FolderCheck would be reported as
  // not found until it gets its own line above.
  if (check != FolderCheck::Folder) throw IoError(dir, kFolderNotFound);
  std::string error;
  // The third state of the result is told through error alone: an empty list with an empty error
  // is simply a folder with no rows, and prints nothing. The flag asks for order by name, hence
  // the negation of by_size.
  const f_list list = ListFolder(dir, !by_size, nullptr, &error);
  if (!error.empty()) throw IoError(dir, error);
  for (const auto& entry : list.items) {
    if (json) {
      // The listing's -66 of a folder is no size.
      const fs::path path = fs::path(dir) / (entry.IsFolder() ? entry.name : entry.file);
      // Null for a .bin whose name has no part word as well as for the other kinds, and the kind
      // field below relies on that: game.prg.bin gives "piece", game.bin gives "file".
      const char* piece = entry.kind == EntryKind::Bin ? PieceWord(path) : nullptr;
      // A "rom" row here carries just name, path and size, not the header fields that RomJson
      // gives under the same type word. It has no kind either, as its type already tells it.
      Json j = Typed(entry.kind == EntryKind::Nes ? "rom" : "entry");
      j["name"] = entry.name;
      j["path"] = path.string();
      if (entry.kind != EntryKind::Nes)
        j["kind"] = entry.IsFolder() ? "folder" : piece ? "piece" : "file";
      j["size"] = entry.IsFolder() ? Json() : Json(entry.size);
      PrintJson(j, std::cout);
    } else {
      std::cout << PlainField(entry.name) << '\t' << SizeText(entry) << '\n';
    }
  }
}

}  // namespace

void AddInfoCommands(CLI::App& app) {
  struct InfoArgs {
    std::vector<std::string> files;
    bool json = false;
    bool hash = false;
    bool quiet = false;  // no FILE of info has nothing to do
  };
  // The options are bound by reference to these fields and the callback runs during parsing, after
  // this function has returned. The callback's copy of the shared pointer keeps the fields alive
  // until then; a plain local would dangle.
  auto info_args = std::make_shared<InfoArgs>();
  CLI::App* info = AddCommand(app, "info", "Show the decoded iNES header of each FILE",
                              "kestrel-cli info [--json] [--hash] FILE...");
  AddJsonFlag(info, info_args->json, "One JSON object per file");
  info->add_flag("--hash", info_args->hash,
                 "Add the CRC32 and SHA-1 of the PRG and CHR data (no header, no trainer)");
  info->add_option("FILE", info_args->files, "ROM or header image; - for standard input")->required();
  AddQuietFlag(info, info_args->quiet);
  NoteSeveralFiles(info, "each text follows a line ==> FILE <== (with --json: one line each)");
  info->callback([info_args] { RunInfo(info_args->files, info_args->json, info_args->hash); });

  struct LsArgs {
    std::string dir = ".";
    bool by_size = false;
    bool json = false;
  };
  auto ls_args = std::make_shared<LsArgs>();
  CLI::App* ls = AddCommand(app, "ls", "List the folders, .nes and .bin files of DIR",
                            "kestrel-cli ls [--by-size] [--json] [DIR]");
  ls->add_flag("--by-size", ls_args->by_size, "Order the files by size instead of name");
  AddJsonFlag(ls, ls_args->json, "One JSON object per row");
  // Not required, so without DIR the initial "." stays in place.
  ls->add_option("DIR", ls_args->dir, "Folder to list (default: the working folder)");
  ls->callback([ls_args] { RunLs(ls_args->dir, ls_args->by_size, ls_args->json); });
}

}  // namespace kestrel::cli
