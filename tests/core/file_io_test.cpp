#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "core/file_io.h"
#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace {
// Armed with n > 0, the n-th rename from now is followed by a SIGTERM: a kill that
// lands between the renames of a commit, every time.
std::atomic<int> g_sigterm_after_renames{0};
}  // namespace

// Stands in for libc's renameat() in this program, so the commits can be watched from
// inside.
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  const int result = static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, 0));
  if (result == 0 && g_sigterm_after_renames.load() > 0 &&
      g_sigterm_after_renames.fetch_sub(1) == 1)
    raise(SIGTERM);
  return result;
}

namespace {
// Set, renameat2 says what a file system without RENAME_NOREPLACE says.
std::atomic<bool> g_no_rename_noreplace{false};
}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned flags) noexcept {
  if (g_no_rename_noreplace.load()) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

namespace {
// Set, an open with O_TMPFILE says what a file system without unnamed files (vfat) says.
std::atomic<bool> g_no_tmpfile{false};
}  // namespace

extern "C" int openat(int dir, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, unsigned));
    va_end(args);
  }
  if (g_no_tmpfile.load() && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

namespace kestrel {
namespace {
namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return v;
}

TEST(CopyFileKeepDate, CopiesInBlocksAndKeepsTheDate) {
  const struct {
    std::size_t size;
    std::size_t reads;
  } cases[] = {{100000, 3}, {49152, 2}, {0, 1}, {49151, 1}};
  test::TempDir dir;
  for (const auto& c : cases) {
    const auto src = dir / "src.nes";
    test::WriteBytes(src, Pattern(c.size));
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(src, old_time);

    InFile in(src);
    AtomicFile out(dir / "counted.nes");
    EXPECT_EQ(CopyBlocks(in, out), c.reads) << c.size;

    const auto dst = dir / "sub-dst.nes";
    CopyFileKeepDate(src, dst);
    EXPECT_EQ(test::ReadBytes(dst), Pattern(c.size));
    EXPECT_EQ(fs::last_write_time(dst), old_time);
  }
}

TEST(CopyFileKeepDate, RefusesToCopyIntoItselfAndLeavesNothingOnFailure) {
  test::TempDir dir;
  const auto src = dir / "a.nes";
  test::WriteBytes(src, Pattern(10));
  try {
    CopyFileKeepDate(src, src);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), "File cannot be copied into itself");
  }
  EXPECT_EQ(test::ReadBytes(src), Pattern(10));
  EXPECT_THROW(CopyFileKeepDate(dir / "missing.nes", dir / "b.nes"), IoError);
  EXPECT_THROW(CopyFileKeepDate(src, dir / "no-such-dir" / "b.nes"), IoError);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, ReplacesOnlyOnCommit) {
  test::TempDir dir;
  const auto target = dir / "out.bin";
  test::WriteText(target, "old");
  {
    AtomicFile out(target);
    out.Write(std::string("new, longer"));
    EXPECT_EQ(test::ReadBytes(target), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  }  // abandoned: no trace
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  WriteFileAtomic(target, std::string("new"));
  EXPECT_EQ(test::ReadBytes(target), std::vector<std::uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, NewFileGetsTheUsualPermissions) {
  test::TempDir dir;
  const mode_t old_mask = umask(022);
  WriteFileAtomic(dir / "f.bin", std::string("x"));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat((dir / "f.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(PatchFile, WritesInPlaceAndRefusesToGrowTheFile) {
  test::TempDir dir;
  const auto path = dir / "rom.nes";
  test::WriteBytes(path, Pattern(64));
  const std::vector<std::uint8_t> patch = {1, 2, 3, 4};
  PatchFile(path, 60, patch);
  auto expected = Pattern(64);
  std::copy(patch.begin(), patch.end(), expected.begin() + 60);
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_THROW(PatchFile(path, 61, patch), IoError);
  EXPECT_EQ(test::ReadBytes(path), expected);
  EXPECT_THROW(PatchFile(dir / "missing.nes", 0, patch), IoError);
  EXPECT_FALSE(fs::exists(dir / "missing.nes"));
}

TEST(ReadRange, RefusesToReadPastTheEnd) {
  test::TempDir dir;
  test::WriteBytes(dir / "f.bin", Pattern(100));
  EXPECT_EQ(ReadRange(dir / "f.bin", 90, 10).size(), 10u);
  try {
    ReadRange(dir / "f.bin", 91, 10);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), kReadBeyondEnd);
  }
}


std::string ReasonOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const IoError& e) {
    return e.reason();
  }
  return "no error";
}

std::size_t EntriesIn(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Positioned reads give exactly what is asked or fail past the end; the size of what is
// no regular file is nothing.
TEST(InFile, ReadsAtAnOffsetAndRegularFileSizeKnowsOnlyFiles) {
  test::TempDir dir;
  std::vector<std::uint8_t> bytes(70000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  test::WriteBytes(dir / "a.nes", bytes);
  const InFile file(dir / "a.nes");
  EXPECT_EQ(file.Size(), bytes.size());
  std::vector<std::uint8_t> got(5000);
  file.ReadAt(65000, got.data(), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 65000));
  EXPECT_EQ(ReasonOf([&] { file.ReadAt(66000, got.data(), got.size()); }), kReadBeyondEnd);
  EXPECT_EQ(RegularFileSize(dir / "a.nes"), bytes.size());
  fs::create_directory(dir / "folder.nes");
  fs::create_symlink(dir / "none", dir / "dangling.nes");
  for (const char* name : {"folder.nes", "dangling.nes", "missing.nes"})
    EXPECT_EQ(RegularFileSize(dir / name), std::nullopt) << name;
}

// Readers and in-place writers refuse what is not a regular file, and a FIFO never
// blocks them (it has no writer here, so a blocking open would hang the test).
TEST(RegularFiles, FoldersFifosAndDevicesAreRefusedWithoutBlocking) {
  test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.nes").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.nes");
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {{dir / "fifo.nes", kNotRegularFile},
               {dir / "folder.nes", kIsDirectory},
               {"/dev/null", kNotRegularFile},
               {dir / "missing.nes", kFileNotFound}};
  const std::vector<std::uint8_t> one = {1};
  for (const auto& c : cases) {
    EXPECT_EQ(ReasonOf([&] { InFile in(c.path); }), c.reason) << c.path;
    EXPECT_EQ(ReasonOf([&] { RequireRegularFile(c.path); }), c.reason) << c.path;
    EXPECT_EQ(ReasonOf([&] { PatchFile(c.path, 0, one); }), c.reason) << c.path;
  }
  // A folder or FIFO where a new file should go is refused before anything is made.
  EXPECT_EQ(ReasonOf([&] { WriteFileAtomic(dir / "folder.nes", std::string("x")); }),
            kIsDirectory);
  EXPECT_EQ(ReasonOf([&] { WriteFileAtomic(dir / "fifo.nes", std::string("x")); }),
            kNotRegularFile);
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

TEST(RefuseOutputIsInput, SameFileAlsoThroughLinks) {
  test::TempDir dir;
  const auto dump = dir / "dump.bin";
  test::WriteBytes(dump, Pattern(32));
  fs::create_hard_link(dump, dir / "hard.bin");
  fs::create_symlink(dump, dir / "soft.bin");
  for (const fs::path& out : {dump, dir / "hard.bin", dir / "soft.bin",
                              dir / "." / "dump.bin"}) {
    EXPECT_EQ(ReasonOf([&] { RefuseOutputIsInput(out, {dir / "other.bin", dump}); }),
              kOutputIsInput)
        << out;
    EXPECT_EQ(ReasonOf([&] {
                const fs::path inputs[] = {dump};
                AtomicFile file(out, inputs);
              }),
              kOutputIsInput);
    EXPECT_EQ(ReasonOf([&] { CopyFileKeepDate(dump, out); }), kCopyIntoItself) << out;
  }
  EXPECT_EQ(ReasonOf([&] { RefuseOutputIsInput(dir / "new.bin", {dump}); }), "no error");
  EXPECT_EQ(test::ReadBytes(dump), Pattern(32));
  EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

TEST(CheckFolder, TellsAFolderFromAFileAndFromNothing) {
  test::TempDir dir;
  test::WriteText(dir / "file", "x");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "link");
  const struct {
    fs::path path;
    FolderCheck check;
    const char* reason;
  } cases[] = {
      {dir.path(), FolderCheck::Folder, "no error"},
      {dir / "link", FolderCheck::Folder, "no error"},
      {dir / "file", FolderCheck::NotAFolder, kNotAFolder},
      {dir / "file/", FolderCheck::Missing, kFolderNotFound},
      {dir / "none", FolderCheck::Missing, kFolderNotFound},
      {dir / "file" / "sub", FolderCheck::Missing, kFolderNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckFolder(c.path), c.check) << c.path;
    EXPECT_EQ(ReasonOf([&] { RequireFolder(c.path); }), c.reason) << c.path;
  }
}

TEST(RenameNoReplace, MovesButNeverOverAnExistingFileWithOrWithoutTheFlag) {
  const auto text = [](const fs::path& path) {
    const std::vector<std::uint8_t> bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  for (const bool flag : {true, false}) {
    g_no_rename_noreplace = !flag;
    test::TempDir dir;
    test::WriteText(dir / "a", "a");
    test::WriteText(dir / "b", "b");
    EXPECT_EQ(RenameNoReplace(dir / "a", dir / "b"), EEXIST) << flag;
    EXPECT_EQ(text(dir / "a"), "a");
    EXPECT_EQ(text(dir / "b"), "b");
    EXPECT_EQ(RenameNoReplace(dir / "a", dir / "c"), 0) << flag;
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(text(dir / "c"), "a");
    EXPECT_EQ(RenameNoReplace(dir / "none", dir / "d"), ENOENT) << flag;
    EXPECT_EQ(EntriesIn(dir.path()), 2u) << flag;
  }
  g_no_rename_noreplace = false;
}

TEST(AtomicFileSet, CommitsAllOrNothing) {
  test::TempDir dir;
  test::WriteText(dir / "a.prg.bin", "old a");
  test::WriteText(dir / "input.nes", "rom");
  fs::create_directory(dir / "b.chr.bin");
  {
    // A folder in the way of the second target: refused before anything is written.
    AtomicFileSet set({dir / "input.nes"});
    set.Add(dir / "a.prg.bin").Write(std::string("new a"));
    EXPECT_EQ(ReasonOf([&] { set.Add(dir / "b.chr.bin"); }), kIsDirectory);
    EXPECT_EQ(ReasonOf([&] { set.Add(dir / "input.nes"); }), kOutputIsInput);
    EXPECT_EQ(ReasonOf([&] { set.Add(dir / "." / "a.prg.bin"); }), kOutputIsInput);
  }
  EXPECT_EQ(test::ReadBytes(dir / "a.prg.bin"),
            std::vector<std::uint8_t>({'o', 'l', 'd', ' ', 'a'}));
  EXPECT_EQ(EntriesIn(dir.path()), 3u);
  {
    AtomicFileSet set;
    set.Add(dir / "a.prg.bin").Write(std::string("A"));
    set.Add(dir / "c.chr.bin").Write(std::string("C"));
    EXPECT_FALSE(fs::exists(dir / "c.chr.bin"));
    set.Commit();
  }
  EXPECT_EQ(test::ReadBytes(dir / "a.prg.bin"), std::vector<std::uint8_t>({'A'}));
  EXPECT_EQ(test::ReadBytes(dir / "c.chr.bin"), std::vector<std::uint8_t>({'C'}));
  EXPECT_EQ(EntriesIn(dir.path()), 4u);
}

TEST(InPlaceFile, RangesAreCheckedWithoutOverflowAndNothingChangesOnRefusal) {
  test::TempDir dir;
  const auto path = dir / "rom.nes";
  test::WriteBytes(path, Pattern(64));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  InPlaceFile file(path);
  for (const auto& [offset, n] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 65}, {64, 1}, {max, 1}, {1, max}, {max, max}}) {
    EXPECT_EQ(ReasonOf([&] { file.CheckRange(offset, n); }), kReadBeyondEnd) << offset;
  }
  EXPECT_EQ(ReasonOf([&] { file.CheckRange(64, 0); }), "no error");
  std::uint8_t byte = 0;
  file.ReadAt(63, &byte, 1);
  EXPECT_EQ(byte, Pattern(64)[63]);
  EXPECT_EQ(test::ReadBytes(path), Pattern(64));
}

// Two read-modify-write edits of one file are serialised by the lock, so neither
// change is lost.
TEST(InPlaceFile, ConcurrentEditsAreSerialised) {
  test::TempDir dir;
  const auto path = dir / "counter.bin";
  test::WriteBytes(path, {0});
  auto bump = [&] {
    for (int i = 0; i < 50; ++i) {
      InPlaceFile file(path);
      std::uint8_t v = 0;
      file.ReadAt(0, &v, 1);
      std::this_thread::yield();
      ++v;
      file.WriteAt(0, &v, 1);
    }
  };
  std::thread a(bump);
  std::thread b(bump);
  a.join();
  b.join();
  EXPECT_EQ(test::ReadBytes(path), std::vector<std::uint8_t>({100}));
}

std::string TextOf(const fs::path& path) {
  const auto bytes = test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and returns how it ended (the signal that killed it,
// or 0 for a normal exit).
int InChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// With unnamed files and without them (vfat, where the temporaries are named from the
// start): written, replaced, and gone on SIGINT and SIGTERM.
TEST(AtomicFile, TemporariesHaveAShortNameAndGoOnInterrupt) {
  for (const bool no_tmpfile : {false, true}) {
    g_no_tmpfile = no_tmpfile;
    test::TempDir dir;
    // A target name at the limit: the temporary's name does not grow with it.
    const std::string long_name(255, 'n');
    WriteFileAtomic(dir / long_name, std::string("x"));
    WriteFileAtomic(dir / long_name, std::string("y"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>({long_name})) << no_tmpfile;
    EXPECT_EQ(TextOf(dir / long_name), "y") << no_tmpfile;

    test::WriteText(dir / "old.bin", "old");
    for (const int sig : {SIGINT, SIGTERM}) {
      const int ended = InChild([&] {
        AtomicFile replaced(dir / "old.bin");
        replaced.Write(Pattern(1 << 20));
        AtomicFile fresh(dir / "new.bin");
        fresh.Write(Pattern(1 << 20));
        if (fs::exists(replaced.temp_path()) != no_tmpfile) _exit(3);
        raise(sig);
      });
      EXPECT_EQ(ended, sig) << no_tmpfile;
      EXPECT_EQ(Names(dir.path()), std::vector<std::string>({long_name, "old.bin"}))
          << sig << " " << no_tmpfile;
      EXPECT_EQ(TextOf(dir / "old.bin"), "old") << no_tmpfile;
    }
  }
  g_no_tmpfile = false;
}

TEST(AtomicFile, ANewTargetIsUnnamedUntilCommittedSoAKillLeavesNothing) {
  test::TempDir dir;
  {
    AtomicFile probe(dir / "probe.bin");
    if (!probe.temp_path().empty()) GTEST_SKIP() << "no O_TMPFILE on this file system";
  }
  const int ended = InChild([&] {
    AtomicFile fresh(dir / "new.bin");
    fresh.Write(Pattern(1 << 20));
    raise(SIGKILL);
  });
  EXPECT_EQ(ended, SIGKILL);
  EXPECT_TRUE(Names(dir.path()).empty());
  // Committed, it appears whole under its name, also where a file of that name came
  // meanwhile.
  AtomicFile fresh(dir / "new.bin");
  fresh.Write(std::string("new"));
  test::WriteText(dir / "new.bin", "in the way");
  fresh.Commit();
  EXPECT_EQ(test::ReadBytes(dir / "new.bin"), std::vector<std::uint8_t>({'n', 'e', 'w'}));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>({"new.bin"}));
}

// A replaced target too: its data is unnamed until the rename, so a SIGKILL before it
// leaves the old file and nothing else, for one file and for a set. The new file keeps
// the old one's mode, whatever the umask.
TEST(AtomicFile, AReplacedTargetIsUnnamedUntilCommittedSoAKillLeavesNothing) {
  test::TempDir dir;
  {
    AtomicFile probe(dir / "probe.bin");
    if (!probe.temp_path().empty()) GTEST_SKIP() << "no O_TMPFILE on this file system";
  }
  const std::vector<std::string> names = {"a.bin", "b.bin", "old.bin"};
  for (const auto& name : names) test::WriteText(dir / name, "old " + name);
  const int ended = InChild([&] {
    AtomicFile replaced(dir / "old.bin");
    replaced.Write(Pattern(1 << 20));
    if (!replaced.temp_path().empty()) _exit(3);
    AtomicFileSet set;
    for (const char* name : {"a.bin", "b.bin"}) set.Add(dir / name).Write(Pattern(1 << 20));
    raise(SIGKILL);
  });
  EXPECT_EQ(ended, SIGKILL);
  EXPECT_EQ(Names(dir.path()), names);
  for (const auto& name : names) EXPECT_EQ(TextOf(dir / name), "old " + name);

  fs::permissions(dir / "old.bin", fs::perms(0666));
  const mode_t old_mask = umask(022);
  AtomicFile replaced(dir / "old.bin");
  replaced.Write(std::string("new"));
  EXPECT_TRUE(replaced.temp_path().empty());
  replaced.Commit();
  umask(old_mask);
  EXPECT_EQ(TextOf(dir / "old.bin"), "new");
  EXPECT_EQ(fs::status(dir / "old.bin").permissions(), fs::perms(0666));
  EXPECT_EQ(Names(dir.path()), names);
}

// Files made in an open folder go where the folder is, whatever its path names by the
// time they are written: a link put in its place meanwhile leads nowhere.
TEST(OpenFolder, MadeAndEnteredWithoutFollowingLinks) {
  test::TempDir dir;
  fs::create_directory(dir / "outside");
  fs::create_directory(dir / "root");
  auto folder = std::make_shared<const OpenFolder>(dir / "root", "a/b");
  EXPECT_EQ(folder->path(), dir / "root" / "a" / "b");
  EXPECT_TRUE(fs::is_directory(dir / "root" / "a" / "b"));
  fs::rename(dir / "root" / "a", dir / "root" / "moved");
  fs::create_directory_symlink("../outside", dir / "root" / "a");
  AtomicFile out(folder, "x.bin");
  out.Write(std::string("x"));
  out.Commit();
  EXPECT_EQ(TextOf(dir / "root" / "moved" / "b" / "x.bin"), "x");
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  // Opened again, the link is refused by its name; so is one further down.
  EXPECT_EQ(ReasonOf([&] { OpenFolder(dir / "root", "a/b"); }), kLinkInPlaceOfFolder);
  try {
    OpenFolder(dir / "root", "moved/b/a");
    fs::create_directory_symlink("../../../outside", dir / "root" / "moved" / "b" / "c");
    OpenFolder(dir / "root", "moved/b/c/d");
    FAIL() << "followed";
  } catch (const IoError& e) {
    EXPECT_EQ(e.path(), dir / "root" / "moved" / "b" / "c");
  }
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// An output folder: the part that exists taken as named, the rest made without following
// a link; what cannot be a folder refused by the given name, before anything is made.
TEST(MakeOutFolder, MadeWhenMissingAndNeverThroughALink) {
  test::TempDir dir;
  fs::create_directory(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "chosen");  // a link the user names
  fs::create_directory_symlink(dir / "nowhere", dir / "dangling");
  test::WriteText(dir / "afile", "x");
  const struct {
    fs::path dir;
    std::string reason;  // empty: made
    fs::path refused;    // the path the refusal names
  } cases[] = {
      {dir / "new" / "deeper/", "", {}},
      {dir / "chosen", "", {}},
      {dir / "chosen" / "below", "", {}},
      {dir / "afile", kNotAFolder, dir / "afile"},
      {dir / "afile" / "below", kNotAFolder, dir / "afile" / "below"},
      {dir / "dangling" / "below", kLinkInPlaceOfFolder, dir / "dangling"},
      {fs::path(), kFolderNotFound, fs::path()},
  };
  for (const auto& c : cases) {
    try {
      MakeOutFolder(c.dir);
      EXPECT_EQ(c.reason, "") << c.dir;
      EXPECT_TRUE(fs::is_directory(c.dir)) << c.dir;
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.dir;
      EXPECT_EQ(e.path(), c.refused) << c.dir;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "outside" / "below"));  // through the chosen link
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(ReasonOf([&] { CheckOutFolder(dir / "afile"); }), kNotAFolder);
  CheckOutFolder(dir / "not-yet");  // checked, not made
  EXPECT_FALSE(fs::exists(dir / "not-yet"));
}

// Standard input copied whole, up to its bound; the scratch folder goes with its files.
TEST(StdinCopy, CopiesStandardInputUpToItsBound) {
  test::TempDir dir;
  Bytes bytes(3 * kStreamBlock / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  test::WriteBytes(dir / "in.bin", bytes);
  const int saved = dup(STDIN_FILENO);
  const auto feed = [&] {
    const int in = open((dir / "in.bin").c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    close(in);
  };
  feed();
  {
    const StdinCopy copy(bytes.size());
    EXPECT_EQ(ReadFile(copy.path()), bytes);
  }
  feed();
  EXPECT_EQ(ReasonOf([&] { StdinCopy copy(bytes.size() - 1); }),
            "Standard input is larger than 1 MiB");
  dup2(saved, STDIN_FILENO);
  close(saved);

  fs::path kept;
  {
    const ScratchFolder scratch;
    kept = scratch.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_all);
    test::WriteText(kept / "out.bin", "x");
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(AtomicFile, AMissingFolderIsNamed) {
  test::TempDir dir;
  test::WriteText(dir / "afile", "x");
  const struct {
    fs::path folder;
    const char* reason;
  } cases[] = {
      {dir / "none", kFolderNotFound},
      {dir / "afile", kNotAFolder},
  };
  for (const auto& c : cases) {
    try {
      AtomicFile out(c.folder / "x.bin");
      FAIL() << "created";
    } catch (const IoError& e) {
      EXPECT_EQ(e.path(), c.folder);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

TEST(RegularFiles, FilesOfProcAreRefused) {
  for (const char* path : {"/proc/self/status", "/proc/version"}) {
    try {
      InFile in(path);
      FAIL() << path << " opened";
    } catch (const IoError& e) {
      EXPECT_EQ(e.reason(), kNotRegularFile) << path;
    }
    EXPECT_THROW(RequireRegularFile(path), IoError);
  }
}

// The lock is held for the whole scope against other processes, and an edit may patch
// its own file inside it.
TEST(InPlaceFile, TheLockHoldsOffOtherProcessesButNotItsOwnPatch) {
  test::TempDir dir;
  const auto path = dir / "rom.nes";
  test::WriteBytes(path, Pattern(64));
  InPlaceFile edit(path);
  const std::vector<std::uint8_t> one = {1};
  PatchFile(path, 0, one);
  int status = 0;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 3);
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(test::ReadBytes(path)[0], 1);
}


// A SIGTERM between the renames of a set (the first image renamed, the others not yet)
// waits for the last one: the set ends all new, with no temporaries.
TEST(AtomicFileSet, ASigtermDuringTheRenamesLeavesTheSetWhole) {
  test::TempDir dir;
  const std::vector<std::string> names = {"Multi.chr.bin", "Multi.hdr.bin", "Multi.prg.bin"};
  for (const auto& name : names) test::WriteText(dir / name, "old " + name);
  const int ended = InChild([&] {
    AtomicFileSet set;
    for (const auto& name : names) set.Add(dir / name).Write("new " + name);
    g_sigterm_after_renames = 1;
    set.Commit();
    _exit(0);  // not reached: the held SIGTERM ends the program once the set is in
  });
  EXPECT_EQ(ended, SIGTERM);
  EXPECT_EQ(Names(dir.path()), names);
  for (const auto& name : names) EXPECT_EQ(TextOf(dir / name), "new " + name);
}

// A file with no write bit is never changed in place, whoever runs the program (root
// could write it): refused before anything is written.
TEST(InPlaceFile, AFileWithoutWriteBitsIsReadOnlyForEveryone) {
  test::TempDir dir;
  const auto path = dir / "rom.nes";
  test::WriteBytes(path, Pattern(64));
  const std::vector<std::uint8_t> one = {1};
  for (const int mode : {0444, 0400, 0555, 0}) {
    fs::permissions(path, fs::perms(mode));
    EXPECT_EQ(ReasonOf([&] { PatchFile(path, 0, one); }), kReadOnly) << mode;
    EXPECT_EQ(ReasonOf([&] { InPlaceFile file(path); }), kReadOnly) << mode;
    fs::permissions(path, fs::perms(0644));
    EXPECT_EQ(test::ReadBytes(path), Pattern(64)) << mode;
  }
  fs::permissions(path, fs::perms(0600));
  PatchFile(path, 0, one);
  EXPECT_EQ(test::ReadBytes(path)[0], 1);
}

// Runs `body` in a child with a mount namespace of its own and a tmpfs of `size` on
// `dir`, so the mount goes with the child however it ends. Returns what the body
// returns ("" when it passed), or "skip: ..." where no such mount can be made.
std::string OnPrivateTmpfs(const fs::path& dir, const std::string& size,
                           const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    const std::string options = "size=" + size;
    std::string said;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      said = "skip: no private tmpfs mount here";
    } else {
      try {
        said = body();
      } catch (const std::exception& e) {
        said = std::string("threw: ") + e.what();
      }
    }
    if (write(out[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the child ended abnormally)";
  return said;
}

// Fills the file system of `path` but for `leave` bytes.
void FillBut(const fs::path& path, off_t leave) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::vector<std::uint8_t> block(65536, 0xEE);
  while (write(fd, block.data(), block.size()) > 0) {
  }
  const off_t size = lseek(fd, 0, SEEK_END);
  if (ftruncate(fd, size > leave ? size - leave : 0) != 0) std::perror("ftruncate");
  close(fd);
}

// On a full disk an in-place write into the holes of a sparse file would stop part
// way. The holes of the range are reserved before the first byte, so the change is
// refused whole; bytes already on the disk are written as on any other day.
TEST(InPlaceFile, AWriteIntoHolesOnAFullDiskIsRefusedBeforeItsFirstByte) {
  if (geteuid() != 0) GTEST_SKIP() << "the small tmpfs needs root";
  test::TempDir dir;
  const std::string said = OnPrivateTmpfs(dir.path(), "1m", [&]() -> std::string {
    // 256 KB: data in the first and the last 16 KB, a hole between.
    const auto rom = dir / "rom.nes";
    const auto data = Pattern(16384);
    const int fd = open(rom.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (ftruncate(fd, 262144) != 0 || pwrite(fd, data.data(), data.size(), 0) != 16384 ||
        pwrite(fd, data.data(), data.size(), 262144 - 16384) != 16384)
      return "no fixture";
    close(fd);
    FillBut(dir / "filler", 8192);  // two pages: half a bank
    const auto before = test::ReadBytes(rom);
    const std::vector<std::uint8_t> bank(16384, 0xA5);
    std::string reason = ReasonOf([&] { PatchFile(rom, 65536, bank); });
    if (reason != "No space left on device") return "a bank into the hole: " + reason;
    if (test::ReadBytes(rom) != before) return "the refused bank changed the file";

    // Bytes that are there take no new space; a write that fits takes what it needs.
    PatchFile(rom, 0, bank);
    PatchFile(rom, 131072, std::span(bank).first(4096));
    auto want = before;
    std::copy(bank.begin(), bank.end(), want.begin());
    std::copy(bank.begin(), bank.begin() + 4096, want.begin() + 131072);
    if (test::ReadBytes(rom) != want) return "the writes that fit were not made";
    return "";
  });
  if (said.rfind("skip: ", 0) == 0) GTEST_SKIP() << said;
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace kestrel
