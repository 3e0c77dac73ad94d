// Every writing command of kestrel-cli under faults: a short source, an input that
// cannot be opened, a read-only target folder, a full disk, an output that is an
// input, a FIFO input, and SIGTERM and SIGKILL at random moments of a large write.
// Each case checks the message, the exit status, that no partial or temporary output
// is left and that every file is as it was (unless it was meant to change). Run the
// binary alone to see the whole table (tool x fault -> message, files changed).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Args = std::vector<std::string>;
using test::MakeHeader;

constexpr int kKillRuns = 10;
constexpr int kNobody = 65534;

// ---- Files and processes.

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 4099);
  return v;
}

Bytes Rom(std::uint8_t prg16, std::uint8_t chr8, std::uint8_t seed) {
  const auto h = MakeHeader(prg16, chr8);
  Bytes rom(h.begin(), h.end());
  const Bytes data = Pattern(std::size_t{prg16} * 16384 + std::size_t{chr8} * 8192, seed);
  rom.insert(rom.end(), data.begin(), data.end());
  return rom;
}

// Every entry below `dir` (hidden ones too): regular files with their bytes, others
// with a mark.
using Tree = std::map<std::string, Bytes>;
Tree Snapshot(const fs::path& dir) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto name = fs::relative(e.path(), dir).string();
    if (e.is_symlink() || !e.is_regular_file())
      tree[name] = {'*'};
    else if (access(e.path().c_str(), R_OK) != 0)
      tree[name] = {'?'};
    else
      tree[name] = test::ReadBytes(e.path());
  }
  return tree;
}

std::vector<std::string> Changed(const Tree& before, const Tree& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) names.push_back(name + " (gone)");
  return names;
}

int Temporaries(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().front() == '.') ++n;  // the fixtures have no hidden files
  return n;
}

// `uid` >= 0: as that user, when the tests run as root.
pid_t Spawn(const Args& args, const fs::path& err, int uid = -1) {
  const std::string program = test::ProgramFor(KESTREL_CLI_PATH, uid);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(null, 1);
    dup2(e, 2);
    if (uid >= 0 && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
         setuid(static_cast<uid_t>(uid)) != 0))
      _exit(126);
    alarm(60);
    std::vector<std::string> copy = args;
    std::string name = program;
    std::vector<char*> argv = {name.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

struct Ran {
  int status = -1;  // exit status, or -signal
  std::string err;
};

Ran Wait(pid_t pid, const fs::path& err) {
  int status = 0;
  waitpid(pid, &status, 0);
  Ran r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  const Bytes e = test::ReadBytes(err);
  r.err.assign(e.begin(), e.end());
  return r;
}

// ---- Mounts (root only; the cases that need them are skipped without).

bool MountTmpfs(const fs::path& dir, const char* size) {
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool BindReadOnly(const fs::path& dir) {
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0)
    return true;
  umount2(dir.c_str(), MNT_DETACH);
  return false;
}

// ---- The tools.

// A fixture: inputs in `in`, outputs in `out` (which may be `in`).
struct Tool {
  std::string name;
  std::function<void(const fs::path& in, const fs::path& out)> make;
  std::function<Args(const fs::path& in, const fs::path& out)> args;
  std::vector<std::string> outputs;  // relative to out: what the run (re)writes
  bool in_place = false;             // outputs are inputs changed in place (out = in)
  std::string source;                // the input that faults replace (relative to in)
  std::function<void(const fs::path& in)> shorten;  // empty: no such fault
  std::string self;  // an output made a link to `self_target`, relative to out
  std::string self_target;
  // True for a complete output whose bytes differ from run to run (a date in it).
  std::function<bool(const Bytes&)> complete;
  // Outputs made one after another in this order (a sort's copies): a kill leaves the
  // ones before it new and the rest old.
  bool ordered = false;
  // Set when the source is an entry of a folder the tool lists: a FIFO there is skipped
  // unopened, and this tells that the outputs leave it out. The unopenable source is
  // then a file without read permission.
  std::function<bool(const fs::path& out)> left_out = {};
  std::string no_kills = {};  // why a kill has no large write to interrupt
  // In place: makes the bytes the run writes a hole of the file (the full disk then
  // has to find room for them). Empty: they lie in a block that holds data.
  std::function<void(const fs::path& in)> sparse = {};
};

void Old(const fs::path& out, const std::vector<std::string>& outputs) {
  for (const auto& o : outputs) {
    fs::create_directories((out / o).parent_path());
    test::WriteText(out / o, "old " + o);
  }
}

void Truncate(const fs::path& path, std::uintmax_t size) { fs::resize_file(path, size); }

void PunchHole(const fs::path& path, off_t offset, off_t length) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length), 0) << path;
  close(fd);
}

std::vector<Tool> Tools() {
  std::vector<Tool> tools;
  tools.push_back({"split",
                   [](const fs::path& in, const fs::path&) {
                     test::WriteBytes(in / "Game.nes", Rom(128, 128, 1));
                   },
                   [](const fs::path& in, const fs::path& out) {
                     return Args{"split", "--header", "--out", out, in / "Game.nes"};
                   },
                   {"Game.hdr.bin", "Game.prg.bin", "Game.chr.bin"}, false, "Game.nes",
                   [](const fs::path& in) { Truncate(in / "Game.nes", 100000); },
                   "Game.prg.bin", "Game.nes", {}});
  tools.push_back({"splice",
                   [](const fs::path& in, const fs::path&) {
                     const Bytes rom = Rom(128, 128, 2);
                     test::WriteBytes(in / "S.hdr.bin", Bytes(rom.begin(), rom.begin() + 16));
                     test::WriteBytes(in / "S.prg.bin", Bytes(rom.begin() + 16, rom.begin() + 16 + 2097152));
                     test::WriteBytes(in / "S.chr.bin", Bytes(rom.begin() + 16 + 2097152, rom.end()));
                   },
                   [](const fs::path& in, const fs::path& out) {
                     return Args{"splice", "--out", out, in / "S.hdr.bin"};
                   },
                   {"S.nes"}, false, "S.prg.bin",
                   [](const fs::path& in) { Truncate(in / "S.prg.bin", 1000); }, "S.nes",
                   "S.prg.bin", {}});
  tools.push_back({"multi",
                   [](const fs::path& in, const fs::path&) {
                     test::WriteBytes(in / "a.nes", Rom(64, 64, 3));
                     test::WriteBytes(in / "b.nes", Rom(64, 64, 4));
                   },
                   [](const fs::path& in, const fs::path& out) {
                     return Args{"multi", "--out", out, in / "a.nes", in / "b.nes"};
                   },
                   {"Multi_2in1.prg.bin", "Multi_2in1.chr.bin"}, false, "b.nes",
                   [](const fs::path& in) { Truncate(in / "b.nes", 5000); },
                   "Multi_2in1.chr.bin", "b.nes", {}});
  tools.push_back({"header --out",
                   [](const fs::path& in, const fs::path&) {
                     test::WriteBytes(in / "Game.nes", Rom(1, 1, 5));
                   },
                   [](const fs::path& in, const fs::path& out) {
                     return Args{"header", in / "Game.nes", "--set", "prg=32", "--out",
                                 out / "new.hdr.bin"};
                   },
                   {"new.hdr.bin"}, false, "Game.nes",
                   [](const fs::path& in) { Truncate(in / "Game.nes", 10); }, "new.hdr.bin",
                   "Game.nes", {}});
  tools.push_back({"header --set",
                   [](const fs::path& in, const fs::path&) {
                     test::WriteBytes(in / "Game.nes", Rom(1, 1, 6));
                   },
                   [](const fs::path& in, const fs::path&) {
                     return Args{"header", in / "Game.nes", "--set", "prg=32"};
                   },
                   {"Game.nes"}, true, "Game.nes",
                   [](const fs::path& in) { Truncate(in / "Game.nes", 10); }, "", "", {}});
  tools.push_back({"stretch export",
                   [](const fs::path& in, const fs::path&) {
                     test::WriteBytes(in / "dump.bin", Pattern(4 << 20, 7));
                   },
                   [](const fs::path& in, const fs::path& out) {
                     return Args{"stretch", "export", in / "dump.bin", "0", "0x003FFFFF",
                                 out / "o.bin"};
                   },
                   {"o.bin"}, false, "dump.bin",
                   [](const fs::path& in) { Truncate(in / "dump.bin", 1 << 20); }, "o.bin",
                   "dump.bin", {}});
  tools.push_back({"stretch replace",
                   [](const fs::path& in, const fs::path&) {
                     test::WriteBytes(in / "dump.bin", Pattern(4 << 20, 8));
                     test::WriteBytes(in / "piece.bin", Pattern(3 << 20, 9));
                   },
                   [](const fs::path& in, const fs::path&) {
                     return Args{"stretch", "replace", in / "dump.bin", "0", "0x003FFFFF",
                                 in / "piece.bin"};
                   },
                   {"dump.bin"}, true, "piece.bin",
                   [](const fs::path& in) { Truncate(in / "dump.bin", 1 << 20); }, "piece.bin",
                   "dump.bin", {}});
  tools.back().sparse = [](const fs::path& in) { PunchHole(in / "dump.bin", 0, 4 << 20); };
  tools.push_back({"analyse --save",
                   [](const fs::path& in, const fs::path&) {
                     const Bytes game = Rom(2, 0, 10);
                     fs::create_directory(in / "games");
                     test::WriteBytes(in / "games" / "g.nes", game);
                     Bytes dump = Pattern(65536, 11);
                     std::copy(game.begin() + 16, game.end(), dump.begin() + 32768);
                     test::WriteBytes(in / "dump.bin", dump);
                   },
                   [](const fs::path& in, const fs::path& out) {
                     return Args{"analyse", "--save", out / "list.txt", in / "dump.bin",
                                 in / "games"};
                   },
                   {"list.txt"}, false, "dump.bin", {}, "list.txt", "dump.bin",
                   [](const Bytes& list) {
                     const std::string end = "Goodluck!\r\n";
                     return list.size() > end.size() &&
                            std::equal(end.rbegin(), end.rend(), list.rbegin());
                   }});
  {
    Tool t;
    t.name = "bank export";
    t.make = [](const fs::path& in, const fs::path&) {
      test::WriteBytes(in / "Game.nes", Rom(8, 8, 12));
    };
    t.args = [](const fs::path& in, const fs::path& out) {
      return Args{"bank", "export", in / "Game.nes", "prg:3", out / "bank.bin"};
    };
    t.outputs = {"bank.bin"};
    t.source = "Game.nes";
    t.shorten = [](const fs::path& in) { Truncate(in / "Game.nes", 40000); };
    t.self = "bank.bin";
    t.self_target = "Game.nes";
    t.no_kills = "one 16 KB bank";
    tools.push_back(t);
  }
  {
    Tool t;
    t.name = "bank import";
    t.make = [](const fs::path& in, const fs::path&) {
      test::WriteBytes(in / "Game.nes", Rom(8, 8, 13));
      test::WriteBytes(in / "bank.bin", Pattern(16384, 14));
    };
    t.args = [](const fs::path& in, const fs::path&) {
      return Args{"bank", "import", in / "Game.nes", "prg:3", in / "bank.bin"};
    };
    t.outputs = {"Game.nes"};
    t.in_place = true;
    t.source = "bank.bin";
    t.shorten = [](const fs::path& in) { Truncate(in / "Game.nes", 40000); };
    t.self = "bank.bin";
    t.self_target = "Game.nes";
    t.sparse = [](const fs::path& in) { PunchHole(in / "Game.nes", 16 + 3 * 16384, 16384); };
    tools.push_back(t);
  }
#ifdef KESTREL_MAP_IMAGE
  {
    Tool t;
    t.name = "map --image";
    t.make = [](const fs::path& in, const fs::path&) {
      test::WriteBytes(in / "Game.nes", Rom(8, 8, 15));
    };
    t.args = [](const fs::path& in, const fs::path& out) {
      return Args{"map", in / "Game.nes", "--image", out / "map.png"};
    };
    t.outputs = {"map.png"};
    t.source = "Game.nes";
    t.shorten = [](const fs::path& in) { Truncate(in / "Game.nes", 40000); };
    t.self = "map.png";
    t.self_target = "Game.nes";
    t.no_kills = "the picture is encoded in memory, then written at once";
    tools.push_back(t);
  }
#endif
  // A collection of many games; a.nes comes first in name order and takes the faults,
  // so a refusal comes before any copy.
  constexpr int kGames = 100;
  const auto collection = [](const fs::path& in, const fs::path&) {
    test::WriteBytes(in / "a.nes", Rom(1, 1, 16));
    for (int i = 0; i < kGames; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "g%03d.nes", i);
      test::WriteBytes(in / name, Rom(1, 1, static_cast<std::uint8_t>(i)));
    }
  };
  {
    Tool t;
    t.name = "sort";
    t.make = collection;
    t.args = [](const fs::path& in, const fs::path& out) {
      return Args{"sort", in, "--by", "mapper-number", "--to", out};
    };
    t.outputs = {"000/a.nes"};
    for (int i = 0; i < kGames; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "000/g%03d.nes", i);
      t.outputs.push_back(name);
    }
    t.source = "a.nes";
    t.shorten = [](const fs::path& in) { Truncate(in / "a.nes", 10); };
    // The tree's first folder is the source folder itself.
    t.self = "000";
    t.ordered = true;
    t.left_out = [](const fs::path& out) {
      const Bytes copy = test::ReadBytes(out / "000" / "a.nes");
      return std::string(copy.begin(), copy.end()) == "old 000/a.nes";
    };
    tools.push_back(t);
  }
  {
    Tool t;
    t.name = "csv";
    t.make = collection;
    t.args = [](const fs::path& in, const fs::path& out) {
      return Args{"csv", in, out / "list.csv"};
    };
    t.outputs = {"list.csv"};
    t.source = "a.nes";
    t.shorten = [](const fs::path& in) { Truncate(in / "a.nes", 10); };
    t.self = "list.csv";
    t.self_target = "a.nes";
    t.complete = [](const Bytes& list) {
      const std::string end = "\r\nGoodluck!\r\n";
      return list.size() > end.size() && std::equal(end.rbegin(), end.rend(), list.rbegin());
    };
    t.left_out = [](const fs::path& out) {
      const Bytes list = test::ReadBytes(out / "list.csv");
      const std::string text(list.begin(), list.end());
      return text.find("\r\na.NES;") == std::string::npos &&
             text.find("\r\ng099.NES;") != std::string::npos;
    };
    tools.push_back(t);
  }
  return tools;
}

// ---- One table for the whole run.

std::vector<std::string> kFaults = {"short source", "input unopenable", "folder read-only",
                                    "disk full",    "output is input",  "FIFO input",
                                    "SIGTERM",      "SIGKILL"};
std::map<std::string, std::map<std::string, std::string>>& Table() {
  static std::map<std::string, std::map<std::string, std::string>> table;
  return table;
}

class PrintTable : public ::testing::Environment {
 public:
  void TearDown() override {
    std::cout << "\nfault table (tool | fault -> message; files changed)\n";
    for (const auto& [tool, row] : Table())
      for (const auto& fault : kFaults)
        if (row.count(fault)) std::cout << tool << " | " << fault << " -> " << row.at(fault) << '\n';
  }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new PrintTable);

std::string Join(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// The message without the program's name and path, first line only.
std::string Reason(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  const auto colon = line.find(": ", std::string("kestrel-cli: ").size());
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

class Faults : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    tool_ = Tools()[static_cast<std::size_t>(GetParam())];
    base_ = dir_.path();
    // A RAM disk where one can be mounted, so the fsyncs of a hundred runs cost nothing.
    mounted_ = geteuid() == 0 && MountTmpfs(base_, "256m");
  }
  void TearDown() override {
    if (mounted_) umount2(base_.c_str(), MNT_DETACH);
  }

  // A fresh fixture in base/<name>/{in,out}, old outputs in place.
  std::pair<fs::path, fs::path> Fresh(const std::string& name) {
    const fs::path root = base_ / name;
    fs::create_directories(root / "in");
    const fs::path out = tool_.in_place ? root / "in" : root / "out";
    fs::create_directories(out);
    tool_.make(root / "in", out);
    if (!tool_.in_place) Old(out, tool_.outputs);
    return {root / "in", out};
  }

  // Runs a refused case: exit 1, one message, nothing changed anywhere.
  void Refused(const std::string& fault, const fs::path& root, const Args& args, int uid = -1) {
    const Tree before = Snapshot(root);
    const Ran r = Wait(Spawn(args, base_ / "err", uid), base_ / "err");
    const Tree after = Snapshot(root);
    const auto changed = Changed(before, after);
    EXPECT_EQ(r.status, 1) << tool_.name << " / " << fault << ": " << r.err;
    EXPECT_EQ(r.err.rfind("kestrel-cli: ", 0), 0u) << r.err;
    EXPECT_TRUE(changed.empty()) << tool_.name << " / " << fault << ": " << Join(changed);
    EXPECT_EQ(Temporaries(root), 0);
    Table()[tool_.name][fault] =
        "exit " + std::to_string(r.status) + ", \"" + Reason(r.err) + "\"; changed: " + Join(changed);
  }

  // Runs a case whose source the tool's listing skips unopened: exit 0, no message,
  // only the outputs changed, and they leave the source out.
  void Skipped(const std::string& fault, const fs::path& root, const Args& args,
               const fs::path& out) {
    const Tree before = Snapshot(root);
    const Ran r = Wait(Spawn(args, base_ / "err"), base_ / "err");
    const auto changed = Changed(before, Snapshot(root));
    EXPECT_EQ(r.status, 0) << tool_.name << " / " << fault << ": " << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto& name : changed)
      EXPECT_NE(std::find(tool_.outputs.begin(), tool_.outputs.end(),
                          fs::relative(root / name, out).string()),
                tool_.outputs.end())
          << name;
    EXPECT_TRUE(tool_.left_out(out));
    EXPECT_EQ(Temporaries(root), 0);
    Table()[tool_.name][fault] = "exit " + std::to_string(r.status) +
                                 ", skipped unopened; changed: " +
                                 std::to_string(changed.size()) + " outputs";
  }

  void Kills(int sig) {
    if (!tool_.no_kills.empty()) {
      Table()[tool_.name][sig == SIGTERM ? "SIGTERM" : "SIGKILL"] =
          "n/a (no large write: " + tool_.no_kills + ")";
      GTEST_SKIP() << "no large write: " << tool_.no_kills;
    }
    // The outputs of an undisturbed run, and how long it takes.
    auto [ref_in, ref_out] = Fresh("reference" + std::to_string(sig));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Spawn(tool_.args(ref_in, ref_out), base_ / "err"), base_ / "err").status, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start).count();
    std::map<std::string, Bytes> fresh;
    for (const auto& o : tool_.outputs) fresh[o] = test::ReadBytes(ref_out / o);

    std::mt19937 random(static_cast<unsigned>(sig * 7919 + GetParam()));
    int old_sets = 0, new_sets = 0, mixed = 0, torn = 0, temps = 0, out_of_order = 0;
    for (int run = 0; run < kKillRuns; ++run) {
      auto [in, out] = Fresh("kill" + std::to_string(sig) + "-" + std::to_string(run));
      std::map<std::string, Bytes> old;
      for (const auto& o : tool_.outputs) old[o] = test::ReadBytes(out / o);
      const pid_t pid = Spawn(tool_.args(in, out), base_ / "err");
      // The sleep is the point: it is the random moment within the run the signal comes.
      usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, took)(random)));
      kill(pid, sig);
      const Ran r = Wait(pid, base_ / "err");
      EXPECT_TRUE(r.status == 0 || r.status == -sig) << r.status << " " << r.err;
      int olds = 0, news = 0;
      bool old_seen = false;
      for (const auto& o : tool_.outputs) {
        const Bytes now = test::ReadBytes(out / o);
        if (now == old[o]) {
          ++olds;
          old_seen = true;
        } else if (now == fresh[o] || (tool_.complete && tool_.complete(now))) {
          ++news;
          if (old_seen) ++out_of_order;
        } else {
          ++torn;
        }
      }
      if (olds == static_cast<int>(tool_.outputs.size())) ++old_sets;
      else if (news == static_cast<int>(tool_.outputs.size())) ++new_sets;
      else if (olds + news == static_cast<int>(tool_.outputs.size())) ++mixed;
      const int left = Temporaries(in.parent_path());
      temps += left;
      if (sig == SIGTERM) {
        EXPECT_EQ(left, 0) << "temporaries after SIGTERM";
      }
      // A SIGKILL leaves at most the temporaries of the one run.
      EXPECT_LE(left, static_cast<int>(tool_.outputs.size()));
      fs::remove_all(in.parent_path());
    }
    // A new output is never half-written; only a kill inside the renames could mix a
    // set, and only SIGKILL during an in-place write could tear it.
    if (!tool_.in_place || sig == SIGTERM) {
      EXPECT_EQ(torn, 0) << tool_.name;
    }
    // Copies made one by one: those before the kill are in place, in order.
    if (sig == SIGTERM && !tool_.ordered) {
      EXPECT_EQ(mixed, 0) << tool_.name;
    }
    EXPECT_EQ(out_of_order, 0) << tool_.name;
    Table()[tool_.name][sig == SIGTERM ? "SIGTERM" : "SIGKILL"] =
        std::to_string(kKillRuns) + " runs: " + std::to_string(old_sets) + " all old, " +
        std::to_string(new_sets) + " all new, " + std::to_string(mixed) + " mixed sets, " +
        std::to_string(torn) + " torn files, " + std::to_string(temps) + " temporaries left" +
        (tool_.ordered ? ", " + std::to_string(out_of_order) + " copies out of order" : "");
  }

  Tool tool_;
  test::TempDir dir_;
  fs::path base_;
  bool mounted_ = false;
};

TEST_P(Faults, BadInputsAreRefusedAndChangeNothing) {
  if (tool_.shorten) {
    auto [in, out] = Fresh("short");
    tool_.shorten(in);
    Refused("short source", in.parent_path(), tool_.args(in, out));
  } else {
    Table()[tool_.name]["short source"] = "n/a (games shorter than their header are skipped)";
  }
  if (tool_.left_out) {
    // A listed file that cannot be read; root reads anything, so then the run is another
    // user's, who owns everything but that file.
    auto [in, out] = Fresh("missing");
    const fs::path root = in.parent_path();
    fs::permissions(in / tool_.source, fs::perms::none);
    int uid = -1;
    if (geteuid() == 0) {
      uid = kNobody;
      fs::permissions(base_, fs::perms(0755));
      ASSERT_EQ(lchown(root.c_str(), kNobody, kNobody), 0);
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path() != in / tool_.source) {
          ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
        }
      }
    }
    Refused("input unopenable", root, tool_.args(in, out), uid);
  } else {
    auto [in, out] = Fresh("missing");
    fs::remove(in / tool_.source);
    fs::create_symlink("nowhere", in / tool_.source);
    Refused("input unopenable", in.parent_path(), tool_.args(in, out));
  }
  {
    auto [in, out] = Fresh("fifo");
    fs::remove(in / tool_.source);
    ASSERT_EQ(mkfifo((in / tool_.source).c_str(), 0644), 0);
    if (tool_.left_out)
      Skipped("FIFO input", in.parent_path(), tool_.args(in, out), out);
    else
      Refused("FIFO input", in.parent_path(), tool_.args(in, out));
  }
  if (!tool_.self.empty()) {
    auto [in, out] = Fresh("self");
    fs::remove_all(out / tool_.self);
    fs::create_symlink(in / tool_.self_target, out / tool_.self);
    Refused("output is input", in.parent_path(), tool_.args(in, out));
  } else {
    Table()[tool_.name]["output is input"] = "n/a (writes its input in place by design)";
  }
}

TEST_P(Faults, AReadOnlyFolderOrAFullDiskChangesNothing) {
  if (geteuid() != 0) {
    // Without root a folder's mode stops the writes; the full disk needs a mount.
    auto [in, out] = Fresh("readonly");
    std::vector<fs::path> folders = {out};
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_directory()) folders.push_back(e.path());
    for (const auto& f : folders) fs::permissions(f, fs::perms(0555));
    if (tool_.in_place) fs::permissions(in / tool_.outputs[0], fs::perms(0444));
    Refused("folder read-only", in.parent_path(), tool_.args(in, out));
    for (const auto& f : folders) fs::permissions(f, fs::perms(0755));
    GTEST_SKIP() << "a full disk needs root for the tmpfs mount";
  }
  {
    auto [in, out] = Fresh("readonly");
    if (!BindReadOnly(out)) GTEST_SKIP() << "no bind mount here";
    Refused("folder read-only", in.parent_path(), tool_.args(in, out));
    umount2(out.c_str(), MNT_DETACH);
  }
  if (tool_.in_place && !tool_.sparse) {
    Table()[tool_.name]["disk full"] = "n/a (the bytes written lie in a block that holds data)";
    return;
  }
  const fs::path root = base_ / "full";
  fs::create_directories(root / "in");
  fs::create_directories(root / "out");
  // In place, the target itself is on the full disk, with a hole where the bytes go.
  const fs::path disk = tool_.in_place ? root / "in" : root / "out";
  if (!MountTmpfs(disk, tool_.in_place ? "16m" : "4m")) GTEST_SKIP() << "no tmpfs mount here";
  tool_.make(root / "in", root / "out");
  if (tool_.in_place)
    tool_.sparse(root / "in");
  else
    Old(root / "out", tool_.outputs);
  // Fill the disk. A new file fails at its first block; an in-place write finds two
  // free pages, so a write without a reservation would change part of the file.
  const int filler = open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
  const Bytes block(4096, 0xEE);
  while (write(filler, block.data(), block.size()) > 0) {
  }
  if (tool_.in_place) {
    EXPECT_EQ(ftruncate(filler, lseek(filler, 0, SEEK_END) - 8192), 0);
  }
  close(filler);
  Refused("disk full", root, tool_.args(root / "in", root / "out"));
  umount2(disk.c_str(), MNT_DETACH);
}

TEST_P(Faults, SigtermAtRandomMomentsLeavesOldOrNewAndNoTemporaries) { Kills(SIGTERM); }

TEST_P(Faults, SigkillAtRandomMomentsLeavesNoHalfWrittenTarget) { Kills(SIGKILL); }

INSTANTIATE_TEST_SUITE_P(Tools, Faults, ::testing::Range(0, static_cast<int>(Tools().size())),
                         [](const ::testing::TestParamInfo<int>& param) {
                           std::string name = Tools()[static_cast<std::size_t>(param.param)].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kestrel
