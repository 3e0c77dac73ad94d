// assemble: chip images read back from a cartridge made into a .nes ROM.

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "tools/database/assemble.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// The options as the parser fills them in. mapper and mirroring are optional so that GivenOf can
// tell an option left out from one given with an empty value.
struct AssembleArgs {
  std::vector<std::string> dbs;
  std::vector<std::string> images;  // PRG.bin [CHR.bin]
  std::optional<std::string> out;
  std::optional<std::string> mapper;
  std::optional<std::string> mirroring;
  bool battery = false;
  bool json = false;
};

// The header is given as a pair or not at all. With neither option the result is empty, which
// leaves the header to the databases; --battery alone is refused, because it only adds to a given
// header.
std::optional<db::GivenHeader> GivenOf(const AssembleArgs& a) {
  if (!a.mapper && !a.mirroring) {
    if (a.battery) throw CLI::ValidationError("--battery", "goes with --mapper and --mirroring");
    return std::nullopt;
  }
  // Exactly one of the two is there at this point, and the error is put on that one.
  if (!a.mapper || !a.mirroring)
    throw CLI::ValidationError(a.mapper ? "--mapper" : "--mirroring",
                               "--mapper and --mirroring are given together");
  db::GivenHeader given;
  const std::string& m = *a.mapper;
  const auto [end, error] = std::from_chars(m.data(), m.data() + m.size(), given.mapper);
  // The whole text must be the number: for "12x" from_chars stops at the x, so `end` falls short
  // and the text is refused. "256" is read in full but fails the range.
  if (m.empty() || error != std::errc() || end != m.data() + m.size() || given.mapper < 0 ||
      given.mapper > 255)
    throw CLI::ValidationError("--mapper", "'" + m + "' is not a mapper number 0-255");
  if (*a.mirroring != "h" && *a.mirroring != "v" && *a.mirroring != "4")
    throw CLI::ValidationError("--mirroring",
                               "'" + *a.mirroring + "' is not h (horizontal), v (vertical) or 4 "
                               "(four-screen)");
  // The check above leaves "h", "v" or "4", so the first character is the whole value.
  given.mirroring = (*a.mirroring)[0];
  given.battery = a.battery;
  return given;
}

void RunAssemble(const AssembleArgs& a) {
  // The arguments are checked before the databases are loaded and AssembleRom runs, so a usage
  // error ends the command before any ROM is written.
  for (const auto& image : a.images) RefuseStdin(image, "assemble reads each chip image by its name");
  const std::optional<db::GivenHeader> given = GivenOf(a);
  db::AssembleRequest request;
  request.prg = a.images[0];
  if (a.images.size() > 1) request.chr = a.images[1];
  if (a.out) request.out = *a.out;
  request.given = given;
  // A game given its header is made also where no database is installed to know it.
  db::DbSet set;
  try {
    set = db::DbSet::Load({a.dbs.begin(), a.dbs.end()});
  } catch (const db::NoDatabaseError&) {
    // Without a given header the databases are the one source for it, so the error goes on to the
    // caller. With one, `set` stays empty and the run continues.
    if (!given) throw;
  }
  const db::AssembleResult r = db::AssembleRom(request, set);
  // Without a CHR image the second pointer is null and is skipped. An image whose trimming text is
  // empty gets no note.
  for (const db::ChipRead* read : {&r.prg, r.chr ? &*r.chr : nullptr})
    if (read && !db::TrimmedText(*read).empty()) ReportNote(PlainField(db::TrimmedText(*read)));
  if (a.json) {
    Json image = ImageJson(r.written, "rom");
    AddSums(image, r.sums);
    image["source"] = a.images[0];
    PrintJson(image, std::cout);
    PrintJson(MatchJson(r.written.string(), r.check), std::cout);
    return;
  }
  const std::string written = PlainField(r.written.string());
  if (r.header_from_database) {
    std::cout << written << "\theader from " << PlainField(r.source) << ": " << PlainField(r.title)
              << '\n';
  } else {
    // `given` is read here without a test: this branch relies on AssembleRom reporting
    // header_from_database whenever no header was given.
    std::cout << written << "\theader from --mapper " << given->mapper << " --mirroring "
              << given->mirroring << (given->battery ? " --battery" : "") << '\n';
  }
  // The ROM written, identified again as identify does.
  std::cout << written << '\t' << db::StatusText(r.check) << '\t';
  // The line has four fields either way: path, status, title and source. Without an entry the last
  // two are empty but their tabs are kept, so a reader can split each line alike.
  if (r.check.entry)
    std::cout << PlainField(db::TitleOf(*r.check.db, *r.check.entry)) << '\t'
              << PlainField(db::SourceOf(*r.check.db));
  else
    std::cout << '\t';
  std::cout << '\n';
}

}  // namespace

void AddAssembleCommands(CLI::App& app) {
  // The parser writes into these fields after this function has returned. The callback's copy of
  // the shared pointer keeps them alive until then.
  auto args = std::make_shared<AssembleArgs>();
  CLI::App* assemble = AddCommand(
      app, "assemble",
      "Make a .nes ROM of chip images read back from a cartridge: each image trimmed to the "
      "part it repeats, the game found in the databases and its header written",
      "kestrel-cli assemble [--db FILE]... [--out GAME.nes] [--mapper N --mirroring h|v|4 "
      "[--battery]] PRG.bin [CHR.bin]");
  // Each --db takes one FILE and no more, so in "--db a.xml PRG.bin" the image is not swallowed as
  // a second database. take_all gathers the repeated options in the order given.
  assemble
      ->add_option("--db", args->dbs,
                   "A database: NstDatabase.xml, nes.hsi, nes.xml, nes20db.xml, a Logiqx or clrmamepro DAT; repeatable, replaces "
                   "the installed ones, the first that knows the game decides")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  assemble->add_option("--out", args->out,
                       "The ROM to write (default: the game's title, or the PRG image's stem, "
                       "+ .nes beside the PRG image; never over a file already there)");
  assemble->add_option("--mapper", args->mapper,
                       "For a game no database knows: the mapper number, 0-255");
  assemble->add_option("--mirroring", args->mirroring,
                       "For a game no database knows: h (horizontal), v (vertical) or 4 "
                       "(four-screen)");
  assemble->add_flag("--battery", args->battery, "For a game no database knows: battery-backed RAM");
  AddJsonFlag(assemble, args->json,
              "JSON objects: the image of the ROM written (its crc32 and sum32), then its match");
  // At least one image is required, which is what lets RunAssemble read images[0] without a check.
  assemble->add_option("IMAGE", args->images, "The PRG chip image, then the CHR chip image if any")
      ->required()
      ->expected(1, 2);
  assemble->callback([args] { RunAssemble(*args); });
}

}  // namespace kestrel::cli
