// Whether the program runs from its build folder, and where an installed one starts.

#include "platform/start_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;

TEST(RunsFromBuildFolder, OnlyTheBuildsOwnFolderCounts) {
  test::TempDir dir;
  const fs::path build = dir / "build/run/app";
  fs::create_directories(build);
  test::WriteText(build / "kestrel", "program");
  // An install and a copy of the build's folder, files and all.
  fs::create_directories(dir / "prefix/bin");
  fs::copy(build, dir / "copy", fs::copy_options::recursive);
  // The build reached through a link to its top, and a link to the app folder itself.
  fs::create_directory_symlink(dir / "build", dir / "linked");
  fs::create_directory_symlink(build, dir / "app-link");

  struct Case {
    const char* what;
    fs::path build_folder;
    fs::path running_folder;
    bool in_build;
  };
  const Case cases[] = {
      {"the build folder", build, build, true},
      {"spelt with a trailing slash and a dot", build, build / "." / "", true},
      {"spelt with ..", build, dir / "build/run/app/../app", true},
      {"run through a symlinked top", build, dir / "linked/run/app", true},
      {"run through a link to the folder", build, dir / "app-link", true},
      {"built through a symlink", dir / "linked/run/app", build, true},
      {"installed under a prefix", build, dir / "prefix/bin", false},
      {"a copy of the folder elsewhere", build, dir / "copy", false},
      {"the parent of the build folder", build, dir / "build/run", false},
      {"the build folder removed since", dir / "gone/app", dir / "gone/app", false},
      {"no build folder known", fs::path(), build, false},
      {"no running folder known", build, fs::path(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunsFromBuildFolder(c.build_folder, c.running_folder), c.in_build) << c.what;
}

TEST(InstalledStartFolder, TheSavedFolderThenHomeThenTheRoot) {
  test::TempDir dir;
  const fs::path saved = dir / "roms";
  const fs::path home = dir / "home";
  fs::create_directories(saved);
  fs::create_directories(home);
  test::WriteText(dir / "file", "not a folder");

  struct Case {
    const char* what;
    fs::path saved;
    fs::path home;
    fs::path start;
  };
  const Case cases[] = {
      {"the saved folder", saved, home, saved},
      {"the first time", fs::path(), home, home},
      {"the saved folder gone", dir / "gone", home, home},
      {"a file where the folder was", dir / "file", home, home},
      {"a relative setting", "roms", home, home},
      {"home gone as well", dir / "gone", dir / "no-home", "/"},
      {"neither known", fs::path(), fs::path(), "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(InstalledStartFolder(c.saved, c.home), c.start) << c.what;

  // A folder the user may not read is passed over (root reads every folder).
  if (geteuid() != 0) {
    fs::permissions(saved, fs::perms::owner_write);
    EXPECT_EQ(InstalledStartFolder(saved, home), home);
    fs::permissions(saved, fs::perms::owner_read);  // names readable, none looked up
    EXPECT_EQ(InstalledStartFolder(saved, home), home);
    fs::permissions(saved, fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace kestrel
