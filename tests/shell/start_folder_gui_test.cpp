// Where the window starts and what it keeps: installed, the folder shown at the last
// close (home the first time); from its build folder, its own folder and nothing kept.
// The settings go to a temporary folder, the home folder is a temporary one.

#include <QCoreApplication>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <optional>

#include "app/tool_panels.h"
#include "browser/list_view_widgets.h"
#include "platform/platform.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

class StartFolderTest : public FormTest {
 protected:
  void SetUp() override {
    QCoreApplication::setOrganizationName(QStringLiteral("kestrel-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("start-folder"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config_.path().string()));
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    fs::create_directory(home());
    setenv("HOME", home().c_str(), 1);
    FormTest::SetUp();
  }
  void TearDown() override {
    FormTest::TearDown();
    if (old_home_)
      setenv("HOME", old_home_->c_str(), 1);
    else
      unsetenv("HOME");
  }

  fs::path home() const { return dir / "home"; }

  // A new window in place of the open one, started as the program starts it.
  void Start(StartPlace place) {
    form.reset();
    form = std::make_unique<TForm1>(MakeToolPanels, place);
    form->error_sink = [this](const QString& message) { errors << message; };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // The window closed as its close button closes it, in `folder`.
  void CloseIn(const fs::path& folder) {
    Open(folder);
    form->CloseButtonClick();
    EXPECT_FALSE(form->isVisible());
  }
  bool NothingKept() const { return fs::is_empty(config_.path()); }

 private:
  TempDir config_;
  std::optional<std::string> old_home_;
};

TEST_F(StartFolderTest, InstalledStartsHomeFirstThenWhereItWasClosed) {
  Start(StartPlace::LastShown);
  EXPECT_EQ(form->CurrentFolder(), home());
  EXPECT_EQ(fs::current_path(), home());
  EXPECT_EQ(win().DiskBox->currentText().toStdString(), DriveItemTextOf(home()));
  EXPECT_TRUE(NothingKept()) << "starting writes nothing";

  // Names as they come: plain, UTF-8, and bytes that are not UTF-8 at all.
  for (const std::string name : {"roms", "Jeux vid\xC3\xA9o [2]", "\xE9t\xE9 \xFF"}) {
    const fs::path folder = dir / name;
    fs::create_directory(folder);
    WriteRom(folder / "Game.nes", MakeHeader(2, 1));
    CloseIn(folder);
    EXPECT_FALSE(NothingKept());
    Start(StartPlace::LastShown);
    EXPECT_EQ(form->CurrentFolder(), folder) << name;
    EXPECT_EQ(fs::current_path(), folder) << name;
    EXPECT_TRUE(Rows().contains(QStringLiteral("Game")))
        << Rows().join(QLatin1Char(',')).toStdString();
  }
}

TEST_F(StartFolderTest, InstalledFallsBackWhenTheSavedFolderIsGone) {
  const fs::path folder = dir / "roms";
  fs::create_directory(folder);
  Start(StartPlace::LastShown);
  CloseIn(folder);
  fs::remove(folder);
  Start(StartPlace::LastShown);
  EXPECT_EQ(form->CurrentFolder(), home());

  // Home gone as well: the root.
  CloseIn(home());
  fs::remove(home());
  Start(StartPlace::LastShown);
  EXPECT_EQ(form->CurrentFolder(), fs::path("/"));
}

TEST_F(StartFolderTest, FromTheBuildFolderItsOwnFolderAndNothingKept) {
  const fs::path own = QCoreApplication::applicationDirPath().toStdString();
  const fs::path roms = dir / "roms";
  const fs::path other = dir / "other";
  fs::create_directory(roms);
  fs::create_directory(other);
  Start(StartPlace::OwnFolder);
  EXPECT_EQ(form->CurrentFolder(), own);
  CloseIn(roms);
  EXPECT_TRUE(NothingKept());

  // What an installed run kept is neither followed nor changed by the build's window.
  Start(StartPlace::LastShown);
  CloseIn(roms);
  Start(StartPlace::OwnFolder);
  EXPECT_EQ(form->CurrentFolder(), own);
  CloseIn(other);
  Start(StartPlace::LastShown);
  EXPECT_EQ(form->CurrentFolder(), roms);
}

}  // namespace
}  // namespace kestrel::test
