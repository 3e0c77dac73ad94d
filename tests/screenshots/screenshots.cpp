// Draws the README's pictures: the main window on a folder of demo ROMs, then each panel
// opened by its own button and filled as a user would fill it, each grabbed to a PNG.
// The verify panel checks the demo folder against a NES 2.0 database written here for
// the demo ROMs (beside the demo folder), so its picture needs no installed database.
// scripts/screenshots.sh runs it under Xvfb; the test build runs it offscreen to see
// that every panel still opens whole. Dialogs are answered through the window's hooks,
// so nothing waits for a person.
//
// Usage: kestrel-screenshots DEMO_FOLDER OUT_FOLDER
//   DEMO_FOLDER  a fresh folder made by kestrel-demo-files (a multi-ROM image is built
//                into it for the analyser)
//   OUT_FOLDER   where main-window.png, header-editor.png, ... go
//        kestrel-screenshots --compare NEW_FOLDER OLD_FOLDER
//   compares each NEW_FOLDER/*.png pixel by pixel with the one of its name in
//   OLD_FOLDER, prints each that differs with its count of differing pixels, and exits
//   1 when any differs or is missing.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/tool_panels.h"
#include "browser/list_view_widgets.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/widgets.h"
#include "tests/database/db_fixtures.h"
#include "tests/support/main_controls.h"
#include "tools/collection/sort_panel.h"
#include "tools/database/preview_dialog_panel.h"
#include "tools/database/verify_panel.h"
#include "tools/database/verify_grid_panel.h"
#include "tools/header/header_editor_panel.h"
#include "tools/header/split_panel.h"
#include "tools/map/map_panel.h"
#include "tools/multirom/analyser_panel.h"
#include "tools/multirom/multi_panel.h"

namespace {
namespace fs = std::filesystem;
using kestrel::Panel;
using kestrel::PanelBox;

// Demo files (resources/demo/make_demo_files.cpp), as the list shows them: without
// the extension.
const QString kRom = QStringLiteral("Kestrel Demo (NROM)");
const QStringList kGames = {QStringLiteral("Kestrel Demo (NROM)"),
                            QStringLiteral("Scribbled Header"),
                            QStringLiteral("CHR RAM Demo (UNROM)")};
const QString kMapRom = QStringLiteral("Scribbled Header");

[[noreturn]] void Fail(const QString& why) {
  throw std::runtime_error(why.toStdString());
}

// A panel's control by its layout name.
template <class W>
W* Control(const kestrel::Panel& panel, const char* name) {
  auto* control = panel.box()->findChild<W*>(QLatin1String(name));
  if (!control) Fail(QStringLiteral("no control ") + QLatin1String(name));
  return control;
}

QPushButton* Button(const kestrel::Panel& panel, const char* name) {
  return Control<QPushButton>(panel, name);
}

class Shots {
 public:
  Shots(const fs::path& demo, const fs::path& out) : demo_(demo), out_(out) {
    form_ = std::make_unique<TForm1>(kestrel::MakeToolPanels);
    win_ = std::make_unique<kestrel::test::MainControls>(*form_);
    // The same dots and wave on every run: a fixed seed, and the window's timer ticked
    // here a fixed number of times instead of by the clock.
    form_->random.seed(1);
    win_->Timer1->stop();
    form_->error_sink = [this](const QString& message) { errors_ << message; };
    form_->dialogs.message = [this](const QString& text) { errors_ << text; };
    form_->dialogs.question = [this](const QString& text) {
      errors_ << QStringLiteral("unexpected question: ") + text;
      return false;
    };
    const auto answer = [this](QFileDialog&) {
      if (answers_.empty()) {
        errors_ << QStringLiteral("a dialog nobody answers");
        return QString();
      }
      const QString next = answers_.front();
      answers_.pop_front();
      return next;
    };
    form_->dialogs.open_file = answer;
    form_->dialogs.save_file = answer;
    form_->dialogs.folder = answer;
    form_->show();
    WaitFor(
        [this] {
          return form_->isVisible() && form_->windowHandle() && form_->windowHandle()->isExposed();
        },
        "the window to show");
  }

  void Run() {
    Open(demo_);
    Select(kRom);
    Shot("main-window", nullptr);

    auto& editor = PanelOf<kestrel::HeaderEditorPanel>();
    win_->AdvancedButton->click();
    WaitFor([&] { return !editor.CrcTask().running(); }, "the header editor's CRC32");
    WaitFor([&] { return !editor.DbTask().running(); }, "the header editor's database line");
    Shot("header-editor", editor.box());
    Close(editor);

    auto& split = PanelOf<kestrel::SplitPanel>();
    win_->SplitButton->click();
    Control<QCheckBox>(split, "CheckBox6")->setChecked(true);  // the header image too
    Shot("split", split.box());
    Close(split);

    auto& multi = PanelOf<kestrel::MultiRomPanel>();
    win_->MultiButton->click();
    for (const QString& game : kGames) {
      answers_.push_back(Path(demo_ / (game + QStringLiteral(".nes")).toStdString()));
      Button(multi, "MultiBoxAddButton")->click();
    }
    auto* games = Control<QListView>(multi, "ListBox2");
    games->selectionModel()->setCurrentIndex(games->model()->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect);
    multi.ListBox2Click();
    Shot("multi-rom", multi.box());
    // The built image is what the analyser then searches.
    Button(multi, "MultiBoxMakeButton")->click();
    const QString image = QStringLiteral("Multi_%1in1.prg.bin").arg(kGames.size());
    if (!fs::is_regular_file(demo_ / image.toStdString())) Fail(QStringLiteral("no ") + image);

    Select(kRom);
    auto& analyser = PanelOf<kestrel::AnalizePanel>();
    win_->AnalizeButton->click();
    answers_.push_back(Path(demo_ / image.toStdString()));
    Button(analyser, "ROMpartButton")->click();
    analyser.box()
        ->findChild<QCheckBox*>(QStringLiteral("BanksCheckBox"))
        ->click();  // the banks grid shows too
    Button(analyser, "AnalizeMultiROMButton")->click();
    WaitFor([&] { return !analyser.searching(); }, "the analyser's search");
    if (analyser.rows().empty()) Fail(QStringLiteral("the analyser found nothing"));
    if (analyser.banks().empty()) Fail(QStringLiteral("the analyser found no banks"));
    Shot("analyser", analyser.box());
    Close(analyser);

    Select(kMapRom);
    auto& map = PanelOf<kestrel::BankMapPanel>();
    win_->MapButton->click();
    if (map.pages().empty()) Fail(QStringLiteral("the bank map has no pages"));
    Shot("bank-map", map.box());
    Close(map);

    Select(kRom);
    auto& sort = PanelOf<kestrel::SortRomPanel>();
    win_->SortButton->click();
    Button(sort, "SortBoxAddButton")->click();
    if (sort.steps().size() != 2) Fail(QStringLiteral("the sort panel has no second step"));
    sort.steps()[0]->setCurrentIndex(1);  // "Sort by Mapper Number"
    sort.steps()[1]->setCurrentIndex(2);  // "Sort by Mirroring"
    Shot("sort", sort.box());
    Close(sort);

    win_->AboutButton->click();
    Shot("about", win_->AboutBox);
    win_->AboutBoxCloseButton->click();
    Settle();

    // Last, so the window's animation stands in the pictures before as it always did.
    ShootVerify();

    if (!errors_.isEmpty()) Fail(errors_.join(QLatin1Char('\n')));
  }

 private:
  // The demo folder against a database that knows two of its ROMs (one with another
  // header) and a game that is not there; then the fix dialog for the header that
  // differs, cancelled.
  void ShootVerify() {
    namespace t = kestrel::test;
    const fs::path dbs = demo_.parent_path() / "databases";
    fs::create_directories(dbs);
    const t::Bytes demo = t::ReadBytes(demo_ / (kRom + QStringLiteral(".nes")).toStdString());
    const t::Bytes scribbled = t::ReadBytes(demo_ / (kMapRom + QStringLiteral(".nes")).toStdString());
    const t::Bytes sequel = t::RomBytes(t::MakeHeader(2, 1, 0x01), 0, 0x31, 0x71);
    t::WriteText(dbs / "nes20db.xml",
                 t::Nes20Xml(t::Nes20Game("Games\\Demo\\Kestrel Demo (NROM).nes", demo,
                                          "    <pcb mapper=\"0\" mirroring=\"V\"/>\n") +
                             t::Nes20Game("Games\\Demo\\Scribbled Header.nes", scribbled,
                                          "    <pcb mapper=\"1\" mirroring=\"V\" battery=\"1\"/>\n") +
                             t::Nes20Game("Games\\Demo\\Kestrel Demo II (Proto).nes", sequel,
                                          "    <pcb mapper=\"0\" mirroring=\"V\"/>\n")));
    setenv("KESTREL_DATABASES", (dbs / "nes20db.xml").c_str(), 1);

    Select(kRom);
    auto& verify = PanelOf<kestrel::VerifyPanel>();
    win_->VerifyButton->click();
    WaitFor([&] { return !verify.verifying(); }, "the folder's check");
    if (verify.rows().rows().size() < 3) Fail(QStringLiteral("the verify panel checked too few ROMs"));
    Shot("verify", verify.box());

    bool shown = false;
    verify.preview_hook = [&](kestrel::PreviewDialog& dialog) {
      dialog.show();
      WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, "the fix dialog");
      Settle();
      Save("fix-headers", dialog.grab().toImage());
      shown = true;
      return false;  // nothing written
    };
    Button(verify, "VerifyFixButton")->click();
    verify.preview_hook = nullptr;
    if (!shown) Fail(QStringLiteral("the fix dialog did not open: ") + errors_.join(QLatin1Char('\n')));
    Close(verify);
    unsetenv("KESTREL_DATABASES");
  }

  template <class P>
  P& PanelOf() const {
    for (Panel* panel : form_->panels())
      if (auto* p = dynamic_cast<P*>(panel)) return *p;
    Fail(QStringLiteral("the window holds no such panel"));
  }

  static QString Path(const fs::path& path) { return QString::fromStdString(path.string()); }

  void WaitFor(const std::function<bool()>& done, const char* what) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;  // the time is looked at even when nothing else comes
    wake.start(100);
    while (!done()) {
      if (clock.elapsed() > 30000)
        Fail(QStringLiteral("timed out waiting for ") + QLatin1String(what));
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  // Pending events handled, and the window's timer run as many ticks as a second has.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      form_->Timer1Timer();
    }
    QApplication::processEvents();
  }

  void Open(const fs::path& folder) {
    form_->SetCurrentFolder(folder);
    form_->ShowCurrentFolder();
    win_->ListBox1->setCurrentRow(-1);
    form_->RunListing(false);
  }

  // Selects a row as a click does: the row, then its details.
  void Select(const QString& name) {
    for (int row = 0; row < win_->ListBox1->count(); ++row) {
      if (win_->ListBox1->RowText(row) != name) continue;
      form_->SelectRow(row);
      form_->ReturnToList();
      return;
    }
    QStringList rows;
    for (int row = 0; row < win_->ListBox1->count(); ++row)
      rows << win_->ListBox1->RowText(row);
    Fail(QStringLiteral("no row ") + name + QStringLiteral(" among: ") +
         rows.join(QStringLiteral(", ")));
  }

  void Close(Panel& panel) {
    panel.close_button()->click();
    Settle();
  }

  // The window grabbed to OUT/name.png, after checking that `panel` (if any) is open,
  // on top and whole inside the window.
  void Shot(const char* name, PanelBox* panel) {
    Settle();
    if (!errors_.isEmpty())
      Fail(QLatin1String(name) + QStringLiteral(": ") + errors_.join(QLatin1Char('\n')));
    if (panel && !panel->isVisible())
      Fail(QLatin1String(name) + QStringLiteral(": the panel is not open"));
    if (panel && !form_->client()->rect().contains(panel->geometry()))
      Fail(QLatin1String(name) + QStringLiteral(": the panel is cut by the window's edge"));
    for (PanelBox* other : form_->Panels())
      if (other != panel && other->isVisible())
        Fail(QLatin1String(name) + QStringLiteral(": another panel is open too"));
    const QImage image = form_->grab().toImage();
    if (image.isNull() || image.width() < 100 || image.height() < 100)
      Fail(QLatin1String(name) + QStringLiteral(": nothing grabbed"));
    // An empty window is a few flat colours; a drawn one has text and icons.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    if (colours.size() < 16) Fail(QLatin1String(name) + QStringLiteral(": the window looks empty"));
    Save(name, image);
  }

  void Save(const char* name, const QImage& image) {
    const QString file = Path(out_ / (std::string(name) + ".png"));
    // Quality 0: the smallest PNG, the pixels unchanged.
    if (!image.convertToFormat(QImage::Format_RGB32).save(file, "PNG", 0))
      Fail(QStringLiteral("cannot write ") + file);
    std::printf("%s\n", file.toLocal8Bit().constData());
  }

  fs::path demo_;
  fs::path out_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<kestrel::test::MainControls> win_;  // its controls by their layout names
  std::deque<QString> answers_;
  QStringList errors_;
};

// The pixels of `a` and `b` that differ; every pixel of the larger when the sizes differ.
long long DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return static_cast<long long>(std::max(a.width(), b.width())) *
           std::max(a.height(), b.height());
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  long long differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) differing += p[column] != q[column];
  }
  return differing;
}

int Compare(const QString& new_folder, const QString& old_folder) {
  QStringList names =
      QDir(new_folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
  // A picture no longer drawn counts as differing too.
  for (const QString& name :
       QDir(old_folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
    if (!names.contains(name)) names << name;
  if (names.isEmpty()) {
    std::fprintf(stderr, "kestrel-screenshots: no pictures in %s\n",
                 new_folder.toLocal8Bit().constData());
    return 1;
  }
  int status = 0;
  for (const QString& name : names) {
    const QImage drawn(new_folder + QLatin1Char('/') + name);
    const QImage old(old_folder + QLatin1Char('/') + name);
    if (drawn.isNull() || old.isNull()) {
      std::printf("%s: %s\n", name.toLocal8Bit().constData(),
                  drawn.isNull() ? "not drawn, or unreadable" : "not among the old pictures");
      status = 1;
      continue;
    }
    const long long differing = DifferingPixels(drawn, old);
    if (differing == 0) continue;
    std::printf("%s: %lld pixels differ%s\n", name.toLocal8Bit().constData(), differing,
                drawn.size() != old.size() ? " (the sizes differ)" : "");
    status = 1;
  }
  if (status == 0)
    std::printf("all %lld pictures identical\n", static_cast<long long>(names.size()));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--compare") {
    QCoreApplication app(argc, argv);  // reading PNGs needs no display
    return Compare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: kestrel-screenshots DEMO_FOLDER OUT_FOLDER\n"
                 "       kestrel-screenshots --compare NEW_FOLDER OLD_FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  kestrel::ApplyLook(app);
  try {
    const fs::path demo = fs::absolute(argv[1]).lexically_normal();
    const fs::path out = fs::absolute(argv[2]).lexically_normal();
    fs::create_directories(out);
    Shots shots(demo, out);
    shots.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrel-screenshots: %s\n", e.what());
    return 1;
  }
  return 0;
}
