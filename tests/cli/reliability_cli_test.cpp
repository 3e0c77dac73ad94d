// kestrel-cli under bad input: outputs that are inputs, pipes and FIFOs, folders in
// the way, wild stretches, concurrent edits, unreadable folders, and its messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;
using test::RunCli;
using test::Snapshot;
using Bytes = std::vector<std::uint8_t>;

// Runs kestrel-cli as a child process on files built in a fresh temporary folder, then checks exit
// status, messages and what is left on disk. Most refusal tests share one pattern: snapshot the
// folder, run a command that must fail, and require an equal snapshot, so even a partial write or
// a stray output file is caught. Two tests fork the command themselves because they must act while
// it runs: one holds a file lock it needs, the other holds up its reads. Both set an alarm in the
// child so that a hang ends.
constexpr int kNobody = 65534;

// Every regular file under `dir` with its bytes, to show that nothing changed.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliWriters, RefuseAnOutputThatIsOneOfTheirInputs) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteRom(d / "Game.nes", MakeHeader(2, 1));
  test::WriteRom(d / "b.nes", MakeHeader(1, 1));
  test::WriteBytes(d / "dump.bin", Bytes(16384, 0x42));
  fs::create_directory(d / "games");
  test::WriteRom(d / "games" / "g.nes", MakeHeader(1, 0));
  // The link target is relative, so it resolves inside the temporary folder. Opening this name for
  // writing would follow the link and truncate Game.nes, the very file being split.
  fs::create_symlink("Game.nes", d / "Game.prg.bin");             // split's PRG image
  fs::create_symlink("b.nes", d / "Multi_2in1.chr.bin");          // multi's CHR image
  const auto rom = test::MakeRom(MakeHeader(1, 0));
  // The first 16 bytes are the iNES header and the rest is PRG data, which gives splice a matching
  // pair of parts to join.
  test::WriteBytes(d / "S.hdr.bin", Bytes(rom.begin(), rom.begin() + 16));
  test::WriteBytes(d / "S.prg.bin", Bytes(rom.begin() + 16, rom.end()));
  // A hard link has no target to resolve: both names are equal entries for one inode. Comparing
  // paths, even resolved ones, would miss this clash; device and inode numbers show it.
  fs::create_hard_link(d / "S.prg.bin", d / "S.nes");              // splice's result
  fs::create_hard_link(d / "Game.nes", d / "Game copy.nes");       // header --out
  const std::vector<std::vector<std::string>> runs = {
      {"stretch", "export", "dump.bin", "0", "15", "dump.bin"},
      {"analyse", "--save", "dump.bin", "dump.bin", "games"},
      {"analyse", "--save", "games/g.nes", "dump.bin", "games"},  // a game searched
      {"split", "Game.nes"},
      {"splice", "S.hdr.bin"},
      {"multi", "Game.nes", "b.nes"},
      {"header", "Game.nes", "--set", "prg=32", "--out", "Game copy.nes"},
  };
  const auto before = Snapshot(d);
  for (const auto& args : runs) {
    const auto r = RunCli(args, d.string());
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
    EXPECT_TRUE(Has(r.err, "The output is one of the inputs") || Has(r.err, "--out names FILE"))
        << r.err;
    // Compared after each run, not once at the end, because the runs share the folder: a change is
    // pinned on the command that made it.
    EXPECT_EQ(Snapshot(d), before) << args[0];
  }
}

TEST(CliReaders, RefusePipesFifosAndProcFilesWithoutBlocking) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteRom(d / "Game.nes", MakeHeader(1, 1));
  test::WriteBytes(d / "dump.bin", Bytes(65536, 0x42));
  fs::create_directory(d / "games");
  // Nothing ever opens the other end of these FIFOs, so a plain blocking open for reading would
  // wait forever instead of failing.
  ASSERT_EQ(mkfifo((d / "fifo.nes").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((d / "games" / "x.nes").c_str(), 0644), 0);
  // FIFOs appear here as main input, as first of several inputs and as replacement piece. The
  // /proc entry is a different case: stat reports it as a regular file of size 0 although reading
  // it yields text, so a check of the file type alone would let it through.
  const std::vector<std::vector<std::string>> runs = {
      {"info", "fifo.nes"},
      {"header", "fifo.nes"},
      {"header", "fifo.nes", "--fix"},
      {"split", "fifo.nes"},
      {"multi", "fifo.nes", "Game.nes"},
      {"analyse", "fifo.nes", "games"},
      {"stretch", "export", "fifo.nes", "0", "15", "out.bin"},
      {"stretch", "replace", "dump.bin", "0", "15", "fifo.nes"},
      {"stretch", "replace", "dump.bin", "0", "4095", "/proc/self/status"},
      {"stretch", "replace", "dump.bin", "0", "15", "/dev/stdin"},
  };
  const auto before = Snapshot(d);
  for (const auto& args : runs) {
    const auto r = RunCli(args, d.string());
    EXPECT_EQ(r.status, 1) << args.back() << ": " << r.err;
    EXPECT_TRUE(Has(r.err, "Not a regular file")) << r.err;
    EXPECT_EQ(Snapshot(d), before) << args[0];
  }
  // The listing leaves FIFOs out and never opens them.
  const auto r = RunCli({"ls", "games"}, d.string());
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the parent entry is listed: games/x.nes has a ROM's extension but is a FIFO.
  EXPECT_EQ(r.out, "..\tFolder\n");
}

TEST(CliWriters, SeveralOutputsAreCheckedBeforeAnyIsWritten) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteRom(d / "Game.nes", MakeHeader(2, 1));
  test::WriteRom(d / "b.nes", MakeHeader(2, 1));
  test::WriteText(d / "Game.prg.bin", "old PRG image");
  // A folder sits where the CHR image should go, while the PRG image's name holds an ordinary old
  // file. A command that wrote PRG first and only then met the folder would already have destroyed
  // the old image, and the snapshot would differ.
  fs::create_directory(d / "Game.chr.bin");
  test::WriteText(d / "Multi_2in1.prg.bin", "old multi image");
  fs::create_directory(d / "Multi_2in1.chr.bin");
  const auto before = Snapshot(d);
  // The first element spells out its type so that the list's element type can be deduced; the
  // second can then be a bare brace list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"split", "Game.nes"}, {"multi", "Game.nes", "b.nes"}}) {
    const auto r = RunCli(args, d.string());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(Has(r.err, ".chr.bin: Is a directory")) << r.err;
    EXPECT_EQ(Snapshot(d), before) << args[0];
  }
}

TEST(CliStretch, WildStretchesAreRefusedBeforeAnyAllocationOrChange) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteBytes(d / "dump.bin", Bytes(65536, 0x42));
  test::WriteBytes(d / "piece.bin", Bytes(16, 0x01));
  const auto before = Snapshot(d);
  const std::string past = "kestrel-cli: dump.bin: Stretch ends past the end of the dump (65536 bytes)\n";
  // Both offsets are inclusive, so 65535 is the last valid end. The values probe different limits:
  // 2^63 turns negative if taken as signed, and with 2^64-1 the length end - start + 1 wraps to 0
  // in 64 bits. 65535 to 65536 is just one byte too long, and 65530 to 65545 fits the 16-byte
  // piece exactly but runs off the dump.
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"stretch", "export", "dump.bin", "0", "0xFFFFFFFF", "o.bin"},
           {"stretch", "export", "dump.bin", "0", "9223372036854775808", "o.bin"},
           {"stretch", "export", "dump.bin", "0", "18446744073709551615", "o.bin"},
           {"stretch", "export", "dump.bin", "65535", "65536", "o.bin"},
           {"stretch", "replace", "dump.bin", "0", "18446744073709551615", "piece.bin"},
           {"stretch", "replace", "dump.bin", "65530", "65545", "piece.bin"},
       }) {
    const auto r = RunCli(args, d.string());
    EXPECT_EQ(r.status, 1) << args[4];
    EXPECT_EQ(r.err, past);
    EXPECT_EQ(Snapshot(d), before) << args[4];
  }

  // In place: the dump keeps its inode, its other names and its mode.
  fs::create_hard_link(d / "dump.bin", d / "other name.bin");
  fs::permissions(d / "dump.bin", fs::perms(0640));
  // Taken before the replace. Writing a new file and renaming it over the dump would give another
  // inode and leave the second hard link with the old bytes.
  struct stat old_st {};
  stat((d / "dump.bin").c_str(), &old_st);
  const auto r = RunCli({"stretch", "replace", "dump.bin", "16", "47", "piece.bin"}, d.string());
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  stat((d / "dump.bin").c_str(), &st);
  EXPECT_EQ(st.st_ino, old_st.st_ino);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Bytes want(65536, 0x42);
  std::fill(want.begin() + 16, want.begin() + 32, 0x01);
  // The stretch 16 to 47 is 32 bytes but the piece has only 16, so bytes 16 to 31 come from the
  // piece and 32 to 47 are filled with 0xFF.
  std::fill(want.begin() + 32, want.begin() + 48, 0xFF);
  EXPECT_EQ(test::ReadBytes(d / "other name.bin"), want);
}

// Another editor holds the file's lock with the header it read; `header --set` must
// wait for it and then change the header that editor wrote, keeping both changes.
TEST(CliHeader, AnInPlaceEditWaitsForTheLockAndKeepsTheOtherChange) {
  test::TempDir dir;
  const auto rom = test::WriteRom(dir / "Game.nes", MakeHeader(1, 1));
  // O_CLOEXEC matters here: a flock belongs to the open file description, which a forked child
  // shares. If the descriptor survived exec, closing it in the test would not release the lock and
  // the command would wait on its own inherited copy.
  const int other = open(rom.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::uint8_t header[16];
  // Read before the command starts, so this copy cannot contain the battery change.
  ASSERT_EQ(pread(other, header, 16, 0), 16);

  const pid_t pid = fork();
  if (pid == 0) {
    // A pending alarm survives exec, and SIGALRM kills the command by default, so a command that
    // never gets the lock ends after 60 seconds.
    alarm(60);
    execl(KESTREL_CLI_PATH, KESTREL_CLI_PATH, "header", rom.c_str(), "--set", "battery=1",
          static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit skips the test program's exit handlers and buffered
    // output, which the child has only as copies.
    _exit(127);
  }
  // Until the command waits for the lock (a "->" line of /proc/locks) or has ended.
  bool waiting = false;
  int status = 0;
  bool ended = false;
  test::WaitUntil([&] {
    // This call reaps the child if it has ended, so the result is kept in ended and the later
    // blocking waitpid is skipped.
    ended = waitpid(pid, &status, WNOHANG) == pid;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      waiting = waiting || (Has(line, "->") && Has(line, " " + std::to_string(pid) + " "));
    return waiting || ended;
  });
  header[7] |= 0x01;  // the other editor's change: VS System
  // Writes back the whole 16-byte header from the earlier copy. Had the command changed the file
  // without waiting, its battery bit would be overwritten here and the check of byte 6 would fail.
  ASSERT_EQ(pwrite(other, header, 16, 0), 16);
  fsync(other);
  // Closing the last descriptor for this open file drops the lock and lets the command go on.
  close(other);
  if (!ended) waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto bytes = test::ReadBytes(rom);
  EXPECT_EQ(bytes[6] & 0x02, 0x02) << "battery lost";
  EXPECT_EQ(bytes[7] & 0x01, 0x01) << "VS System lost";
}

TEST(CliLs, AFolderThatMayNotBeReadIsAccessDenied) {
  test::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  // For a user who is not the owner, 0311 leaves only search permission, so names cannot be
  // listed; 0644 leaves only read permission, so names can be listed but the entries cannot be
  // examined. Both must give the same message.
  for (const auto& [name, mode] : {std::pair{"unreadable", 0311}, {"unsearchable", 0644}}) {
    fs::create_directory(dir / name);
    test::WriteRom(dir / name / "Game.nes", MakeHeader(1, 1));
    fs::permissions(dir / name, fs::perms(mode));
    const auto r = RunCli({"ls", name}, dir.path().string(), kNobody);
    // A checkout under /root (mode 700) is out of that user's reach: exec fails.
    if (r.status == 127 && r.err.empty()) GTEST_SKIP() << "kestrel-cli cannot run as nobody here";
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, std::string("kestrel-cli: ") + name + ": File access denied\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliMessages, OneTableForEveryCommand) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteRom(d / "Game.nes", MakeHeader(1, 1));
  test::WriteBytes(d / "dump.bin", Bytes(65536, 0x42));
  test::WriteBytes(d / "piece.bin", Bytes(16, 0x01));
  // 255 units of 16 KB are 4080 KB. Two such slots need 8160 KB, more than the largest size in the
  // list below, 4096 KB.
  const auto big = MakeHeader(255, 0);
  test::WriteBytes(d / "big.nes", Bytes(big.begin(), big.end()));  // 4080 KB, header only
  fs::create_directory(d / "folder.nes");
  const std::string prg_sizes =
      " (KB: 16, 32, 64, 128, 256, 512, 1024, 2048, 4096; or a part: EPROM 27xx128, 27xx256, "
      "27xx512, 27xx010, 27xx020, 27xx040, 27xx080, 27xx801 (any letters after 27); flash "
      "29LV, 29F, 29C, 39SF, 39VF + 002, 010, 020, 040, 080, 800, 016, 160, 032, 320)";
  // Status 2 goes with a bad option value, status 1 with work that could not be done.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the first line of stderr
  } cases[] = {
      {{"info", "folder.nes"}, 1, "kestrel-cli: folder.nes: Is a directory"},
      {{"split", "folder.nes"}, 1, "kestrel-cli: folder.nes: Is a directory"},
      {{"stretch", "replace", "dump.bin", "0", "15", "folder.nes"}, 1,
       "kestrel-cli: folder.nes: Is a directory"},
      {{"stretch", "export", "dump.bin", "0", "15", "missing/o.bin"}, 1,
       "kestrel-cli: missing: Folder not found"},
      {{"header", ""}, 1, "kestrel-cli: '': File not found"},
      {{"info", ""}, 1, "kestrel-cli: '': File not found"},
      {{"multi", "big.nes", "Game.nes"}, 1,
       "kestrel-cli: big.nes, Game.nes: do not fit together: no PRG chip holds 2 x 4080 KB"},
      {{"split", "--prg-chip", "100", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: 100 KB is not a chip size" + prg_sizes},
      {{"multi", "--prg-chip", "100", "Game.nes", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: 100 KB is not a chip size" + prg_sizes},
      {{"multi", "--prg-chip", "99999999999999999999", "Game.nes", "Game.nes"}, 2,
       "kestrel-cli: --prg-chip: 99999999999999999999 is out of range" + prg_sizes},
      {{"stretch", "replace", "dump.bin", "65535", "65550", "piece.bin"}, 1,
       "kestrel-cli: dump.bin: Stretch ends past the end of the dump (65536 bytes)"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args, d.string());
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
  }
}

// A file with no write bit is not changed in place, also when root runs the command
// (the kernel would let root write it).
TEST(CliWriters, ReadOnlyFilesAreNotChangedInPlace) {
  test::TempDir dir;
  const auto& d = dir.path();
  test::WriteRom(d / "Game.nes", MakeHeader(2, 1));
  auto dirty = MakeHeader(2, 1, 0x41);
  // Fills bytes 7 to 15 with the nine characters of the string, from 'D' at k = 7 to '!' at k =
  // 15, so that --fix has something to clean.
  for (int k = 7; k < 16; ++k) dirty[static_cast<std::size_t>(k)] = "DiskDude!"[k - 7];
  test::WriteRom(d / "Dude.nes", dirty);
  test::WriteBytes(d / "bank.bin", Bytes(16384, 0x5A));
  test::WriteBytes(d / "dump.bin", Bytes(65536, 0x42));
  test::WriteBytes(d / "piece.bin", Bytes(16, 0x01));
  for (const char* name : {"Game.nes", "Dude.nes", "dump.bin"})
    fs::permissions(d / name, fs::perms(0444));
  // Taken after the modes are set, so the snapshot describes the read-only state.
  const auto before = Snapshot(d);
  const std::vector<std::vector<std::string>> runs = {
      {"header", "Game.nes", "--set", "battery=1"},
      {"header", "Dude.nes", "--fix"},
      {"bank", "import", "Game.nes", "prg:1", "bank.bin"},
      {"stretch", "replace", "dump.bin", "0", "15", "piece.bin"},
  };
  for (const auto& args : runs) {
    const auto r = RunCli(args, d.string());
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
    // bank and stretch have a subcommand before the file name, which moves it from index 1 to
    // index 2.
    const std::string& file = args[0] == "bank" || args[0] == "stretch" ? args[2] : args[1];
    EXPECT_EQ(r.err, "kestrel-cli: " + file + ": File is read-only\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Snapshot(d), before) << args[0] << " " << args[1];
  }
}

// The piece of a `stretch replace` is cut short while it is read: every read of it
// waits for this test (a fanotify permission event), which truncates the piece before
// it lets the third read go. The dump must end wholly old or wholly new.
TEST(CliStretch, APieceThatShrinksDuringTheReplaceLeavesTheDumpWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "fanotify permission events need root";
  test::TempDir dir;
  const auto& d = dir.path();
  // 8 MiB, so the last offset is 0x7FFFFF, the end given to the command. The size also makes the
  // piece take several reads.
  constexpr std::size_t kSize = 8 << 20;
  const Bytes old_dump(kSize, 0x42);
  const Bytes piece(kSize, 0x17);
  test::WriteBytes(d / "dump.bin", old_dump);
  test::WriteBytes(d / "piece.bin", piece);
  // Permission events need a content class group; the default notification class cannot receive
  // them.
  const int fan = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (fan < 0) GTEST_SKIP() << "no fanotify here";
  if (fanotify_mark(fan, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, (d / "piece.bin").c_str()) != 0) {
    close(fan);
    GTEST_SKIP() << "no fanotify permission events here";
  }
  const fs::path err = d / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    // The descriptor itself closes on exec, but the copy dup2 makes as descriptor 2 does not
    // inherit that flag, so stderr still reaches the file.
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(e, 2);
    alarm(60);
    execl(KESTREL_CLI_PATH, KESTREL_CLI_PATH, "stretch", "replace", (d / "dump.bin").c_str(), "0",
          "0x7FFFFF", (d / "piece.bin").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int reads = 0;
  int status = 0;
  // A read of the piece sleeps until it is answered, so this loop must keep serving events until
  // the child has ended. The 20 ms poll limit lets it notice the exit when no event comes. The
  // test must not read piece.bin itself here, since it would wait for its own answer.
  for (bool ended = false; !ended;) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    pollfd p{fan, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t n = read(fan, buffer, sizeof buffer);
    auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
    for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
      if (event->mask & FAN_ACCESS_PERM) {
        // Equality makes the cut happen once, from 8 MiB to 1 MiB, while the third read is still
        // held.
        if (++reads == 3) fs::resize_file(d / "piece.bin", 1 << 20);
        const fanotify_response allow{event->fd, FAN_ALLOW};
        EXPECT_EQ(write(fan, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
      }
      // Each event brings its own open descriptor, which the receiver must close; it also
      // identifies the event in the response, so it is closed only after that is written.
      if (event->fd >= 0) close(event->fd);
    }
  }
  close(fan);
  // With fewer than three reads the piece was never cut, and the checks below would prove nothing.
  ASSERT_GE(reads, 3) << "the piece was read in fewer blocks than the test assumes";
  const Bytes message = test::ReadBytes(err);
  const std::string text(message.begin(), message.end());
  const Bytes dump = test::ReadBytes(d / "dump.bin");
  const bool old = dump == old_dump;
  const bool fresh = dump == piece;
  EXPECT_TRUE(old || fresh) << "the dump is part new; " << text;
  // Either outcome is allowed, because the command may already hold enough data, but status and
  // message must agree with it: old bytes go with status 1 and the read error, new bytes with
  // status 0.
  if (old) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
    EXPECT_TRUE(Has(text, "piece.bin: Read beyond end of file")) << text;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  }
}
}  // namespace
}  // namespace kestrel
