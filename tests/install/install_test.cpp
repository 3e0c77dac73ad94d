/*
 * Installs the build into a temporary prefix and checks the result from outside, running the
 * installed programs and comparing exit status, output and files with what is expected. The
 * fixture holds one prefix that its tests read in common, while tests that need working files make
 * their own temporary folders. Completion helpers turn a command line into a small shell program,
 * run it and parse the printed lines for comparison with help text or fixed lists. Environment
 * changes are made in this process, inherited by the programs it starts and undone at the end of
 * the scope. Tests for man, zsh, fish and the desktop tools skip themselves when the tool is
 * absent.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "kestrel_version.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_cli.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::RunProgram;

// An environment variable set (or removed) for the programs run in a scope.
class ScopedEnv {
 public:
  // A null `value` removes the variable, while an empty string sets it to empty. `name` is kept as
  // a bare pointer, so it has to outlive the object, as the string literals passed here do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv or unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which differs from set to an empty string: the
  // destructor unsets it in the first case and writes the empty string back in the second.
  std::optional<std::string> old_;
};

// This build installed into a fresh prefix, once per test program.
class Installed : public ::testing::Test {
 protected:
  // googletest calls this once before the first test of the suite, so the tests share one install
  // tree and none may change it in a way another would notice.
  static void SetUpTestSuite() {
    prefix_ = new test::TempDir;
    const auto r = RunProgram(
        KESTREL_CMAKE, {"--install", KESTREL_BUILD_DIR, "--prefix", prefix_->path().string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    // The pointer lets the folder's lifetime end here, after the last test of the suite, instead
    // of at program exit.
    delete prefix_;
    prefix_ = nullptr;
  }
  static fs::path Prefix() { return prefix_->path(); }
  static std::string Bin(const std::string& program) {
    return (Prefix() / "bin" / program).string();
  }

 private:
  // Static because googletest builds a new fixture object for each test, and the prefix has to
  // survive from one to the next.
  static test::TempDir* prefix_;
};
test::TempDir* Installed::prefix_ = nullptr;

// Names the desktop entry, the metadata file and the icons, so the expected paths follow the
// build's application id.
const std::string kId = KESTREL_APP_ID;

// Compares whole sets, so a file that is missing and a file nobody listed both fail. A newly
// installed file has to be added here, under the same build condition that installs it.
TEST_F(Installed, EveryFileInItsStandardPlace) {
  std::set<std::string> expected = {
      "bin/kestrel-cli",
      std::string(KESTREL_MANDIR) + "/man1/kestrel-cli.1.gz",
      "share/doc/kestrel/README.md",
      "share/doc/kestrel/kestrel-cli.md",
      "share/doc/kestrel/LICENSE",
      "share/doc/kestrel/copyright",
      "share/doc/kestrel/changelog.gz",
      "share/bash-completion/completions/kestrel-cli",
      "share/zsh/vendor-completions/_kestrel-cli",
      "share/fish/vendor_completions.d/kestrel-cli.fish",
  };
#ifdef KESTREL_GUI
  for (const std::string& file :
       {std::string("bin/kestrel"), std::string(KESTREL_LIBEXEC) + "/kestrel/kestrel-map-image",
        std::string(KESTREL_MANDIR) + "/man1/kestrel.1.gz",
        "share/applications/" + kId + ".desktop", "share/metainfo/" + kId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + kId + ".svg"})
    expected.insert(file);
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    expected.insert("share/icons/hicolor/" + folder + "/apps/" + kId + ".png");
  }
#endif
#ifdef KESTREL_EMBEDDED_FONT
  expected.insert("share/doc/kestrel/FONT-CREDIT");
#endif
  std::set<std::string> installed;
  // Folders are left out, so an empty one goes unnoticed. Paths are made relative to the prefix to
  // match the expected list whatever the temporary folder is called.
  for (const auto& entry : fs::recursive_directory_iterator(Prefix()))
    if (!entry.is_directory()) installed.insert(entry.path().lexically_relative(Prefix()).string());
  EXPECT_EQ(installed, expected);

#ifdef KESTREL_GUI
  // Each icon is drawn at its own size (PNG width and height, big-endian at 16 and 20).
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const auto png =
        test::ReadBytes(Prefix() / "share/icons/hicolor" / folder / "apps" / (kId + ".png"));
    // The checks below read up to index 23; stopping here keeps a truncated or empty file from
    // being indexed past its end.
    ASSERT_GT(png.size(), 24u);
    // The low two bytes of the four-byte field are enough for these sizes: 256 is stored as 0, 0,
    // 1, 0, and (1 << 8) | 0 gives 256 again.
    EXPECT_EQ((png[18] << 8) | png[19], size);
    EXPECT_EQ((png[22] << 8) | png[23], size);
  }
#endif
}

TEST_F(Installed, CliRunsFromThePrefix) {
  auto r = RunProgram(Bin("kestrel-cli"), {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kestrel-cli " + std::string(kVersion) + "\n");

  test::TempDir dir;
  fs::path rom = dir / "Game.nes";
#ifdef KESTREL_DEMO_DIR
  // With the demo files built, a real demo ROM is used; otherwise a generated one with 32 KB of
  // PRG and 8 KB of CHR takes its place. Both serve the same checks below.
  rom = fs::path(KESTREL_DEMO_DIR) / "Kestrel Demo (NROM).nes";
#else
  test::WriteRom(rom, test::MakeHeader(2, 1));
#endif
  r = RunProgram(Bin("kestrel-cli"), {"info", rom.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Mapper"), std::string::npos) << r.out;
  // Comparing with test::RunCli on the same arguments avoids fixing the full text of the report
  // here.
  EXPECT_EQ(r.out, test::RunCli({"info", rom.string()}).out);

#ifdef KESTREL_GUI
  // The installed kestrel-cli finds its drawing program in the installed place.
  r = RunProgram(Bin("kestrel-cli"), {"map", rom.string(), "--image", (dir / "i.png").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::RunCli({"map", rom.string(), "--image", (dir / "b.png").string()}).status, 0);
  // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps image bytes out of the failure message.
  EXPECT_TRUE(test::ReadBytes(dir / "i.png") == test::ReadBytes(dir / "b.png"));
#endif
}

// What the installed bash completion offers for the last of `words`, run in `cwd`.
std::set<std::string> BashCompletes(const fs::path& script, const std::vector<std::string>& words,
                                    const fs::path& cwd) {
  // Fakes the variables bash sets before it calls a completion function. For {"kestrel-cli", "i"}
  // the program sets COMP_WORDS=( 'kestrel-cli' 'i') and COMP_CWORD=1. The quotes keep an empty
  // last word as a word, but a word may not contain a single quote itself. `words` must not be
  // empty, or size() - 1 wraps around.
  std::string line = "COMP_WORDS=(";
  for (const std::string& word : words) line += " '" + word + "'";
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
          "; _kestrel_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
  const auto r = RunProgram(
      "/bin/bash", {"--norc", "-c", "source '" + script.string() + "'; " + line}, cwd.string());
  EXPECT_EQ(r.status, 0) << r.err;
  // The exit status is that of the final printf, so an error inside the completion function shows
  // up on stderr rather than in the status.
  EXPECT_EQ(r.err, "");
  std::set<std::string> offered;
  std::size_t begin = 0;
  // With no candidates, printf still prints one empty line; the end > begin test drops it, so
  // "offers nothing" becomes an empty set. Order and duplicates are lost in the set.
  for (std::size_t end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1)
    if (end > begin) offered.insert(r.out.substr(begin, end - begin));
  return offered;
}

// The words of `help` that match `pattern` (the commands it lists, the options it names).
std::set<std::string> WordsOf(const std::string& help, const std::regex& pattern) {
  std::set<std::string> words;
  // The first capture group is what gets collected, so `pattern` needs one. The iterator refers to
  // both `help` and `pattern`, which have to live through the loop.
  for (std::sregex_iterator it(help.begin(), help.end(), pattern), end; it != end; ++it)
    words.insert((*it)[1]);
  return words;
}

// bash loads the installed script and completes the commands and options --help shows,
// and for an option or an argument its kind of value: files, folders only, or nothing.
TEST_F(Installed, BashCompletesCommandsOptionsAndFiles) {
  const fs::path script = Prefix() / "share/bash-completion/completions/kestrel-cli";
  // The && makes the listing depend on the script loading without error; `complete -p` then prints
  // the registration, which ties the function name used by BashCompletes to the command.
  auto r = RunProgram(
      "/bin/bash", {"--norc", "-c", "source '" + script.string() + "' && complete -p kestrel-cli"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "complete -F _kestrel_cli kestrel-cli\n");

  test::TempDir dir;
  // The folder and the .nes file share the prefix "r", so completing "r" tells folders-only from
  // any file: {"roms"} against {"roms", "roms.nes"}. "d" matches a file and no folder.
  fs::create_directories(dir / "roms");
  test::WriteText(dir / "roms.nes", "");
  test::WriteText(dir / "dump.bin", "");
  // Takes a lowercase word that follows a line break and exactly two spaces, so more deeply
  // indented text is not mistaken for a command.
  const std::regex listed("\n  ([a-z][a-z-]*) ");
  // Matches anywhere in the text, so an option mentioned in a sentence of the help counts too and
  // has to be offered by the completion.
  const std::regex option("(--[a-z][a-z-]*)");
  const std::string top = test::RunCli({"--help"}).out;
  const std::set<std::string> commands = WordsOf(top, listed);
  // A fixed count catches a help layout the pattern no longer matches, where two equally empty
  // sets could otherwise agree. Adding or removing a command means changing it.
  EXPECT_EQ(commands.size(), 18u) << top;
  EXPECT_EQ(BashCompletes(script, {"kestrel-cli", ""}, dir.path()), commands);
  EXPECT_EQ(BashCompletes(script, {"kestrel-cli", "--"}, dir.path()), WordsOf(top, option));
  for (const std::vector<std::string>& command : {std::vector<std::string>{"info"},
                                                  {"header"},
                                                  {"analyse"},
                                                  {"bank", "export"},
                                                  {"db", "show"},
                                                  {"patch", "apply"},
                                                  {"verify"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    std::vector<std::string> words = {"kestrel-cli"};
    words.insert(words.end(), command.begin(), command.end());
    words.push_back("--");
    // Both sides come from the same command: for {"bank", "export"} the completion of "kestrel-cli
    // bank export --" must equal the options in the output of "bank export --help".
    EXPECT_EQ(BashCompletes(script, words, dir.path()), WordsOf(test::RunCli(args).out, option))
        << command.back();
  }
  using Words = std::vector<std::string>;
  using Offer = std::set<std::string>;
  // The last word is the one being completed. The two "analyse" rows that end in "dump.bin", "r"
  // belong together: 90 has to be taken as the value of --tolerance, not as the first argument, so
  // "r" is still the second argument and gets folders only.
  const struct {
    Words words;
    Offer offered;
  } cases[] = {
      {{"kestrel-cli", "i"}, {"info", "identify"}},
      {{"kestrel-cli", "bank", ""}, {"export", "import"}},
      {{"kestrel-cli", "db", "s"}, {"show", "stats"}},
      {{"kestrel-cli", "info", "--json", "r"}, {"roms", "roms.nes"}},
      {{"kestrel-cli", "info", "roms.nes", "d"}, {"dump.bin"}},
      {{"kestrel-cli", "split", "--out", "r"}, {"roms"}},
      {{"kestrel-cli", "split", "--out=", "r"}, {"roms"}},
      {{"kestrel-cli", "split", "--prg-chip", ""}, {}},
      {{"kestrel-cli", "analyse", "d"}, {"dump.bin"}},
      {{"kestrel-cli", "analyse", "dump.bin", "r"}, {"roms"}},
      {{"kestrel-cli", "analyse", "--tolerance", "90", "dump.bin", "r"}, {"roms"}},
      {{"kestrel-cli", "ls", "r"}, {"roms"}},
      {{"kestrel-cli", "ls", "roms", ""}, {}},
      {{"kestrel-cli", "bank", "export", "roms.nes", ""}, {}},
      {{"kestrel-cli", "bank", "export", "roms.nes", "prg:0", "d"}, {"dump.bin"}},
      {{"kestrel-cli", "identify", "--db", "d"}, {"dump.bin"}},
  };
  for (const auto& c : cases) {
    // bash splits --out=VALUE at the =.
    Words words;
    for (const std::string& word : c.words) {
      // {"split", "--out=", "r"} reaches the script as "split", "--out", "=", "r", which with the
      // program name makes five words and COMP_CWORD 4. The size test leaves a lone "=" whole.
      // Just a trailing = is split, so a case has to give the value as a word of its own.
      if (word.size() > 1 && word.back() == '=') {
        words.push_back(word.substr(0, word.size() - 1));
        words.push_back("=");
      } else {
        words.push_back(word);
      }
    }
    std::string line;
    for (const std::string& word : c.words) line += word + " ";
    EXPECT_EQ(BashCompletes(script, words, dir.path()), c.offered) << line;
  }
}

// The installed kestrel-cli(1) as man shows it: the reference sections beside the help
// texts, and no complaint from groff.
TEST_F(Installed, CliManPageHasTheReferenceSections) {
  if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed (man-db)";
  // A fixed width makes the line breaks the same on any terminal. The phrases searched for below
  // must each fit on one line, since one wrapped over two would not be found.
  const ScopedEnv width("MANWIDTH", "80");
  // KESTREL_MANDIR has to be relative: joining an absolute path with / would discard the prefix.
  const fs::path page = Prefix() / KESTREL_MANDIR / "man1/kestrel-cli.1.gz";
  // -l makes man read this very file instead of searching its manual path, and --warnings sends
  // groff's warnings to stderr, which is then required to be empty.
  const auto r = RunProgram("/usr/bin/man", {"--warnings", "-l", page.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::set<std::string> sections;
  std::size_t begin = 0;
  // Headings start in the first column while body text is indented, so a capital there marks one.
  // Other lines that begin that way, such as a page header, do no harm because just the named
  // sections are looked up. The cast is needed because isupper is undefined for negative char
  // values.
  for (std::size_t end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1)
    if (end > begin && std::isupper(static_cast<unsigned char>(r.out[begin])))
      sections.insert(r.out.substr(begin, end - begin));
  for (const char* section : {"NAME", "SYNOPSIS", "OUTPUT", "EXIT STATUS", "COMMANDS",
                              "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"})
    EXPECT_EQ(sections.count(section), 1u) << section;
  for (const char* text :
       {"KESTREL_DATABASES", "/usr/share/nestopia/NstDatabase.xml",
        "/usr/share/games/mame/hash/nes.hsi", "~/.config/kestrel/kestrel.conf", "bad dump",
        "overdump", "header differs: FIELD", "unknown", "FILE TAB STATUS TAB TITLE TAB SOURCE",
        "NAME TAB SIZE", "kestrel-cli verify --recursive roms"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// zsh and fish read their scripts without a complaint, where those shells are installed.
TEST_F(Installed, ZshAndFishScriptsParse) {
  const struct {
    const char* shell;
    const char* script;
  } shells[] = {{"/usr/bin/zsh", "share/zsh/vendor-completions/_kestrel-cli"},
                {"/usr/bin/fish", "share/fish/vendor_completions.d/kestrel-cli.fish"}};
  int checked = 0;
  for (const auto& s : shells) {
    if (!fs::exists(s.shell)) continue;
    // With -n the shell parses the script without running it, so a mistake that appears only at
    // run time is not caught here.
    const auto r = RunProgram(s.shell, {"-n", (Prefix() / s.script).string()});
    EXPECT_EQ(r.status, 0) << s.shell << ": " << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "") << s.shell;
    ++checked;
  }
  // One shell is enough for the test to count; it is skipped when the loop found neither.
  if (checked == 0) GTEST_SKIP() << "neither zsh nor fish is installed";
}

// fish, which can be asked for a line's completions outright (`complete -C`), offers the
// commands, a command's options and, for a folder's option, folders only.
TEST_F(Installed, FishCompletesCommandsOptionsAndFolders) {
  if (!fs::exists("/usr/bin/fish")) GTEST_SKIP() << "fish is not installed";
  test::TempDir dir;
  fs::create_directories(dir / "roms");
  fs::create_directories(dir / "home");
  test::WriteText(dir / "roms.nes", "");
  // fish keeps its history and variables under these: not in the user's own.
  const ScopedEnv config("XDG_CONFIG_HOME", (dir / "home").c_str());
  // The path is a temporary that dies with this statement. That works because setenv copies the
  // value and ScopedEnv keeps no pointer to it.
  const ScopedEnv data("XDG_DATA_HOME", (dir / "home").c_str());
  const fs::path script = Prefix() / "share/fish/vendor_completions.d/kestrel-cli.fish";
  // `line` is pasted between single quotes, so it may not contain one. A trailing space in it
  // starts a new, empty word, which asks for whatever may come next.
  const auto completes = [&](const std::string& line) {
    const auto r = RunProgram(
        "/usr/bin/fish",
        {"--no-config", "-c", "source '" + script.string() + "'; complete -C '" + line + "'"},
        dir.path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> offered;
    std::size_t begin = 0;
    // fish prints a candidate, then a tab and a description if it has one. In a line "info\tShow"
    // the tab is at 4 and the line ends at 9, so 4 characters are kept. With no tab in the line,
    // find gives a later position or npos, neither below `end`, and the whole line is taken.
    for (std::size_t end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1)
      offered.insert(r.out.substr(
          begin, r.out.find('\t', begin) < end ? r.out.find('\t', begin) - begin : end - begin));
    return offered;
  };
  EXPECT_EQ(completes("kestrel-cli bank "), (std::set<std::string>{"export", "import"}));
  EXPECT_EQ(completes("kestrel-cli i"), (std::set<std::string>{"info", "identify"}));
  EXPECT_EQ(completes("kestrel-cli verify --"),
            (std::set<std::string>{"--help", "--db", "--json", "--recursive", "--missing", "--fixdat"}));
  // fish writes folders with a closing slash, unlike the bash completion above.
  EXPECT_EQ(completes("kestrel-cli split --out r"), (std::set<std::string>{"roms/"}));
  EXPECT_EQ(completes("kestrel-cli info r"), (std::set<std::string>{"roms/", "roms.nes"}));
}

// zsh completes only at a terminal: an interactive zsh under zsh's own pseudo-terminal
// (zpty) is sent the line and a TAB, and its listing is read until `until` appears in it
// (timeout ends a zsh that never lists it).
std::string ZshListing(const fs::path& folder, const std::string& line, const std::string& until) {
  // Two shells read this text. The outer one expands the double-quoted string, so \$fpath is
  // escaped to reach the inner zsh unexpanded, and $'...\t' turns into a real TAB. -f skips
  // startup files; compinit -u accepts the folder without asking and -D writes no dump file.
  // `line` and `until` sit in single quotes and may not contain one, and `until` is used as a
  // pattern, so wildcards in it would match.
  const std::string driver =
      "zmodload zsh/zpty; zpty z zsh -f -i; "
      "zpty -w z \"fpath=(" +
      folder.string() +
      " \\$fpath); autoload -U compinit; compinit -u -D\"; "
      "zpty -w z $'" +
      line + "\\t'; zpty -r z out '*" + until + "*'; print -r -- \"$out\"";
  // timeout exits with 124 when it has to end the shell, so a listing that never arrives fails the
  // status check instead of hanging the test.
  const auto r = RunProgram("/usr/bin/timeout", {"60", "/usr/bin/zsh", "-f", "-c", driver});
  EXPECT_EQ(r.status, 0) << line << ": " << r.err;
  return r.out;
}

TEST_F(Installed, ZshCompletesCommandsAndOptions) {
  if (!fs::exists("/usr/bin/zsh")) GTEST_SKIP() << "zsh is not installed";
  const fs::path folder = Prefix() / "share/zsh/vendor-completions";
  // Reading stops once the awaited text has appeared, so it should be the last entry of interest:
  // "import" follows "export", and below --prg-chip sorts after --chr-chip, --header and --out.
  std::string listing = ZshListing(folder, "kestrel-cli bank ", "import  -- ");
  EXPECT_NE(listing.find("export  -- Write bank N of FILE"), std::string::npos) << listing;
  listing = ZshListing(folder, "kestrel-cli split --", "-- PRG chip size");
  // These are regular expressions: " +" accepts any run of spaces, because zsh pads the names to
  // line up the descriptions.
  for (const char* option : {"--chr-chip +-- CHR chip size", "--header +-- Also write",
                             "--out +-- Folder for the images"})
    EXPECT_TRUE(std::regex_search(listing, std::regex(option))) << option << listing;
}

#ifdef KESTREL_GUI
TEST_F(Installed, WindowAnswersVersionAndHelpWithoutADisplay) {
  const ScopedEnv display("DISPLAY", nullptr);
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  // A platform that does not exist: had Qt started, the program would abort.
  const ScopedEnv platform("QT_QPA_PLATFORM", "none-here");
  auto r = RunProgram(Bin("kestrel"), {"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "kestrel " + std::string(kVersion) + "\n");
  r = RunProgram(Bin("kestrel"), {"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the rest.
  EXPECT_EQ(r.out.rfind("Usage: kestrel [--help | --version | FILE | FOLDER]\n", 0), 0u) << r.out;
  // The last word of each list is the one the message has to name, so in {"--help", "x"} a valid
  // option does not hide the extra argument. -platform is an option Qt itself understands, and is
  // refused here all the same.
  for (const auto& args :
       {std::vector<std::string>{"--versions"}, std::vector<std::string>{"--help", "x"},
        std::vector<std::string>{"-platform"}}) {
    r = RunProgram(Bin("kestrel"), args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrel: " + args.back() +
                         ": unknown argument\nUsage: kestrel [--help | --version | FILE | FOLDER]\n");
  }
}

// The folder the window program settles in, started offscreen in `from`: it makes the
// folder it shows its current one. Empty when it ended before moving there.
fs::path StartFolderOf(const std::string& program, const fs::path& from) {
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // The child uses _exit on failure so that it does not run this process's exit handlers or
    // flush its copied output buffers. An exit here makes the parent return an empty path.
    if (chdir(from.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const fs::path proc = "/proc/" + std::to_string(pid);
  // /proc shows the executable with symbolic links resolved, so the program's path is resolved the
  // same way before comparing.
  const fs::path exe = fs::canonical(program);
  fs::path seen = from;
  bool ended = false;
  test::WaitUntil([&] {
    // With WNOHANG waitpid returns 0 while the child runs. Once it returns the pid, the child has
    // been reaped as well, and the pid must no longer be signalled; hence the early return below.
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (ended) return true;
    // The error_code form returns an empty path when the link cannot be read, which does not equal
    // `exe`, so the poll simply goes on.
    std::error_code error;
    // Before the exec the child is still where this process is.
    if (fs::read_symlink(proc / "exe", error) != exe) return false;
    seen = fs::read_symlink(proc / "cwd", error);
    return seen != from;
  });
  if (ended) return {};
  // SIGKILL cannot be handled, so the window gets no chance to store its folder on closing and one
  // start does not affect the settings of the next. The waitpid after it keeps the dead child from
  // staying behind as a zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return seen;
}

// Installed, or copied out of the build folder, the window starts in the folder kept
// in the user's settings (home the first time); the build's own program, beside the
// demo files, ignores them.
TEST_F(Installed, WindowStartsWhereItWasLastClosedUnlessRunFromTheBuild) {
  test::TempDir dir;
  // Resolved here once, so that the folders built from it compare equal to what StartFolderOf
  // reads.
  const fs::path top = fs::canonical(dir.path());
  for (const char* folder : {"from", "home", "config/kestrel", "roms", "copy"})
    fs::create_directories(top / folder);
  const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  const ScopedEnv home("HOME", (top / "home").c_str());
  const ScopedEnv config("XDG_CONFIG_HOME", (top / "config").c_str());
  const ScopedEnv leaks("ASAN_OPTIONS", "detect_leaks=0");
  const fs::path build_program = fs::path(KESTREL_DEMO_DIR) / "kestrel";
  // The copy has the same bytes as the build's program, so a different start folder can come only
  // from where it is run.
  fs::copy_file(build_program, top / "copy/kestrel");

  // Has to come before the settings file is written, since it covers the start without a stored
  // folder.
  EXPECT_EQ(StartFolderOf(Bin("kestrel"), top / "from"), top / "home");
  test::WriteText(top / "config/kestrel/kestrel.conf",
                  "[General]\nLastFolder=" + (top / "roms").string() + "\n");
  EXPECT_EQ(StartFolderOf(Bin("kestrel"), top / "from"), top / "roms");
  EXPECT_EQ(StartFolderOf((top / "copy/kestrel").string(), top / "from"), top / "roms");
  // The settings still name "roms" at this point, so ending in the demo folder shows that they
  // were ignored.
  EXPECT_EQ(StartFolderOf(build_program.string(), top / "from"), fs::canonical(KESTREL_DEMO_DIR));
}

// The desktop entry and the metadata as the desktop's own tools read them.
TEST_F(Installed, DesktopEntryAndMetadataValidate) {
  // Both tools are required: if either is missing, the whole test is skipped, including the half
  // that could have run.
  for (const char* tool : {"/usr/bin/desktop-file-validate", "/usr/bin/appstreamcli"})
    if (!fs::exists(tool))
      GTEST_SKIP() << tool << " is not installed (desktop-file-utils, appstream)";
  auto r = RunProgram("/usr/bin/desktop-file-validate",
                      {(Prefix() / "share/applications" / (kId + ".desktop")).string()});
  EXPECT_EQ(r.status, 0);
  // The validator can print warnings and still exit with 0, so the output has to be empty too.
  EXPECT_EQ(r.out + r.err, "");
  // --no-net keeps the check offline, so links in the metadata are not tried and the result does
  // not depend on a connection.
  r = RunProgram(
      "/usr/bin/appstreamcli",
      {"validate", "--no-net", (Prefix() / "share/metainfo" / (kId + ".metainfo.xml")).string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Validation was successful"), std::string::npos) << r.out;
}
#endif

}  // namespace
}  // namespace kestrel
