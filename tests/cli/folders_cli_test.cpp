// Folders across the commands: one text for a missing folder and one for a file in a
// folder's place; output folders made when missing, never through a link in the place of
// one. And the options every command shares the meaning of: -V, --quiet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;
using Bytes = std::vector<std::uint8_t>;

// A folder with a ROM, its chip images, a dump, a Logiqx DAT and a plain file "afile".
struct Folder {
  test::TempDir dir;
  Folder() {
    const auto rom = test::MakeRom(MakeHeader(1, 0));
    test::WriteBytes(dir / "Game.nes", rom);
    test::WriteBytes(dir / "Game.hdr.bin", Bytes(rom.begin(), rom.begin() + 16));
    test::WriteBytes(dir / "Game.prg.bin", Bytes(rom.begin() + 16, rom.end()));
    test::WriteBytes(dir / "dump.bin", Bytes(65536, 0x42));
    test::WriteText(dir / "games.dat",
                    "<?xml version=\"1.0\"?>\n<datafile><header><name>x</name></header>\n"
                    "<game name=\"G\"><rom name=\"G.nes\" size=\"16400\" crc=\"12345678\"/></game>\n"
                    "</datafile>\n");
    test::WriteText(dir / "afile", "not a folder");
  }
  std::string path() const { return dir.path().string(); }
};

// Every command that takes a folder: the same two texts, status 1, nothing written.
TEST(CliFolders, MissingIsFolderNotFoundAndAFileIsNotAFolderInEveryCommand) {
  Folder f;
  const auto before = test::Snapshot(f.dir.path());
  const std::vector<std::vector<std::string>> commands = {
      {"ls", "DIR"},
      {"csv", "DIR", "-"},
      {"verify", "--db", "games.dat", "DIR"},
      {"rename", "--db", "games.dat", "DIR"},
      {"analyse", "dump.bin", "DIR"},
      {"sort", "DIR", "--by", "battery", "--to", "out"},
      {"sort", ".", "--by", "battery", "--to", "DIR"},
      {"split", "--out", "DIR", "Game.nes"},
      {"splice", "--out", "DIR", "Game.hdr.bin"},
      {"multi", "--out", "DIR", "Game.nes", "Game.nes"},
  };
  const struct {
    std::string dir;
    std::string message;
    std::string as_output;  // what an output folder gets: a missing one is made
  } folders[] = {
      {"missing", "Folder not found", ""},
      {"afile", "Not a folder", "Not a folder"},
      // Below a file: no such folder to read, and none can be made.
      {"afile/below", "Folder not found", "Not a folder"},
  };
  for (const auto& command : commands) {
    for (const auto& folder : folders) {
      const bool output = command[0] == "split" || command[0] == "splice" ||
                          command[0] == "multi" || (command[0] == "sort" && command[1] == ".");
      const std::string message = output ? folder.as_output : folder.message;
      if (message.empty()) continue;
      std::vector<std::string> args = command;
      for (auto& a : args)
        if (a == "DIR") a = folder.dir;
      const auto r = RunCli(args, f.path());
      EXPECT_EQ(r.status, 1) << args[0] << " " << folder.dir;
      EXPECT_EQ(r.err, "kestrel-cli: " + folder.dir + ": " + message + "\n")
          << args[0] << " " << folder.dir;
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(test::Snapshot(f.dir.path()), before) << args[0] << " " << folder.dir;
    }
  }
}

// An output file whose folder is a file, or missing: the same two texts, naming the folder.
TEST(CliFolders, TheFolderOfAnOutputFileIsNamedTheSameWay) {
  Folder f;
  fs::create_directory(f.dir / "roms");
  test::WriteRom(f.dir / "roms" / "A.nes", MakeHeader(1, 1));
  const auto before = test::Snapshot(f.dir.path());
  const std::vector<std::vector<std::string>> commands = {
      {"bank", "export", "Game.nes", "prg:0", "DIR/x.bin"},
      {"stretch", "export", "dump.bin", "0", "15", "DIR/x.bin"},
      {"csv", "roms", "DIR/x.csv"},
      {"header", "Game.nes", "--out", "DIR/x.hdr.bin"},
  };
  for (const auto& command : commands) {
    for (const auto& [dir, message] : {std::pair<std::string, std::string>{"afile", "Not a folder"},
                                       {"missing", "Folder not found"}}) {
      std::vector<std::string> args = command;
      for (auto& a : args)
        if (a.rfind("DIR/", 0) == 0) a.replace(0, 3, dir);
      const auto r = RunCli(args, f.path());
      EXPECT_EQ(r.status, 1) << args[0] << " " << dir;
      EXPECT_EQ(r.err, "kestrel-cli: " + dir + ": " + message + "\n") << args[0];
      EXPECT_EQ(test::Snapshot(f.dir.path()), before) << args[0];
    }
  }
}

// Every output folder is made when missing, parents and all, and holds what was written.
TEST(CliFolders, OutputFoldersAreMadeWhenMissing) {
  Folder f;
  const struct {
    std::vector<std::string> args;
    std::string written;  // a file the command puts into the new folder
  } cases[] = {
      {{"split", "--out", "new/split", "Game.nes"}, "new/split/Game.prg.bin"},
      {{"splice", "--out", "new/splice", "Game.hdr.bin"}, "new/splice/Game.nes"},
      {{"multi", "--out", "new/multi/", "Game.nes", "Game.nes"}, "new/multi/Multi_2in1.prg.bin"},
      {{"sort", ".", "--by", "battery", "--to", "new/sort"}, "new/sort/nobattery/Game.nes"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, f.path());
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(fs::is_regular_file(f.dir / c.written)) << c.args[0] << ": " << r.out;
  }
  // A command refused before it writes leaves no empty folder behind.
  test::WriteText(f.dir / "Lone.hdr.bin", std::string(16, 'x'));
  const std::vector<std::vector<std::string>> refused = {
      {"split", "--out", "none/split", "Missing.nes"},
      {"splice", "--out", "none/splice", "Lone.hdr.bin"},
      {"multi", "--out", "none/multi", "Game.nes", "Missing.nes"},
      {"sort", "missing", "--by", "battery", "--to", "none/sort"},
  };
  for (const auto& args : refused) {
    const auto r = RunCli(args, f.path());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_FALSE(fs::exists(f.dir / "none")) << args[0];
  }
}

// A link in the place of a folder to be made is not followed: nothing appears where it
// points, and the message names the link.
TEST(CliFolders, ALinkInThePlaceOfAFolderToMakeIsRefused) {
  Folder f;
  fs::create_directory_symlink(f.dir / "elsewhere", f.dir / "link");  // dangling
  const std::vector<std::vector<std::string>> commands = {
      {"split", "--out", "link/x", "Game.nes"},
      {"splice", "--out", "link/x", "Game.hdr.bin"},
      {"multi", "--out", "link/x", "Game.nes", "Game.nes"},
      {"sort", ".", "--by", "battery", "--to", "link/x"},
  };
  for (const auto& args : commands) {
    const auto r = RunCli(args, f.path());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "kestrel-cli: link: A symbolic link stands in the folder's place\n")
        << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(f.dir / "elsewhere")) << args[0];
  }
}

TEST(CliOptions, DashVIsVersion) {
  const auto longer = RunCli({"--version"});
  const auto r = RunCli({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, longer.out);
  EXPECT_EQ(r.out.rfind("kestrel-cli ", 0), 0u);
}

// --quiet drops what is said of a FILE with nothing to do, and nothing else.
TEST(CliOptions, QuietDropsTheLinesOfFilesWithNothingToDo) {
  test::TempDir dir;
  test::WriteRom(dir / "Clean.nes", MakeHeader(1, 1));
  auto h = MakeHeader(1, 1);
  for (int k = 8; k < 16; ++k) h[static_cast<std::size_t>(k)] = "TOOLNAME"[k - 8];
  test::WriteRom(dir / "Dirty.nes", h);
  const auto loud = RunCli({"header", "--fix", "Clean.nes", "Dirty.nes"}, dir.path().string());
  EXPECT_EQ(loud.status, 0) << loud.err;
  EXPECT_NE(loud.err.find("Clean.nes: header is not dirty: nothing to repair"), std::string::npos);
  test::WriteRom(dir / "Dirty.nes", h);
  const auto quiet =
      RunCli({"header", "--fix", "--quiet", "Clean.nes", "Dirty.nes"}, dir.path().string());
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, loud.out);  // the repaired one still printed
  EXPECT_EQ(quiet.err, "2 files: 1 repaired, 1 already right\n");
  EXPECT_EQ(RunCli({"header", "--fix", "--quiet", "Clean.nes"}, dir.path().string()).err, "");

  // Every command of several FILEs takes it; where no FILE has nothing to do, all is said.
  test::WriteText(dir / "db.dat",
                  "<?xml version=\"1.0\"?>\n<datafile><header><name>x</name></header>\n"
                  "<game name=\"G\"><rom name=\"G.nes\" size=\"24592\" crc=\"12345678\"/>"
                  "</game>\n</datafile>\n");
  const std::vector<std::vector<std::string>> commands = {
      {"info", "Clean.nes", "Dirty.nes"},
      {"header", "Clean.nes", "Dirty.nes"},
      {"map", "Clean.nes", "Dirty.nes"},
      {"identify", "--db", "db.dat", "Clean.nes", "Dirty.nes"},
      {"split", "--out", "images", "Clean.nes", "Dirty.nes"},
  };
  for (const auto& args : commands) {
    const auto said = RunCli(args, dir.path().string());
    auto with_quiet = args;
    with_quiet.insert(with_quiet.begin() + 1, "--quiet");
    fs::remove_all(dir / "images");
    const auto r = RunCli(with_quiet, dir.path().string());
    EXPECT_EQ(r.status, said.status) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, said.out) << args[0];
    EXPECT_EQ(r.err, said.err) << args[0];
  }
}

}  // namespace
}  // namespace kestrel
