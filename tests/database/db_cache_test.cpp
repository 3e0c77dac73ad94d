// The database index cache: a hit gives what a parse gives, any other state of the file
// or a damaged cache is parsed again, and a cache that cannot be written costs nothing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tests/database/db_fixtures.h"
#include "tools/database/db_cache.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using db::CacheUse;
using db::Database;
using db::LoadWithIndexCache;
using test::Bytes;
using test::MakeHeader;

// Every field of an entry. A field added to DbEntry or DbCartridge stops the build here
// until it is compared too.
auto Tie(const db::DbEntry& e) {
  const auto& [title, board, system, status, dump, has_sha1, has_crc, sha1, crc, has_size, size, cart] = e;
  const auto& [known, mapper, submapper, prg_bytes, chr_bytes, chr_ram_bytes, gives_prg_ram, prg_ram_bytes,
               prg_nvram_bytes, battery, mirroring, four_screen, timing, console_type] = cart;
  return std::tie(title, board, system, status, dump, has_sha1, has_crc, sha1, crc, has_size, size, known,
                  mapper, submapper, prg_bytes, chr_bytes, chr_ram_bytes, gives_prg_ram, prg_ram_bytes,
                  prg_nvram_bytes, battery, mirroring, four_screen, timing, console_type);
}

// `got` is what a parse of the same text gives: every entry, ignored entry, count and
// lookup.
void ExpectSame(const Database& got, const Database& want) {
  EXPECT_EQ(got.path(), want.path());
  EXPECT_EQ(got.format(), want.format());
  // Looked up first: an entry from the cache is decoded by the lookup, then by the range.
  ASSERT_EQ(got.entries().size(), want.entries().size());
  for (const db::DbEntry& e : want.entries()) {
    db::KeyDigest key;
    key.valid = true;
    key.has_sha1 = e.has_sha1;
    key.has_crc = e.has_crc;
    key.sha1 = e.sha1;
    key.crc = e.crc;
    key.length = e.size;
    const db::DbEntry* a = got.Match(key);
    const db::DbEntry* b = want.Match(key);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) continue;
    // The same entry, the one the range holds (an entry decoded by a lookup is the same
    // object as the range's).
    std::size_t k = 0;
    while (&want.entries()[k] != b) ++k;
    EXPECT_EQ(a, &got.entries()[k]);
    EXPECT_TRUE(Tie(*a) == Tie(*b));
  }
  ASSERT_EQ(got.entries().size(), want.entries().size());
  for (std::size_t i = 0; i < want.entries().size(); ++i)
    EXPECT_TRUE(Tie(got.entries()[i]) == Tie(want.entries()[i])) << "entry " << i;
  ASSERT_EQ(got.ignored().size(), want.ignored().size());
  for (std::size_t i = 0; i < want.ignored().size(); ++i) {
    EXPECT_EQ(got.ignored()[i].line, want.ignored()[i].line);
    EXPECT_EQ(got.ignored()[i].reason, want.ignored()[i].reason);
  }
  EXPECT_EQ(got.distinct_hashes(), want.distinct_hashes());
  EXPECT_EQ(got.needs_sha1(), want.needs_sha1());
  EXPECT_EQ(got.needs_crc(), want.needs_crc());
}

Bytes Key(int i) { return test::PrgChrOf(test::RomBytes(MakeHeader(2, 1, 0x01), 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x80 + i))); }

// One database of each format, with entries that set every field, duplicates and
// ignored entries.
std::vector<std::pair<std::string, std::string>> Databases() {
  const std::string nst = test::NstXml(
      test::NstGame(Key(1), "system=\"NES-PAL-B\" dump=\"bad\"", "type=\"NES-SKROM\" mapper=\"1\"",
                    "<prg size=\"128k\" />\n<chr size=\"8k\" />\n<wram size=\"8k\" battery=\"1\" />\n"
                    "<wram size=\"2k\" />\n<pad h=\"0\" v=\"1\" />\n") +
      test::NstGame(Key(2), "system=\"VS-Unisystem\"", "type=\"NES-TVROM\" mapper=\"4\"",
                    "<prg size=\"64k\" />\n<vram size=\"2k\" />\n", "arcade") +
      test::NstGame(Key(2), "system=\"Dendy\"", "mapper=\"0\"", "<prg size=\"32k\" />\n") +
      test::NstGame(Key(3), "system=\"NES-NTSC\"", "mapper=\"9999\"", "<prg size=\"32k\" />\n"));
  const std::string hsi = test::HsiXml(test::HsiHash(Key(4), "Über Game (Europe)", "Overdumped Image", "1 3 8 16") +
                                       test::HsiHash(Key(5), "Second", "", "") +
                                       test::HsiHash(Key(6), "Broken", "", "1 2 0 1"));
  const std::string dat = test::DatXml(test::DatGame("Game A (USA)", Key(7)) +
                                       test::DatGame("Game B &amp; C", Key(8), true) +
                                       test::DatGame("Game A (USA)", Key(9)));
  return {{"NstDatabase.xml", nst}, {"nes.hsi", hsi}, {"games.dat", dat}};
}

db::IndexCache CacheIn(const fs::path& folder) { return {folder, 0}; }

TEST(DbCache, AHitGivesWhatTheParseGives) {
  test::TempDir dir;
  for (const auto& [name, text] : Databases()) {
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    test::WriteText(path, text);
    const Database parsed = Database::Parse(path, text);
    ASSERT_FALSE(parsed.entries().empty());
    CacheUse use{};
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), parsed);
    EXPECT_EQ(use, CacheUse::Written);
    EXPECT_TRUE(fs::is_regular_file(db::IndexCacheFile(dir / "cache", fs::absolute(path))));
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), parsed);
    EXPECT_EQ(use, CacheUse::Hit);
    // Threads that decode the same entries at once get the same objects.
    const Database hit = LoadWithIndexCache(path, CacheIn(dir / "cache"));
    std::vector<std::vector<const db::DbEntry*>> seen(4);
    {
      std::vector<std::jthread> threads;
      for (auto& mine : seen)
        threads.emplace_back([&hit, &mine] {
          for (const db::DbEntry& e : hit.entries()) mine.push_back(&e);
        });
    }
    for (const auto& mine : seen) EXPECT_EQ(mine, seen[0]);
  }
}

TEST(DbCache, AnotherStateOfTheFileIsParsedAgain) {
  const auto databases = Databases();
  const auto& [name, text] = databases[2];
  const std::string other = test::DatXml(test::DatGame("Game Z", Key(20)) + test::DatGame("Game Y", Key(21)));
  ASSERT_NE(other.size(), text.size());
  // The same size with other bytes: the same length of name, another key.
  const std::string same_size = test::DatXml(test::DatGame("Game A (USA)", Key(30)) +
                                             test::DatGame("Game B &amp; C", Key(31), true) +
                                             test::DatGame("Game A (USA)", Key(32)));
  ASSERT_EQ(same_size.size(), text.size());
  const struct {
    const char* what;
    std::string text;
    bool same_inode_and_time;  // written in place, the times put back: only the change time differs
    bool new_file;             // another file renamed over it, with the old times
  } cases[] = {
      {"other size", other, false, false},
      {"same size, other time", same_size, false, false},
      {"same size and times, other inode", same_size, false, true},
      {"same size and modification time, written in place", same_size, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path path = dir / name;
    test::WriteText(path, text);
    LoadWithIndexCache(path, CacheIn(dir / "cache"));
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (c.new_file) {
      test::WriteText(dir / "new.dat", c.text);
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / "new.dat").c_str(), times, 0), 0);
      fs::rename(dir / "new.dat", path);
    } else {
      test::WriteText(path, c.text);
      const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), c.same_inode_and_time ? times : later, 0), 0);
    }
    CacheUse use{};
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), Database::Parse(path, c.text));
    EXPECT_EQ(use, CacheUse::Rebuilt);
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), Database::Parse(path, c.text));
    EXPECT_EQ(use, CacheUse::Hit);
  }
}

TEST(DbCache, ADamagedCacheIsParsedAgainAndWrittenAnew) {
  const auto databases = Databases();
  const auto& [name, text] = databases[0];
  test::TempDir dir;
  const fs::path path = dir / name;
  test::WriteText(path, text);
  const Database parsed = Database::Parse(path, text);
  const fs::path cache_file = db::IndexCacheFile(dir / "cache", fs::absolute(path));
  LoadWithIndexCache(path, CacheIn(dir / "cache"));
  const Bytes good = ReadFile(cache_file);
  ASSERT_GT(good.size(), 64u);

  std::vector<std::pair<std::string, Bytes>> damaged = {
      {"empty", {}},
      {"shorter than its header", Bytes(good.begin(), good.begin() + 20)},
      {"cut in half", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"a byte more", [&] { Bytes b = good; b.push_back(0); return b; }()},
      {"other magic", [&] { Bytes b = good; b[0] ^= 0xFF; return b; }()},
      {"other version", [&] { Bytes b = good; b[8] += 1; return b; }()},
      {"other byte order", [&] { Bytes b = good; std::swap(b[12], b[15]); return b; }()},
      {"a flipped byte in the checksum", [&] { Bytes b = good; b[b.size() - 3] ^= 0x01; return b; }()},
  };
  // A flipped bit at places all over the body and trailer: key, counts, records,
  // index, strings, sizes.
  for (std::size_t at = 16; at < good.size(); at += 1 + at / 64) {
    Bytes b = good;
    b[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
    damaged.emplace_back("bit flipped at " + std::to_string(at), b);
  }
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    WriteFileAtomic(cache_file, bytes);
    CacheUse use{};
    ExpectSame(LoadWithIndexCache(path, CacheIn(dir / "cache"), &use), parsed);
    EXPECT_EQ(use, CacheUse::Rebuilt);
    EXPECT_EQ(ReadFile(cache_file), good);  // written anew
  }
}

TEST(DbCache, ACacheThatCannotBeWrittenIsNoFailure) {
  const auto databases = Databases();
  const auto& [name, text] = databases[1];
  test::TempDir dir;
  const fs::path path = dir / name;
  test::WriteText(path, text);
  const Database parsed = Database::Parse(path, text);
  test::WriteText(dir / "file", "x");
  fs::create_directories(dir / "folder_in_place" / db::IndexCacheFile("", fs::absolute(path)));
  const struct {
    const char* what;
    fs::path folder;
    CacheUse use;
  } cases[] = {
      {"a file in the folder's place", dir / "file", CacheUse::NotWritten},
      {"a folder that cannot be made", dir / "file" / "kestrel", CacheUse::NotWritten},
      {"a folder in the cache file's place", dir / "folder_in_place", CacheUse::NotWritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 2; ++round) {
      CacheUse use{};
      ExpectSame(LoadWithIndexCache(path, CacheIn(c.folder), &use), parsed);
      EXPECT_EQ(use, c.use);
    }
  }
  // No folder at all, and a file below the size worth a cache: nothing is written.
  CacheUse use{};
  ExpectSame(LoadWithIndexCache(path, {}, &use), parsed);
  EXPECT_EQ(use, CacheUse::Off);
  ExpectSame(LoadWithIndexCache(path, {dir / "small", text.size() + 1}, &use), parsed);
  EXPECT_EQ(use, CacheUse::Off);
  EXPECT_FALSE(fs::exists(dir / "small"));
}

TEST(DbCache, TheDatabaseErrorsStayTheParsersOwn) {
  test::TempDir dir;
  test::WriteText(dir / "bad.xml", "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"a\">\n</datafile>\n");
  for (int round = 0; round < 2; ++round) {
    try {
      LoadWithIndexCache(dir / "bad.xml", CacheIn(dir / "cache"));
      FAIL() << "loaded";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), "line 4: Start-end tags mismatch");
    }
  }
  EXPECT_TRUE(!fs::exists(dir / "cache") || fs::is_empty(dir / "cache"));
  EXPECT_THROW(LoadWithIndexCache(dir / "missing.xml", CacheIn(dir / "cache")), IoError);
}

// The folder: XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
TEST(DbCache, TheFolderFollowsXdgCacheHome) {
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const std::optional<std::string> xdg = saved("XDG_CACHE_HOME"), home = saved("HOME");
  const struct {
    const char* xdg;
    const char* home;
    fs::path want;
  } cases[] = {
      {"/var/cache/u", "/home/u", "/var/cache/u/kestrel"},
      {"relative", "/home/u", "/home/u/.cache/kestrel"},
      {"", "/home/u", "/home/u/.cache/kestrel"},
      {nullptr, "/home/u", "/home/u/.cache/kestrel"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    c.xdg ? setenv("XDG_CACHE_HOME", c.xdg, 1) : unsetenv("XDG_CACHE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(db::DbCacheFolder(), c.want) << (c.xdg ? c.xdg : "(unset)");
  }
  xdg ? setenv("XDG_CACHE_HOME", xdg->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace kestrel
