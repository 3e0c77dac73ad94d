// Kestrel's desktop program: the main window and the event loop.

#include <QApplication>
#include <QFile>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <iostream>

#include "app/tool_panels.h"
#include "kestrel_version.h"
#include "platform/start_folder.h"
#include "shell/look.h"
#include "shell/main_window.h"

namespace {

constexpr const char* kUsage = "Usage: kestrel [--help | --version | FILE | FOLDER]\n";
constexpr const char* kHelp =
    "Kestrel: NES ROM headers, chip images and collections, on the desktop.\n"
    "\n"
    "Opens the window: browse folders of .nes and .bin files, see each ROM's iNES\n"
    "header decoded, and work on the selected ROM or a whole folder with the header\n"
    "editor, split and splice, the multi-ROM builder and analyser, the bank map, the\n"
    "sort and the CSV export. kestrel-cli does the same for scripts.\n"
    "\n"
    "A FOLDER given is shown; a FILE given is shown selected in its folder.\n"
    "\n"
    "Options:\n"
    "  --help      Print this help message and exit\n"
    "  --version   Print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt is started, so they need no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "kestrel " << kestrel::kVersion << '\n';
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage << kHelp;
    return 0;
  }
  // One file or folder to open; anything else is a usage error.
  const bool one_path = argc == 2 && argv[1][0] != '-';
  if (argc > 1 && !one_path) {
    const bool known =
        std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    std::cerr << "kestrel: " << argv[known && argc > 2 ? 2 : 1] << ": unknown argument\n" << kUsage;
    return 2;
  }
  std::filesystem::path open;
  if (one_path) {
    open = argv[1];
    std::error_code ec;
    if (!std::filesystem::exists(open, ec)) {
      std::cerr << "kestrel: " << argv[1] << ": No such file or folder\n";
      return 1;
    }
  }
  QApplication app(argc, argv);
  // The settings' standard place, ~/.config/kestrel/kestrel.conf.
  QCoreApplication::setOrganizationName(QStringLiteral("kestrel"));
  QCoreApplication::setApplicationName(QStringLiteral("kestrel"));
  // The desktop entry's ID, so a Wayland dock matches the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QString::fromUtf8(kestrel::kDesktopId));
  kestrel::ApplyLook(app);
  // The build puts the program beside its demo files; a copy or an install elsewhere
  // starts where it was last closed.
  const bool in_build = kestrel::RunsFromBuildFolder(
      KESTREL_BUILD_APP_DIR,
      QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  TForm1 form(kestrel::MakeToolPanels,
              in_build ? kestrel::StartPlace::OwnFolder : kestrel::StartPlace::LastShown);
  // The path given wins over the folder the window starts in.
  if (!open.empty()) form.Guarded([&] { form.OpenPath(open); });
  form.show();
  return QApplication::exec();
}
