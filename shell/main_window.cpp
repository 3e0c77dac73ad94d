/*
 * Builds the frameless main window around the generated form, connects its controls to handlers,
 * and keeps the folder, the listing and the layout in step. The constructor runs BuildWindow and
 * then FormCreate, which picks the start folder, loads the font, fills the drive box, lays
 * everything out and starts the first listing. Control handlers run inside Guarded, so a standard
 * exception ends in a message. A change of folder goes through SetCurrentFolder first, because
 * ShowCurrentFolder and RunListing both work from listing.folder. RunListing hands over to
 * TListThread, which fills the shared listing that the list, the buttons and the panels read.
 */
#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <chrono>

#include "browser/list_layout.h"
#include "browser/list_view_widgets.h"
#include "browser/listing_model.h"
#include "core/io_error.h"
#include "core/product.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/start_folder.h"
#include "resources/pictures.h"
#include "shell/panel.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "ui_about_box.h"
#include "ui_attention_box.h"
#include "ui_main_window.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

constexpr int kBorder = 4;  // the sizing border around the client area
// Side of the square corner grips. LayoutRegions cuts a square of kCorner - kBorder, 10 pixels,
// out of each, which leaves an L as wide as the border.
constexpr int kCorner = 14;

const QColor kBlack(0, 0, 0);
const QColor kDark(30, 30, 30);
const QColor kGrey(88, 88, 88);
const QColor kLightBlue(85, 170, 255);
const QColor kText(200, 200, 200);

// The one thing kept between runs, and only by an installed program.
const QString kLastFolderKey = QStringLiteral("LastFolder");

}  // namespace

TForm1::TForm1(const ToolPanelMaker& make_panels, StartPlace start, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), start_place_(start) {
  InitResources();
  // The smallest size the grips leave it; the form gives the name, title and design size.
  setMinimumSize(layout::kMinWidth, layout::kMinHeight);
  // FormCreate uses the widgets, the listing model and the panels, so they have to exist by then.
  BuildWindow(make_panels);
  FormCreate();
  // Opened centred on the screen at the design size.
  const QRect area = WorkArea(this);
  // On a work area 1920 wide starting at 0, a window 800 wide goes to x = 560. Without a valid
  // area the position is left alone.
  if (area.isValid())
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  // Key preview: the window sees Esc before the focused control does.
  qApp->installEventFilter(this);
  setAcceptDrops(true);
}

TForm1::~TForm1() = default;

void TForm1::ShowError(const QString& message) {
  // A sink that is set takes the message in place of the box, which would block until it is
  // closed.
  if (error_sink) {
    error_sink(message);
    return;
  }
  QMessageBox::critical(this, windowTitle(), message);
}

// Runs a handler and shows the text of a std::exception it throws. The rest of the handler is
// skipped and whatever it changed before stays changed; other thrown types pass through.
void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

// Wraps a member function so it can be connected to a signal. The result takes no arguments, so
// what the signal carries, such as the index from the drive box, is dropped and the handler reads
// the control itself.
std::function<void()> TForm1::Handler(void (TForm1::*handler)()) {
  return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
}

// ---- Building the window -------------------------------------------------------------

void TForm1::BuildWindow(const ToolPanelMaker& make_panels) {
  FillBackground(this, QColor(60, 60, 60));
  ui_ = std::make_unique<::Ui::TForm1>();
  ui_->setupUi(this);
  // What the form leaves to the code: the pictures, fonts, colours, style sheets, the
  // rows and the handlers.
  QWidget* client = ui_->client;
  FillBackground(client, kBlack);
  QPalette palette = client->palette();
  palette.setColor(QPalette::WindowText, kText);
  client->setPalette(palette);

  HeaderPicture* header = ui_->header;
  // The inner lambda may capture the point by reference because Guarded calls it before returning.
  header->on_press = [this](QPoint p) { Guarded([&] { headerMouseDown(p); }); };
  header->on_move = [this](QPoint p) { Guarded([&] { headerMouseMove(p); }); };
  header->on_release = [this] { Guarded([&] { headerMouseUp(); }); };

  BuildToolbar();
  BuildListPanel();
  BuildInfoPanel();
  BuildStatusPanel();
  BuildPanels(make_panels);
  BuildPopupMenu();
  BuildGrips();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // At 50 ms the handler runs up to 20 times a second. Ticks also arrive while TListThread::Run
  // waits in its own event loop, so Timer1Timer has to cope with a listing in progress.
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, Handler(&TForm1::Timer1Timer));
  Timer1->start();
}

void TForm1::BuildToolbar() {
  ::Ui::TForm1& f = *ui_;
  FillBackground(f.MenuPanel, kBlack);
  struct Tool {
    FlatButton* button;
    const char* picture;
    void (TForm1::*click)();
  };
  // One row per button: the widget, its picture and its handler. A null picture leaves the button
  // without an icon; RootButton shows text instead, in the font set below.
  const Tool tools[] = {
      {f.BackButton, "BACK", &TForm1::BackButtonClick},
      {f.RootButton, nullptr, &TForm1::RootButtonClick},
      {f.SplitButton, "SPLIT", &TForm1::SplitButtonClick},
      {f.SpliceButton, "SPLICE", &TForm1::SpliceButtonClick},
      {f.DelButton, "DEL", &TForm1::DelButtonClick},
      {f.SortButton, "SORT", &TForm1::SortButtonClick},
      {f.MapButton, "MAP", &TForm1::MapButtonClick},
      {f.AnalizeButton, "ANALIZE", &TForm1::AnalizeButtonClick},
      {f.MultiButton, "MULTI", &TForm1::MultiButtonClick},
      {f.VerifyButton, "VERIFY", &TForm1::VerifyButtonClick},
      {f.CartDbButton, "CARTDB", &TForm1::CartDbButtonClick},
      {f.NotepadButton, "NOTEPAD", &TForm1::adn2Click},
      {f.CalcButton, "CALC", &TForm1::CalcButtnClick},
      {f.TerminalButton, "TERMINAL", &TForm1::TerminalButtonClick},
      {f.AboutButton, "ABOUT", &TForm1::AboutButtonClick},
      {f.MinimizeButton, "MINIMIZE", &TForm1::MinimizeButtonClick},
      {f.CloseButton, "CLOSE", &TForm1::CloseButtonClick},
  };
  for (const Tool& tool : tools) {
    if (tool.picture) tool.button->setIcon(ToolIcon(QLatin1String(tool.picture)));
    connect(tool.button, &QToolButton::clicked, this, Handler(tool.click));
  }
  QFont root_font = f.RootButton->font();
  root_font.setBold(true);
  root_font.setPixelSize(15);
  f.RootButton->setFont(root_font);
  SetTextColour(f.RootButton, QColor(255, 160, 0));
}

void TForm1::BuildListPanel() {
  ::Ui::TForm1& f = *ui_;
  FillBackground(f.ListPanel, kBlack);
  FillBackground(f.SortPanel, kDark);
  for (QPushButton* b : {f.BtnByName, f.BtnBySize}) b->setStyleSheet(kSortButtonStyle);
  connect(f.BtnByName, &QPushButton::clicked, this, Handler(&TForm1::BtnByNameClick));
  connect(f.BtnBySize, &QPushButton::clicked, this, Handler(&TForm1::BtnBySizeClick));

  FileListBox* list = f.ListBox1;
  QPalette list_palette = list->palette();
  list_palette.setColor(QPalette::Base, kBlack);
  list_palette.setColor(QPalette::Text, kText);
  list->setPalette(list_palette);
  QFont list_font = list->font();
  list_font.setBold(true);
  list_font.setPixelSize(12);
  list->setFont(list_font);
  // The view reads its rows through this model. FormCreate and TListThread::Run swap the rows
  // inside its Replace, so a new place that swaps them should do the same.
  listing_model = new ListingModel(listing, this);
  list->SetListing(listing_model);
  list->picture = [](const QString& name) { return Picture(name); };
  list->on_key_down = [this](int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) list_enter_pressed_ = true;
    Guarded([&] { ListBox1KeyDown(key); });
  };
  list->on_key_up = [this](int key, Qt::KeyboardModifiers shift) {
    // The Enter that accepted a dialog or message box was pressed there; its release
    // lands here afterwards and must not open a tool or change the folder.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The flag is set by a press inside the list and used up by the release. Enter pressed in a
      // dialog leaves it false, so the release that follows here is dropped.
      if (!list_enter_pressed_) return;
      list_enter_pressed_ = false;
    }
    Guarded([&] { ListBox1KeyUp(key, shift); });
  };
  list->on_mouse_down = [this](Qt::MouseButton b, QPoint p) {
    Guarded([&] { ListBox1MouseDown(b, p); });
  };
  list->on_mouse_up = [this](Qt::MouseButton b, QPoint p) {
    Guarded([&] { ListBox1MouseUp(b, p); });
  };
  list->on_double_click = [this] { Guarded([&] { ListBox1DblClick(); }); };
  list->on_context_menu = [this](QPoint global) {
    Guarded([&] {
      // The entries are enabled or disabled for the current row before the menu appears; popup
      // then returns at once, without waiting for a choice.
      PopupMenu1Popup();
      ui_->PopupMenu1->popup(global);
    });
  };

  f.LoadingBar->hide();
}

void TForm1::BuildInfoPanel() {
  ::Ui::TForm1& f = *ui_;
  FillBackground(f.rPanel, kGrey);

  QFont caption_font = f.hLabel->font();
  caption_font.setBold(true);
  caption_font.setPixelSize(11);
  f.hLabel->setFont(caption_font);
  SetTextColour(f.hLabel, QColor(235, 235, 235));

  FillBackground(f.iLabel, kBlack);
  SetTextColour(f.iLabel, kLightBlue);
  f.iLabel->setContentsMargins(4, 3, 2, 2);

  f.ClearINESButton->setIcon(ToolIcon(QStringLiteral("CLEARINES")));
  f.ClearINESButton->hide();
  connect(f.ClearINESButton, &QToolButton::clicked, this, Handler(&TForm1::ClearINESButtonClick));

  f.Label32->setText(Q(kHomepageHost));
  QFont link_font = f.Label32->font();
  link_font.setBold(true);
  link_font.setPixelSize(9);
  f.Label32->setFont(link_font);
  SetTextColour(f.Label32, kLightBlue);
  f.Label32->on_click = [this] { Guarded([&] { Label1Click(); }); };

  f.AdvancedButton->setStyleSheet(kInfoButtonStyle);
  connect(f.AdvancedButton, &QPushButton::clicked, this, Handler(&TForm1::AdvancedButtonClick));
}

void TForm1::BuildStatusPanel() {
  ::Ui::TForm1& f = *ui_;
  FillBackground(f.Panel2, kBlack);

  SetTextColour(f.Label4, kLightBlue);
  f.Label4->setContentsMargins(4, 0, 0, 0);

  QPalette palette = f.DiskBox->palette();
  palette.setColor(QPalette::Base, kBlack);
  palette.setColor(QPalette::Text, kText);
  palette.setColor(QPalette::Window, kBlack);
  f.DiskBox->view()->setPalette(palette);
  f.DiskBox->draw_item = [this](QPainter& p, int i, const QRect& r) { DiskBoxDrawItem(p, i, r); };
  // Qt emits activated for a choice by the user, not for setCurrentIndex, so filling the box in
  // FillDriveBox does not change the folder.
  connect(f.DiskBox, &QComboBox::activated, this, Handler(&TForm1::DiskBoxChange));
}

void TForm1::BuildPopupMenu() {
  ::Ui::TForm1& f = *ui_;
  // Split1 and Splice1 share one handler: the double click looks at the row's kind and splits a
  // NES file or splices a header image. Refresh1 needs a lambda because its handler takes an
  // argument.
  const std::pair<QAction*, std::function<void()>> items[] = {
      {f.Split1, Handler(&TForm1::ListBox1DblClick)},
      {f.Splice1, Handler(&TForm1::ListBox1DblClick)},
      {f.Delete1, Handler(&TForm1::DelButtonClick)},
      {f.HeaderEdit1, Handler(&TForm1::HeaderEdit1Click)},
      {f.Binarymap1, Handler(&TForm1::Binarymap1Click)},
      {f.Refresh1, [this] { Guarded([this] { AboutBoxCloseButtonClick(ui_->Refresh1); }); }},
      {f.Exportlist1, Handler(&TForm1::Exportlist1Click)},
      {f.Verifyfolder1, Handler(&TForm1::Verifyfolder1Click)},
  };
  for (const auto& [action, run] : items) connect(action, &QAction::triggered, this, run);
  // The patch tool's entry, at the end: a tool's command the window only offers.
  QAction* apply_patch = f.PopupMenu1->addAction(QStringLiteral("Apply patch\u2026"));
  // PopupMenu1Popup finds the action by this name; if the two differ, the entry is no longer
  // enabled and disabled with the selection.
  apply_patch->setObjectName(QStringLiteral("ApplyPatch1"));
  connect(apply_patch, &QAction::triggered, this,
          [this] { Guarded([this] { RunCommand(WindowCommand::ApplyPatch); }); });
  // Chip images read back from a cart, the row the PRG image.
  QAction* make_rom = f.PopupMenu1->addAction(QStringLiteral("Make ROM from chip images\u2026"));
  make_rom->setObjectName(QStringLiteral("MakeRom1"));
  connect(make_rom, &QAction::triggered, this,
          [this] { Guarded([this] { RunCommand(WindowCommand::MakeRom); }); });
}

void TForm1::BuildGrips() {
  ::Ui::TForm1& f = *ui_;
  // A corner carries two edge bits joined, which is how LayoutRegions tells it from a side.
  const std::pair<EdgeGrip*, unsigned> grips[] = {
      {f.GripLeft, layout::kGripLeft},
      {f.GripTop, layout::kGripTop},
      {f.GripRight, layout::kGripRight},
      {f.GripBottom, layout::kGripBottom},
      {f.GripTopLeft, layout::kGripLeft | layout::kGripTop},
      {f.GripTopRight, layout::kGripRight | layout::kGripTop},
      {f.GripBottomLeft, layout::kGripLeft | layout::kGripBottom},
      {f.GripBottomRight, layout::kGripRight | layout::kGripBottom},
  };
  for (const auto& [grip, edges] : grips) grip->set_edges(edges);
}

QWidget* TForm1::client() const {
  return ui_->client;
}

// ---- Start-up ------------------------------------------------------------------------

void TForm1::FormCreate() {
  ::Ui::TForm1& f = *ui_;
  // The multi-ROM builder draws on this.
  random.seed(static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  // Guarded by itself, so a start folder that cannot be entered gives a message and the rest of
  // the start-up still runs.
  Guarded([this] { SetCurrentFolder(StartFolder()); });
  about_->VerLabel->setText(Q(kVersionText));
  ShowCurrentFolder();
  listing_model->Replace([this] { listing.dir_list = f_list(); });
  // The information font.
  font_loaded = LoadFontResource(QStringLiteral("IBM"), QStringLiteral("FONT1"), &info_font_family);
  QFont title_font = font();
  title_font.setBold(true);
  title_font.setPixelSize(14);
  // Without the font the controls keep the form's font, and the pictures are drawn with the bold
  // 14-pixel title font made above.
  if (font_loaded && !info_font_family.isEmpty()) {
    QFont info(info_font_family);
    info.setPixelSize(16);
    info.setBold(false);
    for (QWidget* w : {static_cast<QWidget*>(f.iLabel), static_cast<QWidget*>(f.Label4),
                       static_cast<QWidget*>(f.DiskBox)})
      w->setFont(info);
    for (Panel* panel : panel_list_) panel->InfoFontLoaded(info);
    f.DiskBox->view()->setFont(info);
    f.ListBox1->setFont(info);  // the list's font is ours to choose: the same face
    title_font = info;
  }
  about_->FontCreditLabel->setVisible(font_loaded);
  f.header->SetPicture(TitlePicture(title_font));
  about_->Image7->setPixmap(AboutPicture(about_->Image7->size(), title_font));
  // The tool panels set their own controls when they are made.
  FillDriveBox();
  FormResize();
  // RunListing calls through this pointer, so it has to be made before the first listing.
  // FormResize comes earlier still, so the list has its size when the rows arrive.
  list_thread = std::make_unique<TListThread>(*this);
  Guarded([this] { RunListing(false); });
}

void TForm1::FillDriveBox() {
  drives_ = DriveList();
  ui_->DiskBox->clear();
  // Items go in in the order of drives_, and DiskBoxDrawItem relies on that: row i of the box is
  // drawn with the type of drives_[i]. The root travels as item data for DiskBoxChange.
  for (const DriveItem& item : drives_) ui_->DiskBox->addItem(Q(item.text), Q(item.root));
  const std::string own = DriveItemTextOf(listing.folder.string());
  // When no drive text is found for the current folder, -1 leaves the box without a selection.
  ui_->DiskBox->setCurrentIndex(own.empty() ? -1 : FindDriveItem(drives_, own));
}

fs::path TForm1::StartFolder() const {
  if (start_place_ == StartPlace::OwnFolder)
    return QCoreApplication::applicationDirPath().toStdString();
  // A QString setting comes back as its UTF-8 bytes, a byte-array one as it was.
  const QByteArray saved = QSettings().value(kLastFolderKey).toByteArray();
  // Both folders are passed as bytes, because a file name on Linux need not be valid UTF-8.
  return InstalledStartFolder(saved.toStdString(),
                              QFile::encodeName(QDir::homePath()).toStdString());
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (start_place_ == StartPlace::LastShown) {
    // Text while the name is UTF-8, so the file stays readable; the bytes otherwise.
    const std::string folder = listing.folder.string();
    const QString text = QString::fromStdString(folder);
    QSettings settings;
    // Bytes that are not UTF-8 become replacement characters in the QString, so the way back gives
    // different bytes: a lone 0xE9 returns as EF BF BD. The comparison then fails and the raw
    // bytes are stored.
    if (text.toStdString() == folder)
      settings.setValue(kLastFolderKey, text);
    else
      settings.setValue(kLastFolderKey, QByteArray::fromStdString(folder));
  }
  QWidget::closeEvent(event);
}

void TForm1::FormShow() {
  ui_->ListBox1->setFocus();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window can be shown more than once; the list takes the focus the first time and later shows
  // leave it where it is.
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

// ---- Layout --------------------------------------------------------------------------

void TForm1::LayoutRegions() {
  ::Ui::TForm1& f = *ui_;
  f.client->setGeometry(kBorder, kBorder, width() - 2 * kBorder, height() - 2 * kBorder);
  const int w = f.client->width();
  const int h = f.client->height();
  const int middle_top = layout::kHeaderHeight + layout::kMenuHeight;
  // A window too low for header, menu and status bar would give a negative height; the middle is
  // then empty instead.
  const int middle_height = std::max(0, h - middle_top - layout::kStatusHeight);
  f.header->setGeometry(0, 0, w, layout::kHeaderHeight);
  f.MenuPanel->setGeometry(0, layout::kHeaderHeight, w, layout::kMenuHeight);
  f.Panel2->setGeometry(0, h - layout::kStatusHeight, w, layout::kStatusHeight);
  f.rPanel->setGeometry(w - layout::kInfoPanelWidth, middle_top, layout::kInfoPanelWidth,
                        middle_height);
  f.ListPanel->setGeometry(0, middle_top, w - layout::kInfoPanelWidth, middle_height);

  const int lw = f.ListPanel->width();
  f.SortPanel->setGeometry(0, 0, lw, layout::kSortPanelHeight);
  // Coordinates count from ListPanel, not from the client, so the list starts right below the sort
  // captions.
  f.ListBox1->setGeometry(0, layout::kSortPanelHeight, lw,
                          std::max(0, middle_height - layout::kSortPanelHeight));
  // The bar lies over the list's bottom rows while a listing runs.
  f.LoadingBar->setGeometry(0, middle_height - layout::kLoadingBarHeight, lw,
                            layout::kLoadingBarHeight);

  f.Label4->setGeometry(0, 0, w, layout::kStatusHeight);
  f.DiskBox->raise();

  // The sizing grips around the client area.
  const int W = width();
  const int H = height();
  for (EdgeGrip* grip : {f.GripLeft, f.GripTop, f.GripRight, f.GripBottom, f.GripTopLeft,
                         f.GripTopRight, f.GripBottomLeft, f.GripBottomRight}) {
    const unsigned e = grip->edges();
    const bool left = e & layout::kGripLeft, right = e & layout::kGripRight;
    const bool top = e & layout::kGripTop, bottom = e & layout::kGripBottom;
    if ((left || right) && (top || bottom)) {
      grip->setGeometry(left ? 0 : W - kCorner, top ? 0 : H - kCorner, kCorner, kCorner);
      // For the top left corner the hole starts at (4, 4), for the bottom right at (0, 0). The
      // masked part belongs to the client area, so clicks there reach the controls below.
      grip->setMask(QRegion(grip->rect()) -
                    QRegion(left ? kBorder : 0, top ? kBorder : 0, kCorner - kBorder,
                            kCorner - kBorder));
    } else if (left || right) {
      // The sides fill the space between the corners: in a window 600 high the left grip starts at
      // 14 and is 572 long.
      grip->setGeometry(left ? 0 : W - kBorder, kCorner, kBorder, H - 2 * kCorner);
    } else {
      grip->setGeometry(kCorner, top ? 0 : H - kBorder, W - 2 * kCorner, kBorder);
    }
    // Raised above the client, which would otherwise cover the 10 pixels by which a corner's arms
    // reach along the border's inner side.
    grip->raise();
  }
}

layout::ListArea TForm1::ListArea() const {
  const ::Ui::TForm1& f = *ui_;
  // The top is measured in the client area, where the panels are placed. No left edge is given,
  // since LayoutRegions puts the list at 0.
  return {f.ListPanel->y() + f.ListBox1->y(), f.ListBox1->width(), f.ListBox1->height()};
}

void TForm1::FormResize() {
  ::Ui::TForm1& f = *ui_;
  // Has to come first: the placing below reads the new sizes of the menu bar, the information
  // panel and the list.
  LayoutRegions();
  // The buttons placed from the menu bar's right end.
  const auto right = layout::ToolbarRightLefts(f.MenuPanel->width());
  f.CloseButton->move(right.close, f.CloseButton->y());
  f.MinimizeButton->move(right.minimize, f.MinimizeButton->y());
  f.AboutButton->move(right.about, f.AboutButton->y());
  f.TerminalButton->move(right.terminal, f.TerminalButton->y());
  f.CalcButton->move(right.calc, f.CalcButton->y());
  f.NotepadButton->move(right.notepad, f.NotepadButton->y());
  f.CartDbButton->move(right.cart_db, f.CartDbButton->y());
  // The information panel's controls follow its height.
  f.AdvancedButton->move(f.AdvancedButton->x(), f.rPanel->height() - 26);
  f.iLabel->resize(f.iLabel->width(), f.rPanel->height() - 56);
  // The link takes the last 10 pixels of the information text's area, so it has to be raised to
  // stay visible and clickable.
  f.Label32->setGeometry(f.iLabel->x(), f.iLabel->y() + f.iLabel->height() - 10, f.iLabel->width(),
                         10);
  f.Label32->raise();
  QPalette bar = f.LoadingBar->palette();
  bar.setColor(QPalette::Highlight, QColor(255, 160, 0));
  f.LoadingBar->setPalette(bar);
  // The sort captions share the list's width.
  f.BtnByName->resize(f.ListBox1->width() - 65, f.BtnByName->height());
  // With a list 500 wide and the name caption at 0, the name gets 435 pixels, the size caption
  // starts at 436 and takes the remaining 64.
  f.BtnBySize->move(f.BtnByName->x() + f.BtnByName->width() + 1, f.BtnBySize->y());
  f.BtnBySize->resize(f.ListBox1->width() - f.BtnBySize->x(), f.BtnBySize->height());
  // The path is shortened to the label's width, so a new width needs a new text.
  ShowCurrentFolder();
  // Each tool panel follows the list (the map also its height), About is centred.
  const layout::ListArea list = ListArea();
  for (Panel* panel : panel_list_) panel->WindowResized(list);
  const layout::Point about = layout::CenterOverList(list, AboutBox->width(), AboutBox->height());
  AboutBox->move(about.x, about.y);
  // The delete question stays within the list.
  const layout::Point at = layout::AttentionPlace(list, {AttentionBox->x(), AttentionBox->y()},
                                                  AttentionBox->width(), AttentionBox->height());
  AttentionBox->move(at.x, at.y);
  f.DiskBox->move(f.client->width() - f.DiskBox->width(), f.DiskBox->y());
  f.ListBox1->viewport()->update();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Guarded([this] { FormResize(); });
}

void TForm1::paintEvent(QPaintEvent*) {
  // The sizing border: a light outer line on a dark frame.
  QPainter painter(this);
  painter.fillRect(rect(), QColor(45, 45, 45));
  painter.setPen(QColor(110, 110, 110));
  // A rectangle drawn with a one-pixel pen reaches one pixel past its width and height; without
  // the correction the right and bottom lines would fall outside the window.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Current folder and listing ------------------------------------------------------

void TForm1::SetCurrentFolder(const fs::path& folder) {
  // A relative path is completed from the process's current folder, so this precedes the change of
  // folder. Dots are folded without asking the disk: /roms/nes/../gb becomes /roms/gb.
  const fs::path target = fs::absolute(folder).lexically_normal();
  // Comes before listing.folder is set, so if it throws, the listing still names the old folder.
  ChangeCurrentFolder(target);
  // A closing slash is cut, as "/roms/" has an empty filename() and ListBox1KeyUp needs the last
  // name to find the row again. The root "/" keeps its slash.
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  listing.folder = text;
}

void TForm1::ShowCurrentFolder() {
  const QFontMetrics metrics(ui_->Label4->font());
  const TextWidth width = [&metrics](std::string_view s) { return metrics.horizontalAdvance(Q(s)); };
  const int room =
      ui_->Label4->width() - layout::kPathLabelReserve - ui_->Label4->contentsMargins().left();
  ui_->Label4->setText(Q(EllipsizePath(listing.folder.string(), room, width)));
}

void TForm1::RunListing(bool keep) {
  // Kept rows mean that just the selection is described again, unless the listing decides that it
  // must read the folder. While a run is in progress, Execute notes the request and returns at
  // once, so the rows may still be the old ones then.
  listing.keep_list = keep;
  list_thread->Execute();
}

void TForm1::ShowWorkProgress(const TaskState& state) {
  if (state.total < 0) {
    ui_->LoadingBar->hide();
    return;
  }
  // The maximum goes first, because QProgressBar ignores a value outside its range.
  ui_->LoadingBar->setMaximum(state.total);
  ui_->LoadingBar->setValue(state.done);
  ui_->LoadingBar->show();
}

const tf_list* TForm1::SelectedEntry() const {
  const int row = ui_->ListBox1->currentRow();
  const f_list& list = listing.dir_list;
  // The pointer leads into the listing's rows, so it holds until the next run replaces them. Null
  // means no row is selected or the row has no entry.
  if (row < 0 || row >= list.count) return nullptr;
  return &list.items[static_cast<std::size_t>(row)];
}

int TForm1::SelectedRow() const {
  return ui_->ListBox1->currentRow();
}

void TForm1::SelectRow(int row) {
  ui_->ListBox1->setCurrentRow(row);
}

void TForm1::ReturnToList() {
  // A disabled widget cannot take the focus, so the panel is enabled first. Key 0 then describes
  // the selected row without opening it.
  ui_->ListPanel->setEnabled(true);
  ui_->ListBox1->setFocus();
  ListBox1KeyUp(0, Qt::NoModifier);
}

// ---- Dialogs -------------------------------------------------------------------------

QString TForm1::RunFileDialog(QFileDialog& dialog) {
  const bool folder = dialog.fileMode() == QFileDialog::Directory;
  const bool save = dialog.acceptMode() == QFileDialog::AcceptSave;
  // The dialog's own settings choose the hook, so the caller has to set file mode and accept mode
  // before the call. Folder mode wins over saving.
  const auto& hook = folder ? dialogs.folder : save ? dialogs.save_file : dialogs.open_file;
  if (hook) return hook(dialog);
  // Cancelling gives an empty string, which callers have to take as no choice. Of several chosen
  // files, the first is returned.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

void TForm1::ShowMessage(const QString& text) {
  if (dialogs.message) {
    dialogs.message(text);
    return;
  }
  QMessageBox::information(this, windowTitle(), text);
}

bool TForm1::AskQuestion(const QString& text) {
  if (dialogs.question) return dialogs.question(text);
  // Closing the box without pressing Yes counts as No.
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
