// identify, verify, db show|stats, rename: ROMs against the cartridge databases.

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
#include "core/io_error.h"
#include "core/text.h"
#include "tools/database/chip_match.h"
#include "tools/database/database.h"
#include "tools/database/identify.h"
#include "tools/database/implied_header.h"
#include "tools/database/missing.h"
#include "tools/database/rename.h"
#include "tools/database/verify.h"

namespace kestrel::cli {
namespace fs = std::filesystem;
namespace {

// The range constructor turns each string into a path and keeps the order, which matters because
// the first database that knows a ROM decides. An empty list stays empty; RunVerify takes that as
// no --db given.
std::vector<fs::path> Paths(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// FILE TAB STATUS TAB TITLE TAB SOURCE.
std::string IdentifyLine(const std::string& file, const db::Identification& id) {
  // A ROM without an entry still gets four fields: its status is followed by two tabs, so title
  // and source are empty and a script can split the line as usual. id.db is read only when
  // id.entry is set.
  std::string line = PlainField(file) + '\t' + db::StatusText(id) + '\t';
  if (id.entry)
    line += PlainField(db::TitleText(id)) + '\t' + PlainField(db::SourceOf(*id.db));
  else
    line += '\t';
  return line;
}

// The words of a text as one lower-case word: "Bad Dump" is "bad-dump".
std::string LowerWord(const std::string& text) {
  // A run of other characters becomes one '-', and none is left at either end: "Bad, Dump!" grows
  // to "bad-", then "bad-dump-", and the last loop cuts it to "bad-dump". Bytes outside ASCII
  // count as separators. A text without a letter or digit gives an empty word, which ShowJson
  // writes as null.
  std::string word;
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z')
      word += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      word += c;
    else if (!word.empty() && word.back() != '-')
      word += '-';
  }
  while (!word.empty() && word.back() == '-') word.pop_back();
  return word;
}

// The databases are loaded once and outside the try, so an error thrown there ends the command,
// while an IoError from one FILE is reported and the next FILE is still identified.
void RunIdentify(const std::vector<std::string>& dbs, const std::vector<std::string>& files,
                 bool json) {
  CheckStdinFiles(files);
  const db::DbSet set = db::DbSet::Load(Paths(dbs));
  db::KeyReader reader(db::NeedsOf(set));
  for (const std::string& file : files) {
    try {
      const InputFile input(file);
      // The path may be that of a temporary copy, of standard input or of an archive member, so
      // the output names `file` as it was typed.
      input.Run([&](const fs::path& path) {
        const db::Identification id = db::Identify(reader.OfFile(path), set);
        if (json)
          PrintJson(MatchJson(file, id), std::cout);
        else
          std::cout << IdentifyLine(file, id) << '\n';
      });
    } catch (const IoError& e) {
      ReportError(e);
    }
  }
}

// Prints the results as VerifyFolder hands them over. Problem pays no heed to rows_: with
// --missing the files' rows are left out, but a problem is still reported and still fails the run.
class CliVerifySink : public db::VerifySink {
 public:
  CliVerifySink(bool json, bool rows) : json_(json), rows_(rows) {}
  void Row(const std::string& file, const db::Identification& id) override {
    if (!rows_) return;
    if (json_)
      PrintJson(MatchJson(file, id), std::cout);
    else
      std::cout << IdentifyLine(file, id) << '\n';
  }
  void Problem(const std::string& file, const std::string& message) override {
    std::cout.flush();
    std::cout.flush();
    if (json_) PrintJsonError(file, message);
    ReportNote(PlainField(file) + ": " + PlainField(message));
    FailRun();
  }

 private:
  bool json_;
  bool rows_;
};

struct VerifyArgs {
  std::vector<std::string> dbs;
  bool recursive = false;
  std::string dir;
  bool json = false;
  bool missing = false;
  std::optional<std::string> fixdat;
};

// Json() is null, so a value the DAT doesn't state reads as null and not as an empty string. The
// text is built before the call either way: the hex of a hash that isn't set is made and then
// dropped.
Json OrNull(bool has, const std::string& text) { return has ? Json(text) : Json(); }

// GAME TAB SOURCE, or a `missing` object.
void PrintMissing(const db::DatSummary& s, bool json) {
  for (const db::DatGame& game : s.missing_games) {
    if (!json) {
      std::cout << PlainField(game.name) << '\t' << PlainField(db::SourceOf(*s.db)) << '\n';
      continue;
    }
    Json j = Typed("missing");
    j["name"] = game.name;
    j["source"] = db::SourceOf(*s.db);
    Json roms = Json::array();
    for (const db::DbEntry* rom : game.roms) {
      Json r;
      r["name"] = OrNull(!rom->rom_name.empty(), rom->rom_name);
      r["size"] = rom->has_size ? Json(rom->size) : Json();
      r["crc32"] = OrNull(rom->has_crc, db::HexOf(rom->crc));
      r["sha1"] = OrNull(rom->has_sha1, db::HexOf(rom->sha1));
      roms.push_back(r);
    }
    j["roms"] = roms;
    PrintJson(j, std::cout);
  }
}

void RunVerify(const VerifyArgs& a) {
  const std::vector<fs::path> given = Paths(a.dbs);
  // The two lists differ only without --db: Load gets the empty list as it is, while
  // CheckFixdatTarget and WriteFixdat are given the default paths.
  const std::vector<fs::path> paths = given.empty() ? db::DefaultDatabasePaths() : given;
  if (a.fixdat) {
    if (IsStdio(*a.fixdat))
      throw CLI::ValidationError("--fixdat", "writes a file: standard output carries the rows");
    db::CheckFixdatTarget(*a.fixdat, paths, a.dir, a.recursive);
  }
  // The databases are read while the folder is walked.
  std::optional<db::DbSet> set;
  CliVerifySink sink(a.json, !a.missing);
  db::VerifyOptions options;
  options.recursive = a.recursive;
  // VerifyFolder gets the databases through the callback, which fills `set` and returns a
  // reference into it. `set` is declared out here so that the databases live to the end of this
  // function, where the summaries' db pointers are still read.
  const db::VerifyCounts counts = db::VerifyFolder(
      a.dir, [&]() -> const db::DbSet& { return set.emplace(db::DbSet::Load(given)); }, options,
      sink);
  // The walk yields counts.dats, so this test has to follow it; without --missing the files' rows
  // are already out by then. When both options were given, the error names --missing.
  if ((a.missing || a.fixdat) && counts.dats.empty())
    throw IoError(a.missing ? "--missing" : "--fixdat",
                  "no DAT among the databases: only a DAT lists the games to have");
  if (a.missing)
    for (const db::DatSummary& s : counts.dats) PrintMissing(s, a.json);
  if (a.json) {
    // The order is rows or missing games, then this object, then one for each DAT. Both kinds have
    // the type summary, so `of` tells them apart.
    Json j = Typed("summary");
    j["of"] = "verify";
    j["verified"] = counts.verified;
    j["ok"] = counts.ok;
    j["header_differs"] = counts.header_differs;
    j["bad_dumps"] = counts.bad_dumps;
    j["overdumps"] = counts.overdumps;
    j["unknown"] = counts.unknown;
    j["problems"] = counts.problems;
    PrintJson(j, std::cout);
    for (const db::DatSummary& s : counts.dats) {
      Json d = Typed("summary");
      d["of"] = "dat";
      d["path"] = s.db->path().string();
      d["have"] = s.have;
      d["missing"] = s.missing;
      d["not_in_it"] = s.not_in_it;
      PrintJson(d, std::cout);
    }
  }
  if (a.fixdat) db::WriteFixdat(*a.fixdat, counts.dats, paths, a.dir, a.recursive);
  std::cout.flush();
  std::cerr << db::CountsText(counts) << '\n';
  for (const db::DatSummary& s : counts.dats)
    std::cerr << PlainField(s.db->path().string()) << ": " << db::DatCountsText(s) << '\n';
  // With 10 files verified and 9 ok the run fails, whatever the tenth turned out to be. With 0 of
  // 0 this test passes, and only a reported problem fails the run.
  if (counts.ok != counts.verified) FailRun();
}

// Null stands for what the database doesn't state, and there are two tests for it. Mapper, timing
// and console type are unstated when negative; submapper, sizes and battery count only when
// c.known is set. So a submapper of 0 is written as 0 for a known cartridge and as null otherwise.
nlohmann::ordered_json ShowJson(const db::Database& d, const db::DbEntry& e) {
  const db::DbCartridge& c = e.cart;
  const nlohmann::ordered_json none;
  Json j = Typed("match");
  j["title"] = db::TitleOf(d, e);
  j["source"] = db::SourceOf(d);
  j["status"] = LowerWord(e.status).empty() ? none : Json(LowerWord(e.status));
  j["mapper"] = c.mapper >= 0 ? Json(c.mapper) : none;
  j["submapper"] = c.known ? nlohmann::ordered_json(c.submapper) : none;
  j["prg_bytes"] = c.known ? nlohmann::ordered_json(c.prg_bytes) : none;
  j["chr_bytes"] = c.known ? nlohmann::ordered_json(c.chr_bytes) : none;
  j["chr_ram_bytes"] = c.known ? nlohmann::ordered_json(c.chr_ram_bytes) : none;
  j["battery"] = c.known ? nlohmann::ordered_json(c.battery) : none;
  j["mirroring"] = c.four_screen                                ? nlohmann::ordered_json("four-screen")
                   : c.mirroring == db::DbMirroring::Vertical   ? nlohmann::ordered_json("vertical")
                   : c.mirroring == db::DbMirroring::Horizontal ? nlohmann::ordered_json("horizontal")
                                                                : none;
  j["timing"] = c.timing >= 0 ? nlohmann::ordered_json(c.timing) : none;
  j["console_type"] = c.console_type >= 0 ? nlohmann::ordered_json(c.console_type) : none;
  const auto header = db::ImpliedHeader(c, nullptr);
  j["header"] = header ? Json(LowerHex(*header)) : none;
  // Entries of other formats have no year or publisher key at all; a software list entry without
  // them has the keys with null.
  if (d.format() == db::DbFormat::SoftwareList) {
    j["year"] = e.year.empty() ? none : Json(e.year);
    j["publisher"] = e.publisher.empty() ? none : Json(e.publisher);
  }
  return j;
}

// SOURCE TAB TITLE TAB STATUS TAB what the entry says.
std::string ShowLine(const db::Database& d, const db::DbEntry& e) {
  const db::DbCartridge& c = e.cart;
  std::string says;
  // Puts the comma before each part but the first, so a part can be left out freely: an unknown
  // cartridge with the year 1988 and a size of 40976 gives "year 1988, size 40976".
  const auto add = [&says](const std::string& part) { says += (says.empty() ? "" : ", ") + part; };
  if (!e.year.empty()) add("year " + e.year);
  if (!e.publisher.empty()) add("publisher " + e.publisher);
  if (c.known) {
    if (c.mapper >= 0) add("mapper " + std::to_string(c.mapper));
    if (c.nes2) add("submapper " + std::to_string(c.submapper));
    add("prg " + db::SizeWord(c.prg_bytes));
    add("chr " + db::SizeWord(c.chr_bytes));
    if (c.HasChrRam()) add("chr-ram " + db::SizeWord(c.chr_ram_bytes));
    if (c.four_screen) add("four-screen");
    else if (c.mirroring != db::DbMirroring::Unknown)
      add(c.mirroring == db::DbMirroring::Vertical ? "vertical" : "horizontal");
    if (c.battery) add("battery");
    if (c.timing >= 0) add(std::string("timing ") + db::TimingWord(c.timing));
    if (c.console_type == 1) add("vs");
    if (c.console_type == 2) add("playchoice-10");
    const auto header = db::ImpliedHeader(c, nullptr);
    add(header ? "header " + UpperHex(*header) : std::string(db::kNoMapperText));
  } else if (e.has_size) {
    add("size " + std::to_string(e.size));
  }
  return PlainField(db::SourceOf(d)) + '\t' + PlainField(db::TitleOf(d, e)) + '\t' +
         PlainField(e.status.empty() ? "-" : e.status) + '\t' + says;
}

// Runs as a CLI11 validator, where an empty string means accepted and other text is the error to
// show. The parsed values are dropped; RunShow parses the text again.
std::string CheckHash(const std::string& text) {
  db::Sha1 sha1{};
  std::uint32_t crc = 0;
  if (db::ParseCrc(text, crc) || db::ParseSha1(text, sha1)) return {};
  return "'" + text + "' is not a CRC32 (8 hex digits) or SHA-1 (40 hex digits)";
}

// Asks each database in turn and prints at most one line for each, so one hash can give several
// lines. A database with a chip index is searched through that alone; another is searched by its
// entries' own hashes first and, failing that, by the hashes of their parts.
void RunShow(const std::vector<std::string>& dbs, bool json, const std::string& hash) {
  const db::DbSet set = db::DbSet::Load(Paths(dbs));
  db::Sha1 sha1{};
  std::uint32_t crc = 0;
  // Whether the text is a SHA-1 picks the search for the whole run. ParseCrc's result isn't looked
  // at, because CheckHash lets through only what one of the two parsers takes.
  const bool by_sha1 = db::ParseSha1(hash, sha1);
  if (!by_sha1) db::ParseCrc(hash, crc);
  bool found = false;
  for (const db::Database& d : set.databases()) {
    if (const db::ChipIndex* chips = d.chip_index()) {
      const db::ChipHit hit = by_sha1 ? chips->FindSha1(d.entries(), sha1) : chips->FindCrc(d.entries(), crc, 0);
      if (!hit.entry) continue;
      found = true;
      if (json) {
        Json j = ShowJson(d, *hit.entry);
        j["chip"] = db::ChipText(hit);
        std::cout << JsonLine(j) << '\n';
      } else {
        std::cout << ShowLine(d, *hit.entry) << '\t' << PlainField(db::ChipText(hit)) << '\n';
      }
      continue;
    }
    const db::DbEntry* e = by_sha1 ? d.FindSha1(sha1) : d.FindCrc(crc);
    if (!e) {
      // The NES 2.0 database also hashes each game's PRG and CHR ROM on their own.
      const char* part = nullptr;
      // The has_ flags come first, so a part without the hash in question can't match by what its
      // unset field happens to hold.
      const auto same = [&](const db::DbPartHash& h) {
        return by_sha1 ? h.has_sha1 && h.sha1 == sha1 : h.has_crc && h.crc == crc;
      };
      for (const db::DbCutEntry& cut : d.cut_entries()) {
        // PRG is tried first, so a cut where both parts match is shown as prgrom. An empty CHR
        // part is passed over: all empty data share one hash (the CRC32 of no bytes is 00000000),
        // so it would match games that have no CHR ROM.
        const char* which = same(cut.prg) ? "prgrom" : cut.chr.size > 0 && same(cut.chr) ? "chrrom" : nullptr;
        // The lowest entry index wins, whatever the order of the cuts: matches for entries 7, 3
        // and 5 take 7, then 3, and pass over 5. `part` is set together with `e`, so it is not
        // null once an entry is found here.
        if (which && (!e || cut.entry < d.IndexOf(*e))) {
          e = &d.entries()[cut.entry];
          part = which;
        }
      }
      if (!e) continue;
      found = true;
      if (json) {
        Json j = ShowJson(d, *e);
        j["part"] = part;
        std::cout << JsonLine(j) << '\n';
      } else {
        std::cout << ShowLine(d, *e) << '\t' << part << '\n';
      }
      continue;
    }
    found = true;
    std::cout << (json ? JsonLine(ShowJson(d, *e)) : ShowLine(d, *e)) << '\n';
  }
  if (!found) ReportError(hash + ": not in the databases");
}

void RunStats(const std::vector<std::string>& dbs, bool json) {
  const db::DbSet set = db::DbSet::Load(Paths(dbs));
  for (const db::Database& d : set.databases()) {
    if (json) {
      Json j = Typed("database");
      j["path"] = d.path().string();
      // The last arm takes whatever the tests above don't name, so a new DbFormat value would be
      // printed as software-list until it gets an arm of its own.
      j["format"] = d.format() == db::DbFormat::NstDatabase ? "nstdatabase"
                    : d.format() == db::DbFormat::MameHash  ? "mame-hash"
                    : d.format() == db::DbFormat::Logiqx    ? "logiqx"
                    : d.format() == db::DbFormat::Nes20Db   ? "nes20db"
                    : d.format() == db::DbFormat::Clrmamepro ? "clrmamepro"
                                                            : "software-list";
      j["entries"] = d.entries().size();
      j["distinct_hashes"] = d.distinct_hashes();
      j["ignored"] = d.ignored().size();
      // A missing nodump_chips means the database has no chip index, while 0 means an index
      // without such chips. over_cut_limit is simply left out at 0.
      if (d.chip_index()) j["nodump_chips"] = d.nodump_chips();
      if (d.cuts_over_limit() > 0) j["over_cut_limit"] = d.cuts_over_limit();
      // The same entries the note on stderr names, for a script to read.
      Json left_out = Json::array();
      // `left_out` starts as an array, so a database with nothing ignored gives [] and not null.
      // The nested braces make an object with the keys line and reason.
      for (const db::IgnoredEntry& ignored : d.ignored())
        left_out.push_back({{"line", ignored.line}, {"reason", ignored.reason}});
      j["ignored_entries"] = left_out;
      PrintJson(j, std::cout);
    } else {
      std::cout << PlainField(d.path().string()) << '\t' << db::FormatText(d.format()) << '\t'
              << CountOf(d.entries().size(), "entry", "entries") << '\t'
              << CountOf(d.distinct_hashes(), "distinct hash", "distinct hashes") << '\t'
              << d.ignored().size() << " ignored";
      if (d.chip_index())
        std::cout << '\t' << CountOf(d.nodump_chips(), "nodump chip", "nodump chips");
      // More PRG or CHR sizes than a ROM is cut at: these are found by <rom> alone.
      if (d.cuts_over_limit() > 0)
        std::cout << '\t' << CountOf(d.cuts_over_limit(), "entry over the cut limit", "entries over the cut limit");
      std::cout << '\n';
    }
    // The row goes out before the notes, so on one terminal a database's ignored entries follow
    // its own line. The notes are printed with --json too.
    std::cout.flush();
    for (const db::IgnoredEntry& ignored : d.ignored())
      std::cerr << "kestrel-cli: " << PlainField(d.path().string()) << ": line " << ignored.line
                << ": entry ignored: " << PlainField(ignored.reason) << '\n';
  }
}

class CliRenameSink : public db::RenameSink {
 public:
  CliRenameSink(bool json, bool dry_run) : json_(json), dry_run_(dry_run) {}
  void Renamed(const fs::path& from, const fs::path& to) override {
    // The plain line is the same for a dry run and a real one; only the JSON object tells them
    // apart, through dry_run.
    if (!json_) {
      std::cout << PlainField(from.string()) << " -> " << PlainField(to.string()) << '\n';
      return;
    }
    Json j = Typed("renamed");
    j["path"] = from.string();
    j["to"] = to.string();
    j["dry_run"] = dry_run_;
    PrintJson(j, std::cout);
  }
  void Problem(const fs::path& file, const std::string& message) override {
    std::cout.flush();
    std::cout.flush();
    if (json_) PrintJsonError(file.string(), message);
    ReportNote(PlainField(file.string()) + ": " + PlainField(message));
    FailRun();
  }

 private:
  bool json_;
  bool dry_run_;
};

// The DAT is loaded before the folder is handed on, so an error thrown in loading leaves the
// folder as it was. dry_run goes to RenameFromDat and to the sink, which only prints it.
void RunRename(const std::string& dat, bool dry_run, const std::string& dir, bool json) {
  const db::Database database = db::Database::Load(dat);
  CliRenameSink sink(json, dry_run);
  db::RenameFromDat(dir, database, dry_run, sink);
}

}  // namespace

void AddDbCommands(CLI::App& app) {
  // CLI11 keeps a reference to `dbs` and fills it while parsing, after AddDbCommands has returned.
  // That is why each command's arguments sit in a shared_ptr that its callback captures by value:
  // a plain local would be gone by then.
  const auto db_option = [](CLI::App* sub, std::vector<std::string>& dbs) {
    sub->add_option("--db", dbs,
                                        "A database: NstDatabase.xml, nes.hsi, nes.xml, nes20db.xml, a Logiqx or clrmamepro DAT; repeatable, replaces "
                    "the installed ones, the first that knows a ROM decides")
        ->expected(1)
        ->allow_extra_args(false)  // one file per --db: the FILE arguments stay positional
        ->take_all();
  };

  struct IdentifyArgs {
    std::vector<std::string> dbs, files;
    bool json = false;
    bool quiet = false;  // every FILE of identify gets its line
  };
  auto identify_args = std::make_shared<IdentifyArgs>();
  CLI::App* identify = AddCommand(app, "identify", "Identify each FILE by its hash in the databases",
                                  "kestrel-cli identify [--db FILE]... [--json] FILE...");
  db_option(identify, identify_args->dbs);
  AddJsonFlag(identify, identify_args->json, "One JSON object per FILE");
  identify->add_option("FILE", identify_args->files, "ROM file; - for standard input")->required();
  AddQuietFlag(identify, identify_args->quiet);
  identify->callback([identify_args] {
    RunIdentify(identify_args->dbs, identify_args->files, identify_args->json);
  });

  auto verify_args = std::make_shared<VerifyArgs>();
  CLI::App* verify = AddCommand(
      app, "verify", "Identify every .nes of DIR, also inside its .zip and .7z archives",
      "kestrel-cli verify [--db FILE]... [--recursive] [--missing] [--fixdat FILE] [--json] DIR");
  // footer() replaces the text set before, so the old text is read back and put behind the new
  // one.
  verify->footer("Exit status: 0 when every file is ok, 1 when any is not (header differs, bad "
                 "dump, overdump, unknown) or could not be read.\n" +
                 verify->get_footer());
  db_option(verify, verify_args->dbs);
  verify->add_flag("--recursive", verify_args->recursive, "Also the sub-folders of DIR");
  verify->add_flag("--missing", verify_args->missing,
                   "In place of the files' lines, each game of the DATs that DIR lacks");
  verify->add_option("--fixdat", verify_args->fixdat,
                     "Write the games of the DATs that DIR lacks into FILE, as a Logiqx DAT");
  AddJsonFlag(verify, verify_args->json, "One JSON object per file, then the counts");
  verify->add_option("DIR", verify_args->dir, "Folder of ROMs")->required();
  verify->callback([verify_args] { RunVerify(*verify_args); });

  CLI::App* dbcmd = AddCommand(app, "db", "Look into the databases: show an entry, count them",
                               "kestrel-cli db show [--db FILE]... [--json] HASH | db stats "
                               "[--db FILE]... [--json]");
  dbcmd->require_subcommand(1);
  struct ShowArgs {
    std::vector<std::string> dbs;
    bool json = false;
    std::string hash;
  };
  auto show_args = std::make_shared<ShowArgs>();
  CLI::App* show = dbcmd->add_subcommand("show", "The entries of a CRC32 or SHA-1 in every database");
  db_option(show, show_args->dbs);
  AddJsonFlag(show, show_args->json, "One JSON object per entry");
  show->add_option("HASH", show_args->hash, "CRC32 (8 hex digits) or SHA-1 (40), either case")
      ->required()
      ->check(CLI::Validator(CheckHash, ""));
  show->callback([show_args] { RunShow(show_args->dbs, show_args->json, show_args->hash); });

  struct StatsArgs {
    std::vector<std::string> dbs;
    bool json = false;
  };
  auto stats_args = std::make_shared<StatsArgs>();
  CLI::App* stats = dbcmd->add_subcommand(
      "stats", "Per database its path, format, entries, distinct hashes and ignored entries");
  db_option(stats, stats_args->dbs);
  AddJsonFlag(stats, stats_args->json, "One JSON object per database");
  stats->callback([stats_args] { RunStats(stats_args->dbs, stats_args->json); });

  struct RenameArgs {
    std::string dat;
    bool dry_run = false;
    std::string dir;
    bool json = false;
  };
  auto rename_args = std::make_shared<RenameArgs>();
  CLI::App* rename = AddCommand(app, "rename",
                                "Rename each .nes of DIR that a Logiqx or clrmamepro DAT identifies to its game's name",
                                "kestrel-cli rename --db DAT [--dry-run] [--json] DIR");
  // One required string and not db_option: rename works from a single DAT and does not fall back
  // on the installed databases.
  rename->add_option("--db", rename_args->dat, "The Logiqx or clrmamepro DAT")->required();
  rename->add_flag("--dry-run", rename_args->dry_run, "Print what would be renamed, rename nothing");
  AddJsonFlag(rename, rename_args->json, "One JSON object per file renamed");
  rename->add_option("DIR", rename_args->dir, "Folder of ROMs")->required();
  rename->callback([rename_args] {
    RunRename(rename_args->dat, rename_args->dry_run, rename_args->dir, rename_args->json);
  });
}

}  // namespace kestrel::cli
