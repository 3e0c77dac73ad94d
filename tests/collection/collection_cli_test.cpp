/*
 * Runs the command-line tool's sort and csv commands on small ROM folders and compares the exit
 * status, standard output and standard error with the expected text. Each test builds its ROMs in
 * a TempDir of its own, and a later run in the same test sees the files that earlier runs left
 * there. The statuses checked are 0 for success, 1 when a file or folder fails and 2 when the
 * arguments are wrong. Paths are compared as printed, so the expected text is built from the same
 * source string that was passed in.
 */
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
using test::TempDir;
using test::WriteRom;

std::string ReadText(const fs::path& path) {
  const auto bytes = test::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// The copies come out in the order of the source names, not of the folders made: a.nes has mapper
// 1 and goes to 001, yet it is printed before b.nes in 000. A step given twice makes two nested
// folders of the same name.
TEST(CliSort, PrintsEachCopyInNameOrder) {
  TempDir dir;
  WriteRom(dir / "b.nes", MakeHeader(2, 1, 0x01));
  WriteRom(dir / "a.nes", MakeHeader(1, 0, 0x10));
  const std::string src = dir.path().string();

  auto r = RunCli({"sort", src, "--by", "mapper-number,mirroring,mirroring", "--to",
                   (dir / "tree").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, src + "/tree/001/Horizontal/Horizontal/a.nes\n" + src +
                       "/tree/000/Vertical/Vertical/b.nes\n");
  EXPECT_EQ(r.err, "");

  // Without --to the tree grows in SRC; --by may be given more than once.
  r = RunCli({"sort", ".", "--by", "chr-size", "--by", "battery"}, src);
  ASSERT_EQ(r.status, 0) << r.err;
  // The tree folder from the first run lies in SRC by now with copies of both ROMs, but just two
  // lines appear, so the sort does not descend into subfolders. One CHR bank of b.nes shows as CHR
  // 8, in KB.
  EXPECT_EQ(r.out, "./CHR 0/nobattery/a.nes\n./CHR 8/nobattery/b.nes\n");
}

// Each copy is printed with the control characters of its name escaped.
TEST(CliSort, ControlCharactersInNamesPrintEscaped) {
  TempDir dir;
  WriteRom(dir / "\x1b]0;owned\x07\x1b[2J\r.nes", MakeHeader(1, 0, 0x01));
  const auto r = RunCli({"sort", dir.path().string(), "--by", "mirroring"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.path().string() + "/Vertical/\\e]0;owned\\x07\\e[2J\\r.nes\n");
}

// A step folder that is a link out of the tree is named, and nothing goes through it.
TEST(CliSort, AStepFolderThatIsALinkIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "src");
  fs::create_directories(dir / "sto");
  fs::create_directory(dir / "outside");
  // The link is relative to sto, so it leads to dir/outside. The ROM's header gives mapper 0,
  // which makes the link's name, 000, the step folder that the sort needs.
  fs::create_directory_symlink("../outside", dir / "sto" / "000");
  WriteRom(dir / "src" / "a.nes", MakeHeader(1, 1, 0x01));
  const auto r = RunCli({"sort", (dir / "src").string(), "--by", "mapper-number", "--to",
                         (dir / "sto").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kestrel-cli: " + (dir / "sto" / "000").string() +
                       ": A symbolic link stands in the folder's place\n");
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// The source is itself named Vertical and the tree grows in its parent, so b.nes, a vertical ROM,
// would land on itself. By then a.nes has been copied and printed; c.nes, also horizontal, must
// not be, because the first failure ends the sort.
TEST(CliSort, AFailureFollowsTheCopiesBeforeIt) {
  TempDir dir;
  const fs::path source = dir / "Vertical";
  fs::create_directory(source);
  WriteRom(source / "a.nes", MakeHeader(1, 1, 0x00));
  WriteRom(source / "b.nes", MakeHeader(1, 1, 0x01));
  WriteRom(source / "c.nes", MakeHeader(1, 1, 0x00));
  const std::string parent = dir.path().string();
  auto r = RunCli({"sort", source.string(), "--by", "mirroring", "--to", parent});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, parent + "/Horizontal/a.nes\n");
  EXPECT_EQ(r.err, "kestrel-cli: " + source.string() + "/b.nes: File cannot be copied into itself\n");
  EXPECT_FALSE(fs::exists(dir / "Horizontal" / "c.nes"));

  // Errors are compared by their start, since some messages go on after it, as the unknown step
  // does after its open bracket. Folders that cannot be used give 1, bad --by values give 2; the
  // long list has nine steps, one over the limit.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      {{"sort", parent, "--by", "mirroring", "--to", ""}, 1,
       "kestrel-cli: '': Folder not found\n"},
      {{"sort", parent + "/missing", "--by", "mirroring"}, 1, "kestrel-cli: " + parent +
                                                                  "/missing: Folder not found\n"},
      {{"sort", parent, "--by", "size"}, 2, "kestrel-cli: --by: unknown step 'size' ("},
      {{"sort", parent, "--by", ""}, 2, "kestrel-cli: --by: unknown step '' ("},
      {{"sort", parent, "--by", "trainer,trainer,trainer,trainer,trainer,trainer,trainer,"
                                "trainer,trainer"},
       2, "kestrel-cli: --by: at most 8 steps"},
      {{"sort", parent}, 2, "kestrel-cli: --by is required"},
  };
  for (const auto& c : cases) {
    r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[3];
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(r.out, "");
  }
}

// The name order ignores case: big comes before Small, although a capital S has the lower
// character code.
TEST(CliCsv, WritesTheListInNameOrSizeOrder) {
  TempDir dir;
  WriteRom(dir / "big.nes", MakeHeader(2, 1));
  WriteRom(dir / "Small.nes", MakeHeader(1, 0, 0x01));
  WriteRom(dir / "piece.prg.bin", MakeHeader(1, 0));
  const std::string src = dir.path().string();
  const std::string out = (dir / "list.csv").string();

  auto r = RunCli({"csv", src, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string file = ReadText(out);
  // The marker is the end of the column line and is 7 characters long, so the rows start right
  // after it.
  const auto rows_at = file.find("NTSC;\r\n") + 7;
  EXPECT_EQ(file.substr(rows_at),
            "big.NES;32;8;0;NROM - (No Mapper);Horizontal;-;-;-;-;+;\r\n"
            "Small.NES;16;0;0;NROM - (No Mapper);Vertical;-;-;-;-;+;\r\n"
            "\r\nThank you for using!\r\nGoodluck!\r\n");
  // Compared up to the date, which changes with each run.
  const std::string head = "KESTREL ver.x20230907\r\nhttp://kestrel.example.org/\r\nToday is ";
  EXPECT_EQ(file.substr(0, head.size()), head);

  r = RunCli({"csv", "--by-size", ".", "-"}, src);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("NTSC;\r\n") + 7, 10), "Small.NES;");

  // A header that cannot be read: nothing on standard output, no file.
  test::WriteText(dir / "broken.nes", "NES");
  r = RunCli({"csv", src, "-"});
  EXPECT_EQ(r.status, 1);
  // big.nes is readable and sorts before broken.nes, so the empty output shows that rows are not
  // printed as they are made.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kestrel-cli: " + src +
                       "/broken.nes: Read beyond end of file (the file has 3 bytes, its header "
                       "needs 16)\n");
  r = RunCli({"csv", src, (dir / "new.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "new.csv"));
  r = RunCli({"csv", src + "/missing", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kestrel-cli: " + src + "/missing: Folder not found\n");
}

}  // namespace
}  // namespace kestrel
