// kestrel-map-image ROM OUT: saves the bank map picture of ROM as OUT, drawn offscreen
// by the window's own code. kestrel-cli runs it for `map --image`; a failure is written
// to stdout for kestrel-cli to report (see map_image.h), with exit status 1.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/map_image.h"
#include "core/io_error.h"
#include "platform/os.h"
#include "tools/map/map_picture.h"

namespace {

// The window's information font, when the build embeds it: the page captions are drawn
// in it whether or not fontconfig knows the font.
void LoadEmbeddedFont() {
  QFile font(QStringLiteral(":/FONT1/IBM"));
  if (font.open(QIODevice::ReadOnly)) QFontDatabase::addApplicationFontFromData(font.readAll());
}

int Fail(const kestrel::cli::MapImageFailure& failure) {
  std::cout << kestrel::cli::EncodeFailure(failure) << std::flush;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Usage: kestrel-map-image ROM OUT (run by kestrel-cli map --image)\n";
    return 2;
  }
  // Ends with kestrel-cli: a picture is not saved for a command that was stopped.
  kestrel::EndWithParent();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Offscreen drawing needs no session; Qt's notes about the missing one are noise here.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  const QGuiApplication app(qt_argc, qt_argv);
  LoadEmbeddedFont();
  try {
    kestrel::DrawRomMap(argv[1]).Save(argv[2], argv[1]);
  } catch (const kestrel::IoError& e) {
    return Fail({e.path().string(), e.reason(), e.detail()});
  } catch (const std::exception& e) {
    return Fail({argv[2], e.what(), {}});
  }
  return 0;
}
