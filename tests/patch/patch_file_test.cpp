// Patches applied to and made of files: where the result goes, in place, and every
// refusal leaving the folder as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/io_error.h"
#include "tests/support/fixtures.h"
#include "tools/patch/patch_apply.h"
#include "tools/patch/patch_create.h"

namespace kestrel::patch {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::TempDir;

// A headered ROM and its modified copy in `dir`; returns the modified bytes.
Bytes MakePair(const TempDir& dir, std::size_t grow = 0) {
  const Bytes rom = test::MakeRom(MakeHeader(2, 1), 0x10, 0x80);
  test::WriteBytes(dir / "Game.nes", rom);
  Bytes modified = rom;
  for (std::size_t i = 40; i < modified.size(); i += 1000) modified[i] ^= 0x33;
  modified.resize(modified.size() + grow, 0xFF);
  test::WriteBytes(dir / "Game (T-En).nes", modified);
  return modified;
}

TEST(PatchFiles, ApplyWritesBesideTheRomAndNeverTheRomItself) {
  for (const char* ext : {".bps", ".ips", ".ups"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const Bytes modified = MakePair(dir);
    const Bytes original = test::ReadBytes(dir / "Game.nes");
    const fs::path patch = dir / (std::string("t") + ext);
    const CreateResult made = CreatePatchFile(dir / "Game.nes", dir / "Game (T-En).nes", patch, {});
    EXPECT_EQ(FormatWord(made.format), std::string(ext + 1));  // by the extension
    EXPECT_EQ(made.size, fs::file_size(patch));
    const ApplyResult r = ApplyPatchBeside(dir / "Game.nes", patch);
    EXPECT_EQ(r.written, dir / "Game (patched).nes");
    EXPECT_TRUE(test::ReadBytes(r.written) == modified);
    EXPECT_TRUE(test::ReadBytes(dir / "Game.nes") == original);
    // The made-up name never replaces a file (an earlier result, edited since, say).
    test::WriteBytes(r.written, Bytes(16, 0xEE));
    EXPECT_THROW(ApplyPatchBeside(dir / "Game.nes", patch), IoError);
    EXPECT_TRUE(test::ReadBytes(r.written) == Bytes(16, 0xEE));
    // --out names another place, or that one, replaced.
    ApplyOptions to;
    to.out = dir / "out.nes";
    EXPECT_TRUE(test::ReadBytes(ApplyPatchFile(patch, dir / "Game.nes", to).written) == modified);
    to.out = r.written;
    EXPECT_TRUE(test::ReadBytes(ApplyPatchFile(patch, dir / "Game.nes", to).written) == modified);
  }
}

TEST(PatchFiles, HeaderlessPatchesOfHeaderedRoms) {
  TempDir dir;
  const Bytes modified = MakePair(dir);
  CreateOptions options;
  options.headerless = true;
  options.format = Format::Ips;
  CreatePatchFile(dir / "Game.nes", dir / "Game (T-En).nes", dir / "t.patch", options);
  // A patch over the data alone, applied after the header again.
  ApplyOptions apply;
  apply.request.headerless = true;
  EXPECT_TRUE(test::ReadBytes(ApplyPatchFile(dir / "t.patch", dir / "Game.nes", apply).written) ==
              modified);
  // --headerless needs headers.
  test::WriteBytes(dir / "plain.bin", Bytes(100, 1));
  EXPECT_THROW(CreatePatchFile(dir / "plain.bin", dir / "Game.nes", dir / "u.bps", options), IoError);
}

TEST(PatchFiles, InPlaceChangesOnlyTheBytesAndNeverTheSize) {
  TempDir dir;
  const Bytes modified = MakePair(dir);
  CreatePatchFile(dir / "Game.nes", dir / "Game (T-En).nes", dir / "t.bps", {});
  struct stat before {};
  ASSERT_EQ(stat((dir / "Game.nes").c_str(), &before), 0);
  ApplyOptions in_place;
  in_place.in_place = true;
  const ApplyResult r = ApplyPatchFile(dir / "t.bps", dir / "Game.nes", in_place);
  EXPECT_EQ(r.written, dir / "Game.nes");
  EXPECT_GT(r.changed_bytes, 0u);
  EXPECT_TRUE(test::ReadBytes(dir / "Game.nes") == modified);
  struct stat after {};
  ASSERT_EQ(stat((dir / "Game.nes").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A patch that grows the ROM is refused in place, and the ROM stays.
  TempDir grow;
  MakePair(grow, 16384);
  CreatePatchFile(grow / "Game.nes", grow / "Game (T-En).nes", grow / "t.bps", {});
  const auto files = test::Snapshot(grow.path());
  try {
    ApplyPatchFile(grow / "t.bps", grow / "Game.nes", in_place);
    ADD_FAILURE() << "grown in place";
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("changes the size"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::Snapshot(grow.path()), files);
}

TEST(PatchFiles, RefusalsWriteNothing) {
  TempDir dir;
  MakePair(dir);
  CreatePatchFile(dir / "Game.nes", dir / "Game (T-En).nes", dir / "t.bps", {});
  CreatePatchFile(dir / "Game.nes", dir / "Game (T-En).nes", dir / "t.ips", {});
  test::WriteBytes(dir / "Other.nes", test::MakeRom(MakeHeader(2, 1), 0x20, 0x90));
  // A patch over 64 MiB, refused before it is read (sparse: no disk spent).
  fs::resize_file(dir / "t.bps", 0);
  CreatePatchFile(dir / "Game.nes", dir / "Game (T-En).nes", dir / "t.bps", {});
  test::WriteBytes(dir / "huge.ips", {'P', 'A', 'T', 'C', 'H'});
  fs::resize_file(dir / "huge.ips", kMaxPatchBytes + 1);
  fs::create_directory(dir / "folder.ips");
  const struct {
    const char* name;
    fs::path patch, rom, out;
    const char* reason;
  } cases[] = {
      {"another ROM", dir / "t.bps", dir / "Other.nes", {}, "the patch was made for another ROM"},
      {"over 64 MiB", dir / "huge.ips", dir / "Game.nes", {}, "Patch is larger than 64 MiB"},
      {"not a file", dir / "folder.ips", dir / "Game.nes", {}, kIsDirectory},
      {"missing ROM", dir / "t.ips", dir / "none.nes", {}, kFileNotFound},
      {"out is the ROM", dir / "t.ips", dir / "Game.nes", dir / "Game.nes", kOutputIsInput},
      {"out is the patch", dir / "t.ips", dir / "Game.nes", dir / "t.ips", kOutputIsInput},
      {"not a patch", dir / "Other.nes", dir / "Game.nes", {}, "not an IPS, BPS or UPS patch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = test::Snapshot(dir.path());
    ApplyOptions options;
    options.out = c.out;
    try {
      ApplyPatchFile(c.patch, c.rom, options);
      ADD_FAILURE() << "applied";
    } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::Snapshot(dir.path()), files);
  }
  // Create: the output may not be an input.
  EXPECT_THROW(CreatePatchFile(dir / "Game.nes", dir / "Other.nes", dir / "Other.nes", {}), IoError);
}

}  // namespace
}  // namespace kestrel::patch
