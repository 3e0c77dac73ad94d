// map: the bank map of a ROM as text, JSON or a picture; bank export|import: one bank
// out to a file, or a bank file into the ROM in place.

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/each_file.h"
#include "cli/json_output.h"
#include "cli/map_image.h"
#include "core/io_error.h"
#include "tools/map/bank_io.h"
#include "tools/map/bank_map.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// One page as a TAB-separated text line: caption, hexadecimal offset, free space. RunMap's listing
// and RunImport's result both use it, so a script can read the two alike.
std::string PageLine(const BankPage& page) {
  return page.Caption() + "\t0x" + page.OffsetDigits() + '\t' + page.FreeText();
}

// The same page for --json, with offsets and counts as numbers. It carries no path: MapFile gives
// the path in its summary object, and RunImport adds one itself.
Json PageJson(const BankPage& page) {
  Json j = Typed("page");
  j["kind"] = page.kind == BankKind::Prg ? "prg" : "chr";
  j["bank"] = page.bank;
  j["caption"] = page.Caption();
  j["offset"] = page.offset;
  j["file_offset"] = page.file_offset;
  j["size"] = page.size;
  j["free"] = page.free;
  return j;
}

// Goes by the name alone and opens nothing. The extension includes its dot, hence a size of 4 and
// letters at 1 to 3. Setting bit 0x20 folds ASCII capitals, so 'N' (0x4E) becomes 'n' (0x6E) and
// GAME.NES passes.
void RequireNes(const std::string& file) {
  const std::string ext = fs::path(file).extension().string();
  if (ext.size() != 4 || (ext[1] | 0x20) != 'n' || (ext[2] | 0x20) != 'e' || (ext[3] | 0x20) != 's')
    throw IoError(file, "Not a .nes file");
}

// BANK after ParseBank: which part, and the number within that part, counted from 0.
struct BankArg {
  BankKind kind = BankKind::Prg;
  int bank = 0;
};

// Splits BANK at its first colon: "prg:3" gives the kind "prg" and the digits "3". Whether the ROM
// has such a bank is left to Locate. The ValidationError is a CLI11 ParseError, so Run prints it
// with the usage line and returns 2.
BankArg ParseBank(const std::string& text) {
  BankArg arg;
  const auto colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  // The colon needs its own test: without one, substr takes the whole text, and a bare "prg" would
  // pass as a kind. Mixed case such as "Prg" is refused.
  if (colon == std::string::npos ||
      (kind != "prg" && kind != "chr" && kind != "PRG" && kind != "CHR"))
    throw CLI::ValidationError("BANK", "\"" + text + "\" is not prg:N or chr:N");
  // Only four spellings get this far, so the first letter is enough to tell them apart.
  arg.kind = (kind[0] | 0x20) == 'p' ? BankKind::Prg : BankKind::Chr;
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, arg.bank);
  // Each test stops a different input: "prg:" has no digits, a number too large for int sets ec,
  // "prg:3x" leaves end short of last, and "prg:-1" parses well but is negative.
  if (first == last || ec != std::errc() || end != last || arg.bank < 0)
    throw CLI::ValidationError("BANK", "\"" + text + "\": N is a bank number from 0");
  return arg;
}

// The bank's page, or a usage error naming the banks the ROM has.
BankPage Locate(const std::string& file, const BankArg& arg) {
  try {
    // Only out_of_range is turned into a usage error; an IoError from reading the file passes
    // through to Run's own handler.
    return LocateBank(file, arg.kind, arg.bank);
  } catch (const std::out_of_range& e) {
    throw CLI::ValidationError("BANK", file + ": " + e.what());
  }
}

// CLI11 fills this during parse. The optionals tell an option that was not given from one given an
// empty value.
struct MapArgs {
  std::vector<std::string> files;
  bool json = false;
  std::optional<std::string> image;
  std::optional<std::string> format;  // png or bmp; the name's extension when not given
  bool quiet = false;  // no FILE of map has nothing to do
};

// What the picture is saved as: --format, else the extension of --image (png for -).
std::string NameFormat(const std::string& image) {
  std::string ext = fs::path(image).extension().string();
  // Lower-cases ASCII letters; the dot (0x2E) already has this bit, so ".PNG" becomes ".png" and
  // the result is "png".
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  return ext.empty() ? ext : ext.substr(1);
}
#ifdef KESTREL_MAP_IMAGE
// Needs a.image to be set, as it is dereferenced. For a named file RunMap has already made
// --format and the extension agree, so --format decides only for `-`.
std::string PictureFormat(const MapArgs& a) {
  if (a.format) return *a.format;
  return IsStdio(*a.image) ? "png" : NameFormat(*a.image);
}
#endif

void MapFile(const MapArgs& a, const std::string& file, std::ostream& out);

// Every check of the options comes before the first file is read, so a usage error is never
// preceded by part of a map.
void RunMap(const MapArgs& a) {
  for (const auto& file : a.files) RefuseStdin(file, "map takes .nes files by their names");
  if (a.format && *a.format != "png" && *a.format != "bmp")
    throw CLI::ValidationError("--format", "'" + *a.format + "' is not png or bmp");
  if (a.format && !a.image) throw CLI::ValidationError("--format", "needs --image");
  if (a.image && !IsStdio(*a.image) && !IsMapPictureName(*a.image))
    throw CLI::ValidationError("--image", *a.image + " is not a .png or .bmp file");
  // The extension is compared in lower case: --image A.PNG with --format png passes, --image a.bmp
  // with --format png does not.
  if (a.image && !IsStdio(*a.image) && a.format && NameFormat(*a.image) != *a.format)
    throw CLI::ValidationError("--format", *a.format + " does not agree with " + *a.image +
                                               "; the name's extension chooses the format");
#ifndef KESTREL_MAP_IMAGE
  // The option is registered in such a build too, so that its user gets this reason and not an
  // unknown option.
  if (a.image)
    throw CLI::ValidationError("--image",
                               "this kestrel-cli is built without the window (KESTREL_GUI=OFF), "
                               "which draws map pictures");
#endif
  if (a.image && a.files.size() > 1)
    throw CLI::ValidationError("--image", "saves one picture, so it takes one FILE (" +
                                              std::to_string(a.files.size()) + " given)");
  // With --image - the picture is stdout's, and the map's text goes to stderr.
  if (a.image && IsStdio(*a.image)) {
    // MapFile is called directly because ForEachFile hands its callback a stream, and here it has
    // to be stderr. FILE is required and more than one was refused above, so front() is the only
    // one.
    MapFile(a, a.files.front(), std::cerr);
    return;
  }
  ForEachFile(a.files, !a.json, [&](const std::string& file, std::ostream& out) {
    MapFile(a, file, out);
  });
}

// Reads the input in steps that depend on each other: the header gives the plan, the plan guides
// the reading of the pages, and that returns the totals for the last line. The picture, if asked
// for, comes after all the text.
void MapFile(const MapArgs& a, const std::string& file, std::ostream& out) {
  RequireNes(file);
  const InputFile input(file);  // a member of an archive too
  NES_class header;
  // The path to open is the one InputFile passes to the lambda; `file` stays the name shown to the
  // user.
  input.Run([&](const fs::path& p) { ReadNesHeader(p, header); });
  const BankMapPlan plan = PlanBankMap(header);
  BankMapTotals totals;
  try {
    input.Run([&](const fs::path& p) {
      // Pages are printed from inside the callback, before the totals are known, so lines already
      // written stay when the reading fails later.
      totals = ReadBankMap(p, plan, [&](const BankPage& page, std::span<const std::uint8_t>) {
      if (!a.json) {
        out << PageLine(page) << '\n';
        return;
      }
      PrintJson(PageJson(page), out);
      });
    });
  } catch (const IoError&) {
    // The label as the window leaves it: the counts without totals.
    if (!a.json) out << plan.CountsText() << '\n';
    // Passed on so that the failure is still reported; the summary and the picture below are then
    // skipped.
    throw;
  }
  const std::string info = plan.CountsText() + TotalsText(totals);
  if (a.json) {
    Json j = Typed("summary");
    j["of"] = "map";
    j["path"] = file;
    j["prg_banks"] = plan.prg_banks;
    j["chr_banks"] = plan.chr_banks;
    j["free_prg"] = totals.free_prg;
    j["free_chr"] = totals.free_chr;
    j["info"] = info;
    PrintJson(j, out);
  } else {
    out << info << '\n';
  }
  // The text is whole before the picture is drawn: a picture that cannot be saved
  // does not cut it short.
  out.flush();
#ifdef KESTREL_MAP_IMAGE
  if (a.image) {
    // The fallback name carries the format, such as "map.png". Send is reached only when
    // SaveMapImage has not thrown, so a failed drawing is not sent.
    OutputFile picture(*a.image, "map." + PictureFormat(a));
    input.Run([&](const fs::path& p) { SaveMapImage(p, picture.path()); });
    picture.Send();
  }
#endif
}

// Shared by export and import. An empty `other` is possible only for export, where OUT is
// optional.
struct BankArgs {
  std::string file;
  std::string bank;
  std::string other;  // OUT of an export, IN of an import
  bool json = false;
  std::optional<std::string> format;  // of an export
};

// The arguments, the name and the bank are all checked before the OutputFile is made, so a refused
// call does not get as far as OUT.
void RunExport(const BankArgs& a) {
  const BankArg arg = ParseBank(a.bank);
  const ImageFormat format = ParseFormatOption(a.format);
  RefuseStdin(a.file, "bank export takes a .nes file by its name");
  RequireNes(a.file);
  // The page is not used; the call is made for its usage error when the ROM has no such bank.
  Locate(a.file, arg);
  // An OUT that was given is used as it stands, even if its extension does not match --format;
  // only the suggested name gets the format's extension.
  const std::string named =
      a.other.empty()
          ? WithImageExtension(SuggestedBankPath(a.file, arg.kind, arg.bank).string(), format)
          : a.other;
  OutputFile out(named, WithImageExtension("bank.bin", format));
  const ImageSums sums = ExportBank(a.file, arg.kind, arg.bank, out.path(), format);
  // Sized before it is sent: the scratch copy of an output to stdout goes with the send.
  Json j = ImageJson(named, out.path(), "bank");
  AddSums(j, sums);
  j["source"] = a.file;
  // Sent before the line about it is printed, so a send that throws is not followed by a report of
  // success.
  out.Send();
  if (a.json) {
    PrintJson(j, out.Lines());
  } else {
    out.Lines() << SumsLine(PlainField(named), sums) << '\n';
  }
}

// FILE is written in place, so it can be neither stdin nor a member of an archive. IN is only
// read, and goes through InputFile.
void RunImport(const BankArgs& a) {
  const BankArg arg = ParseBank(a.bank);
  RefuseStdin(a.file, "bank import changes FILE in place");
  RefuseMember(a.file);
  RequireNes(a.file);
  Locate(a.file, arg);
  ImportResult result;
  const InputFile in(a.other);
  in.Run([&](const fs::path& path) { result = ImportBank(a.file, arg.kind, arg.bank, path); });
  // A refusal comes back as a value, not an exception, and is reported against IN. Its first CR LF
  // becomes one space so that the message reads as one line.
  if (!result.done) {
    std::string message = result.refusal;
    const auto crlf = message.find("\r\n");
    if (crlf != std::string::npos) message.replace(crlf, 2, " ");
    ReportError(a.other, PlainField(message));
    return;
  }
  if (a.json) {
    Json j = Typed("page");
    j["path"] = a.file;
    // Merges the page's fields into the object; PageJson has no "path", so the one set above
    // stays.
    j.update(PageJson(result.page));
    PrintJson(j, std::cout);
  } else {
    std::cout << PageLine(result.page) << '\n';
  }
}

}  // namespace

// Options are bound to fields of shared structs, and each callback holds a copy of the pointer.
// The structs therefore outlive this function and are still there when parse fills them and runs
// the callback.
void AddMapCommands(CLI::App& app) {
  auto map_args = std::make_shared<MapArgs>();
  CLI::App* map =
      AddCommand(app, "map", "Show the bank map of each .nes FILE: the free bytes of each bank",
                 "kestrel-cli map [--json] [--image OUT.png|OUT.bmp] FILE...");
  AddJsonFlag(map, map_args->json, "One JSON object per page, then one with the totals");
  map->add_option("--image", map_args->image,
                  "Also save the map picture (.png or .bmp, or - for standard output), as "
                  "the window's Save Map does (one FILE only)");
  map->add_option("--format", map_args->format,
                  "png or bmp: the picture's format (default: the --image name's extension; "
                  "png for --image -, standard output)");
  map->add_option("FILE", map_args->files, "The .nes files")->required();
  AddQuietFlag(map, map_args->quiet);
  NoteSeveralFiles(map, "each map follows a line ==> FILE <== (with --json: one line each); "
                        "--image takes one FILE");
  map->callback([map_args] { RunMap(*map_args); });

  CLI::App* bank =
      AddCommand(app, "bank", "Export one bank of a ROM, or import a bank file into it",
                 "kestrel-cli bank export|import [--json] [--format bin|ihex|srec] FILE "
                 "prg:N|chr:N [OUT|IN]");
  bank->require_subcommand(1);
  // Export and import each have a struct of their own, so neither sees values bound for the other.
  auto export_args = std::make_shared<BankArgs>();
  CLI::App* exp = AddCommand(*bank, "export",
                             "Write bank N of FILE to OUT and print its path, size, CRC32 and SUM32",
                             "kestrel-cli bank export [--format bin|ihex|srec] [--json] FILE "
                             "prg:N|chr:N [OUT]");
  // CLI11 fills positionals in the order they are added: FILE, BANK, then OUT.
  exp->add_option("FILE", export_args->file, "The .nes file")->required();
  exp->add_option("BANK", export_args->bank,
                  "prg:N (16 KB banks) or chr:N (8 KB banks); a last part bank has its own size")
      ->required();
  exp->add_option("OUT", export_args->other,
                  "Bank file, or - for standard output (default: STEM.PRG$NN.bin beside FILE, "
                  ".hex or .srec in those formats)");
  exp->add_option("--format", export_args->format,
                  "bin (default), ihex (Intel HEX) or srec (S-records)");
  AddJsonFlag(exp, export_args->json, "Print the bank file as a JSON object");
  exp->callback([export_args] { RunExport(*export_args); });

  auto import_args = std::make_shared<BankArgs>();
  CLI::App* imp =
      AddCommand(*bank, "import", "Replace bank N of FILE in place with IN (exactly one bank long)",
                 "kestrel-cli bank import [--json] FILE prg:N|chr:N IN");
  imp->add_option("FILE", import_args->file, "The .nes file")->required();
  imp->add_option("BANK", import_args->bank,
                  "prg:N (16 KB banks) or chr:N (8 KB banks); a last part bank has its own size")
      ->required();
  imp->add_option("IN", import_args->other,
                  "Bank file of 16384 (PRG) or 8192 (CHR) bytes, or a part bank's size; - for "
                  "standard input")
      ->required();
  AddJsonFlag(imp, import_args->json, "Print the bank's page as a JSON object");
  imp->callback([import_args] { RunImport(*import_args); });
}

}  // namespace kestrel::cli
