// Kestrel's desktop program: the main window and the event loop.

#include <QApplication>

#include "app/tool_panels.h"
#include "shell/look.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kestrel::ApplyLook(app);
  TForm1 form(kestrel::MakeToolPanels);
  form.show();
  return QApplication::exec();
}
