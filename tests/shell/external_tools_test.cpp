// The external buttons start stand-in programs, found where the real ones would be,
// with their arguments passed as they are.

#include <sys/stat.h>

#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <fstream>

#include "browser/list_view_widgets.h"
#include "shell/widgets.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

// A program that writes its name and arguments, one per line, to `log` and ends.
void WriteStandIn(const fs::path& program, const fs::path& log) {
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done"
                            " > \"$KESTREL_TEST_LOG.tmp\" && /bin/mv \"$KESTREL_TEST_LOG.tmp\" \""
                            "$KESTREL_TEST_LOG\"\n";
  fs::permissions(program, fs::perms::owner_all);
  qputenv("KESTREL_TEST_LOG", QByteArray::fromStdString(log.string()));
}

QStringList WaitForLog(const fs::path& log) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(log); }, 20000)) << log;
  std::ifstream in(log);
  QStringList lines;
  for (std::string line; std::getline(in, line);) lines << QString::fromStdString(line);
  return lines;
}

class ExternalToolsTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    saved_path_ = qgetenv("PATH");
    saved_terminal_ = qgetenv("TERMINAL");
    had_terminal_ = qEnvironmentVariableIsSet("TERMINAL");
    // A folder name a shell would take apart: quotes, a substitution, a separator.
    bin_ = dir / "bin it's \"$(touch pwned)\"; `touch pwned2` & *";
    fs::create_directory(bin_);
    qputenv("PATH", QByteArray::fromStdString(bin_.string()));
    qunsetenv("TERMINAL");
    Open(dir.path());
  }
  void TearDown() override {
    qputenv("PATH", saved_path_);
    if (had_terminal_)
      qputenv("TERMINAL", saved_terminal_);
    else
      qunsetenv("TERMINAL");
    qunsetenv("KESTREL_TEST_LOG");
    for (const fs::path& where : {dir.path(), fs::current_path(), bin_})
      for (const char* name : {"pwned", "pwned2"})
        EXPECT_FALSE(fs::exists(where / name)) << "a shell ran in " << where;
    FormTest::TearDown();
  }

  fs::path bin_;

 private:
  QByteArray saved_path_, saved_terminal_;
  bool had_terminal_ = false;
};

TEST_F(ExternalToolsTest, ButtonsStartTheirProgramsWithArgumentsAsTheyAre) {
  const QString script = QStringLiteral("clear; printf '%s\\n' \"$@\"; exec \"${SHELL:-sh}\"");
  const struct {
    const char* program;
    FlatButton* MainControls::*button;
    QStringList arguments;
  } cases[] = {
      {"x-terminal-emulator", &MainControls::TerminalButton,
       {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script,
        QStringLiteral("sh"), QStringLiteral("Kestrel ver.x20230907"),
        QStringLiteral("kestrel.example.org")}},
      {"xcalc", &MainControls::CalcButton, {}},
      {"gedit", &MainControls::NotepadButton, {}},
  };
  for (const auto& c : cases) {
    const fs::path program = bin_ / c.program;
    const fs::path log = dir / (std::string(c.program) + ".log");
    WriteStandIn(program, log);
    QTest::mouseClick(win().*c.button, Qt::LeftButton);
    const QStringList expected = QStringList{QString::fromStdString(program.string())} + c.arguments;
    EXPECT_EQ(WaitForLog(log).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
  }

  // $TERMINAL comes first, by path too; gnome-terminal takes its program after "--".
  const fs::path chosen = bin_ / "gnome-terminal";
  const fs::path log = dir / "chosen.log";
  WriteStandIn(chosen, log);
  qputenv("TERMINAL", QByteArray::fromStdString(chosen.string()));
  QTest::mouseClick(win().TerminalButton, Qt::LeftButton);
  const QStringList lines = WaitForLog(log);
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[1], QStringLiteral("--"));
  EXPECT_EQ(lines.back(), QStringLiteral("kestrel.example.org"));
}

// With none of its programs on PATH a button says so in the window, naming what it
// looked for and how to get one; the window stays as it was.
TEST_F(ExternalToolsTest, AMissingProgramIsNamedInTheWindow) {
  QStringList messages;
  form->dialogs.message = [&](const QString& text) { messages << text; };
  qputenv("TERMINAL", "no-such-terminal");
  for (FlatButton* button : {win().TerminalButton, win().CalcButton, win().NotepadButton})
    QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(messages.join(QLatin1Char('\n')).toStdString(),
            "No terminal found: install xterm or set $TERMINAL\n"
            "No calculator found: install gnome-calculator or galculator\n"
            "No text editor found: install gedit or mousepad");
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(win().ListBox1->isEnabled());

  // Found but not startable (its interpreter is missing): the program is named.
  messages.clear();
  const fs::path broken = bin_ / "xcalc";
  std::ofstream(broken) << "#!/no/such/interpreter\n";
  fs::permissions(broken, fs::perms::owner_all);
  QTest::mouseClick(win().CalcButton, Qt::LeftButton);
  EXPECT_EQ(messages.join(QLatin1Char('\n')).toStdString(), "Unable to start " + broken.string());

  // No browser to hand the address to (no opener on PATH): the address is named.
  messages.clear();
  const QByteArray browser = qgetenv("BROWSER"), default_browser = qgetenv("DEFAULT_BROWSER");
  qunsetenv("BROWSER");
  qunsetenv("DEFAULT_BROWSER");
  QTest::mouseClick(win().CartDbButton, Qt::LeftButton);
  if (!browser.isEmpty()) qputenv("BROWSER", browser);
  if (!default_browser.isEmpty()) qputenv("DEFAULT_BROWSER", default_browser);
  EXPECT_EQ(messages.join(QLatin1Char('\n')).toStdString(),
            "No web browser opened https://nescartdb.com/: install xdg-utils and a browser");
}

// Receives the addresses the window opens.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls << url; }
};

TEST_F(ExternalToolsTest, TheLinksOpenTheirAddresses) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  QTest::mouseClick(win().CartDbButton, Qt::LeftButton);
  QTest::mouseClick(win().Label32, Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("https://nescartdb.com/")),
                                       QUrl(QStringLiteral("http://kestrel.example.org/"))}));
}

}  // namespace
}  // namespace kestrel::test

#include "external_tools_test.moc"
