// Kestrel's desktop program. Until the main window lands it shows the listing of its
// own folder.

#include <QApplication>
#include <QDir>
#include <QListWidget>

#include "browser/listing.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  kestrel::Listing listing;
  listing.folder = QDir::currentPath().toStdString();
  listing.Execute(0);
  QListWidget list;
  list.setWindowTitle(QStringLiteral("Kestrel"));
  for (const auto& entry : listing.dir_list.items)
    list.addItem(QString::fromStdString(entry.name + "    " + kestrel::SizeText(entry)));
  list.resize(600, 400);
  list.show();
  return QApplication::exec();
}
