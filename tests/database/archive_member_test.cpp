// ROMs named ARCHIVE/MEMBER: which paths are members, and reading one.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/archive_member.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::Bytes;

// Writes real archives, folders and files into a temporary folder and puts paths into it to
// SplitMemberPath, ReadMember and FileOrMember. The first test looks only at the split, which
// depends on what is on disk, so the files must be there before the paths are tried. The second
// reads members back and compares them with the bytes this helper builds again from the same seed,
// then goes through the refusals.
Bytes Game(std::uint8_t seed) { return test::RomBytes(test::MakeHeader(2, 1, 0x10), 0, seed, seed); }

TEST(ArchiveMember, APathIsAMemberOnlyWhereItNamesNothingAndAnArchiveLeadsIt) {
  test::TempDir dir;
  test::WriteArchive(dir / "set.zip", "zip", {{"a.nes", Game(1)}});
  test::WriteArchive(dir / "SET.7Z", "7z", {{"a.nes", Game(1)}});
  fs::create_directories(dir / "folder.zip");
  // A folder whose name ends like an archive's: a split made on the extension alone would take
  // real.nes for a member.
  test::WriteBytes(dir / "folder.zip" / "real.nes", Game(2));
  test::WriteText(dir / "notes.txt", "x");
  const std::string d = dir.path().string();
  const struct {
    std::string path;
    std::optional<std::pair<std::string, std::string>> split;
  } cases[] = {
      {d + "/set.zip/a.nes", {{d + "/set.zip", "a.nes"}}},
      {d + "/set.zip/sub/b.nes", {{d + "/set.zip", "sub/b.nes"}}},  // looked for when read
      {d + "/SET.7Z/a.nes", {{d + "/SET.7Z", "a.nes"}}},
      {d + "/set.zip", std::nullopt},          // the archive itself
      {d + "/set.zip/", std::nullopt},         // no member's name
      {d + "/folder.zip/real.nes", std::nullopt},  // a file on disk
      {d + "/folder.zip/none.nes", std::nullopt},  // a folder, not an archive
      {d + "/none.zip/a.nes", std::nullopt},
      {d + "/notes.txt/a.nes", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto split = db::SplitMemberPath(c.path);
    // Asserted, not expected, because both optionals are dereferenced further down once the row is
    // known to have a split.
    ASSERT_EQ(split.has_value(), c.split.has_value()) << c.path;
    if (!split) continue;
    EXPECT_EQ(split->archive.string(), c.split->first);
    EXPECT_EQ(split->member, c.split->second);
  }
}

TEST(ArchiveMember, ReadsTheMemberOrSaysWhyNot) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  test::WriteArchive(dir / "set.zip", "zip",
                     {{"a.nes", Game(1)}, {"sub/b.nes", Game(2)}, {"../up.nes", Game(3)}});
  test::WriteArchive(dir / "set.7z", "7z", {{"c.nes", Game(4)}});
  test::WriteArchive(dir / "secret.zip", "zip", {{"locked.nes", Game(1)}}, "passw0rd");
  // 32u << 20 is 33554432 bytes, so this member is one byte over the 32 MB that the refusal below
  // names.
  test::WriteArchive(dir / "big.zip", "zip", {{"big.nes", Bytes((32u << 20) + 1, 0)}});
  // Begins with the signature of a zip's local file header and has no valid header after it, so
  // the first four bytes alone must not pass for an archive.
  test::WriteText(dir / "broken.zip", "PK\x03\x04 no archive");
  EXPECT_EQ(db::ReadMember({dir / "set.zip", "sub/b.nes"}), Game(2));
  EXPECT_EQ(db::ReadMember({dir / "set.7z", "c.nes"}), Game(4));
  const struct {
    db::MemberPath member;
    std::string error;
  } refusals[] = {
      {{dir / "set.zip", "none.nes"}, d + "/set.zip/none.nes: no such member in the archive"},
      {{dir / "set.zip", "sub"}, d + "/set.zip/sub: no such member in the archive"},
      {{dir / "set.zip", "../up.nes"}, d + "/set.zip/../up.nes: the member's name leads out of the archive"},
      {{dir / "secret.zip", "locked.nes"}, d + "/secret.zip/locked.nes: the member is encrypted"},
      {{dir / "big.zip", "big.nes"}, d + "/big.zip/big.nes: larger than 32 MB"},
      {{dir / "broken.zip", "a.nes"}, d + "/broken.zip: not a readable archive: "},
  };
  for (const auto& r : refusals) {
    try {
      db::ReadMember(r.member);
      ADD_FAILURE() << r.error;
    } catch (const IoError& e) {
      // Only the start is compared. The text expected for broken.zip ends at ": ", which leaves
      // the wording of the cause open, and it names the archive alone where the other refusals
      // name the member too.
      const std::string text = e.path().string() + ": " + e.reason();
      EXPECT_EQ(text.substr(0, r.error.size()), r.error);
    }
  }
  // A file is read as it is; a member through a private copy of its bytes.
  test::WriteBytes(dir / "plain.nes", Game(5));
  const db::FileOrMember plain(dir / "plain.nes");
  EXPECT_FALSE(plain.is_member());
  EXPECT_EQ(plain.path(), dir / "plain.nes");
  const db::FileOrMember member(dir / "set.zip" / "a.nes");
  EXPECT_TRUE(member.is_member());
  EXPECT_EQ(test::ReadBytes(member.path()), Game(1));
  // The constructor itself throws, so a FileOrMember that exists has a path to read.
  EXPECT_THROW(db::FileOrMember(dir / "set.zip" / "none.nes"), IoError);
}

}  // namespace
}  // namespace kestrel
