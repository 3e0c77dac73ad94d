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

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

constexpr int kBorder = 4;  // the sizing border around the client area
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
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("kst"));
  setMinimumSize(layout::kMinWidth, layout::kMinHeight);
  BuildWindow(make_panels);
  resize(layout::kDesignWidth, layout::kDesignHeight);
  FormCreate();
  // Opened centred on the screen at the design size.
  const QRect area = WorkArea(this);
  if (area.isValid())
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  // Key preview: the window sees Esc before the focused control does.
  qApp->installEventFilter(this);
}

TForm1::~TForm1() = default;

void TForm1::ShowError(const QString& message) {
  if (error_sink) {
    error_sink(message);
    return;
  }
  QMessageBox::critical(this, windowTitle(), message);
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

std::function<void()> TForm1::Handler(void (TForm1::*handler)()) {
  return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
}

// ---- Building the window -------------------------------------------------------------

void TForm1::BuildWindow(const ToolPanelMaker& make_panels) {
  FillBackground(this, QColor(60, 60, 60));
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  FillBackground(client_, kBlack);
  QPalette palette = client_->palette();
  palette.setColor(QPalette::WindowText, kText);
  client_->setPalette(palette);

  header = new HeaderPicture(client_);
  header->setObjectName(QStringLiteral("header"));
  header->on_press = [this](QPoint p) { Guarded([&] { headerMouseDown(p); }); };
  header->on_move = [this](QPoint p) { Guarded([&] { headerMouseMove(p); }); };
  header->on_release = [this] { Guarded([&] { headerMouseUp(); }); };

  BuildToolbar();
  BuildListPanel();
  BuildInfoPanel();
  BuildStatusPanel();
  BuildPanels(make_panels);
  BuildPopupMenu();

  for (unsigned edges : {layout::kGripLeft, layout::kGripTop, layout::kGripRight,
                         layout::kGripBottom, layout::kGripLeft | layout::kGripTop,
                         layout::kGripRight | layout::kGripTop,
                         layout::kGripLeft | layout::kGripBottom,
                         layout::kGripRight | layout::kGripBottom})
    grips_.push_back(new EdgeGrip(edges, this));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(50);
  connect(Timer1, &QTimer::timeout, this, Handler(&TForm1::Timer1Timer));
  Timer1->start();
}

void TForm1::BuildToolbar() {
  MenuPanel = new QWidget(client_);
  MenuPanel->setObjectName(QStringLiteral("MenuPanel"));
  FillBackground(MenuPanel, kBlack);

  struct Tool {
    FlatButton** button;
    const char* name;
    const char* hint;
    const char* picture;
    void (TForm1::*click)();
  };
  const Tool tools[] = {
      {&BackButton, "BackButton", "Previous folder [Backspace]", "BACK", &TForm1::BackButtonClick},
      {&RootButton, "RootButton", "Root folder [Ctrl+\\]", nullptr, &TForm1::RootButtonClick},
      {&SplitButton, "SplitButton", "Split rom file to bin files", "SPLIT",
       &TForm1::SplitButtonClick},
      {&SpliceButton, "SpliceButton", "Splice bin files to one rom file", "SPLICE",
       &TForm1::SpliceButtonClick},
      {&DelButton, "DelButton", "Delete selected file [Del]", "DEL", &TForm1::DelButtonClick},
      {&SortButton, "SortButton", "Sort ROM files", "SORT", &TForm1::SortButtonClick},
      {&MapButton, "MapButton", "ROM binary map", "MAP", &TForm1::MapButtonClick},
      {&AnalizeButton, "AnalizeButton", "Analize MultiROM", "ANALIZE",
       &TForm1::AnalizeButtonClick},
      {&MultiButton, "MultiButton", "Make multigame ROM files", "MULTI",
       &TForm1::MultiButtonClick},
      {&CartDbButton, "CartDbButton", "NesCartDB homepage", "CARTDB",
       &TForm1::CartDbButtonClick},
      {&NotepadButton, "NotepadButton", "Notepad", "NOTEPAD", &TForm1::adn2Click},
      {&CalcButton, "CalcButton", "Calculator", "CALC", &TForm1::CalcButtnClick},
      {&TerminalButton, "TerminalButton", "Terminal", "TERMINAL", &TForm1::TerminalButtonClick},
      {&AboutButton, "AboutButton", "About", "ABOUT", &TForm1::AboutButtonClick},
      {&MinimizeButton, "MinimizeButton", "Minimize window", "MINIMIZE",
       &TForm1::MinimizeButtonClick},
      {&CloseButton, "CloseButton", "Terminate program", "CLOSE", &TForm1::CloseButtonClick},
  };
  for (const Tool& tool : tools) {
    const QIcon icon = tool.picture ? ToolIcon(QLatin1String(tool.picture)) : QIcon();
    auto* button = new FlatButton(QLatin1String(tool.name), QString::fromUtf8(tool.hint), icon,
                                  MenuPanel);
    connect(button, &QToolButton::clicked, this, Handler(tool.click));
    *tool.button = button;
  }
  RootButton->setText(QStringLiteral("\\"));
  QFont root_font = RootButton->font();
  root_font.setBold(true);
  root_font.setPixelSize(15);
  RootButton->setFont(root_font);
  SetTextColour(RootButton, QColor(255, 160, 0));
  for (std::size_t i = 0; i < layout::kToolbarLefts.size(); ++i)
    tools[i].button[0]->move(layout::kToolbarLefts[i], 2);
  for (FlatButton* b : {SplitButton, SpliceButton, DelButton, MapButton}) b->setEnabled(false);
}

void TForm1::BuildListPanel() {
  ListPanel = new QWidget(client_);
  ListPanel->setObjectName(QStringLiteral("ListPanel"));
  FillBackground(ListPanel, kBlack);

  SortPanel = new QWidget(ListPanel);
  SortPanel->setObjectName(QStringLiteral("SortPanel"));
  FillBackground(SortPanel, kDark);
  BtnByName = new QPushButton(QStringLiteral("Name^"), SortPanel);
  BtnByName->setObjectName(QStringLiteral("BtnByName"));
  BtnByName->setToolTip(QStringLiteral("Sort by Name"));
  BtnBySize = new QPushButton(QStringLiteral("Size"), SortPanel);
  BtnBySize->setObjectName(QStringLiteral("BtnBySize"));
  BtnBySize->setToolTip(QStringLiteral("Sort by Size"));
  for (QPushButton* b : {BtnByName, BtnBySize}) {
    b->setStyleSheet(kSortButtonStyle);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(BtnByName, &QPushButton::clicked, this, Handler(&TForm1::BtnByNameClick));
  connect(BtnBySize, &QPushButton::clicked, this, Handler(&TForm1::BtnBySizeClick));

  ListBox1 = new FileListBox(ListPanel);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  QPalette list_palette = ListBox1->palette();
  list_palette.setColor(QPalette::Base, kBlack);
  list_palette.setColor(QPalette::Text, kText);
  ListBox1->setPalette(list_palette);
  QFont list_font = ListBox1->font();
  list_font.setBold(true);
  list_font.setPixelSize(12);
  ListBox1->setFont(list_font);
  listing_model = new ListingModel(listing, this);
  ListBox1->SetListing(listing_model);
  ListBox1->picture = [](const QString& name) { return Picture(name); };
  ListBox1->on_key_down = [this](int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) list_enter_pressed_ = true;
    Guarded([&] { ListBox1KeyDown(key); });
  };
  ListBox1->on_key_up = [this](int key, Qt::KeyboardModifiers shift) {
    // The Enter that accepted a dialog or message box was pressed there; its release
    // lands here afterwards and must not open a tool or change the folder.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (!list_enter_pressed_) return;
      list_enter_pressed_ = false;
    }
    Guarded([&] { ListBox1KeyUp(key, shift); });
  };
  ListBox1->on_mouse_down = [this](Qt::MouseButton b, QPoint p) {
    Guarded([&] { ListBox1MouseDown(b, p); });
  };
  ListBox1->on_mouse_up = [this](Qt::MouseButton b, QPoint p) {
    Guarded([&] { ListBox1MouseUp(b, p); });
  };
  ListBox1->on_double_click = [this] { Guarded([&] { ListBox1DblClick(); }); };
  ListBox1->on_context_menu = [this](QPoint global) {
    Guarded([&] {
      PopupMenu1Popup();
      PopupMenu1->popup(global);
    });
  };

  LoadingBar = new QProgressBar(ListPanel);
  LoadingBar->setObjectName(QStringLiteral("LoadingBar"));
  LoadingBar->setTextVisible(false);
  LoadingBar->hide();
}

void TForm1::BuildInfoPanel() {
  rPanel = new QWidget(client_);
  rPanel->setObjectName(QStringLiteral("rPanel"));
  FillBackground(rPanel, kGrey);

  hLabel = new WaveLabel(QStringLiteral("iNES header data"), rPanel);
  hLabel->setObjectName(QStringLiteral("hLabel"));
  QFont caption_font = hLabel->font();
  caption_font.setBold(true);
  caption_font.setPixelSize(11);
  hLabel->setFont(caption_font);
  SetTextColour(hLabel, QColor(235, 235, 235));
  hLabel->setGeometry(8, 3, 158, 13);

  iLabel = new QLabel(rPanel);
  iLabel->setObjectName(QStringLiteral("iLabel"));
  FillBackground(iLabel, kBlack);
  SetTextColour(iLabel, kLightBlue);
  iLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  iLabel->setWordWrap(true);
  iLabel->setContentsMargins(4, 3, 2, 2);
  iLabel->setGeometry(4, 20, 167, 300);

  ClearINESButton = new FlatButton(QStringLiteral("ClearINESButton"),
                                   QStringLiteral("Clear iNES header"),
                                   ToolIcon(QStringLiteral("CLEARINES")), rPanel);
  // It takes the place of the wave at the caption's right end, which rests meanwhile.
  ClearINESButton->setGeometry(146, 0, 22, 19);
  ClearINESButton->raise();
  ClearINESButton->hide();
  connect(ClearINESButton, &QToolButton::clicked, this, Handler(&TForm1::ClearINESButtonClick));

  Label32 = new ClickLabel(Q(kHomepageHost), rPanel);
  Label32->setObjectName(QStringLiteral("Label32"));
  Label32->setAlignment(Qt::AlignCenter);
  QFont link_font = Label32->font();
  link_font.setBold(true);
  link_font.setPixelSize(9);
  Label32->setFont(link_font);
  SetTextColour(Label32, kLightBlue);
  Label32->setCursor(Qt::PointingHandCursor);
  Label32->on_click = [this] { Guarded([&] { Label1Click(); }); };

  AdvancedButton = new QPushButton(QStringLiteral("Advanced"), rPanel);
  AdvancedButton->setObjectName(QStringLiteral("AdvancedButton"));
  AdvancedButton->setToolTip(QStringLiteral("Advanced iNES functions"));
  AdvancedButton->setFocusPolicy(Qt::NoFocus);
  AdvancedButton->setStyleSheet(kInfoButtonStyle);
  connect(AdvancedButton, &QPushButton::clicked, this, Handler(&TForm1::AdvancedButtonClick));
}

void TForm1::BuildStatusPanel() {
  Panel2 = new QWidget(client_);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  FillBackground(Panel2, kBlack);

  Label4 = new QLabel(Panel2);
  Label4->setObjectName(QStringLiteral("Label4"));
  SetTextColour(Label4, kLightBlue);
  Label4->setContentsMargins(4, 0, 0, 0);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  DiskBox = new DriveBox(Panel2);
  DiskBox->setObjectName(QStringLiteral("DiskBox"));
  QPalette palette = DiskBox->palette();
  palette.setColor(QPalette::Base, kBlack);
  palette.setColor(QPalette::Text, kText);
  palette.setColor(QPalette::Window, kBlack);
  DiskBox->view()->setPalette(palette);
  DiskBox->draw_item = [this](QPainter& p, int i, const QRect& r) { DiskBoxDrawItem(p, i, r); };
  connect(DiskBox, &QComboBox::activated, this, Handler(&TForm1::DiskBoxChange));
}

void TForm1::BuildPopupMenu() {
  PopupMenu1 = new QMenu(ListBox1);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  struct Item {
    QAction** action;
    const char* name;
    const char* caption;
    std::function<void()> run;
  };
  const Item items[] = {
      {&Split1, "Split1", "Split", Handler(&TForm1::ListBox1DblClick)},
      {&Splice1, "Splice1", "Splice", Handler(&TForm1::ListBox1DblClick)},
      {&Delete1, "Delete1", "Delete", Handler(&TForm1::DelButtonClick)},
      {&HeaderEdit1, "HeaderEdit1", "Edit .hdr", Handler(&TForm1::HeaderEdit1Click)},
      {&Binarymap1, "Binarymap1", "Binary map", Handler(&TForm1::Binarymap1Click)},
      {&Refresh1, "Refresh1", "Refresh",
       [this] { Guarded([this] { AboutBoxCloseButtonClick(Refresh1); }); }},
      {&Exportlist1, "Exportlist1", "Export list...", Handler(&TForm1::Exportlist1Click)},
  };
  for (const Item& item : items) {
    auto* action = new QAction(QString::fromUtf8(item.caption), PopupMenu1);
    action->setObjectName(QLatin1String(item.name));
    connect(action, &QAction::triggered, this, item.run);
    PopupMenu1->addAction(action);
    *item.action = action;
  }
  PopupMenu1->insertSeparator(HeaderEdit1);
  PopupMenu1->insertSeparator(Refresh1);
  Refresh1->setShortcut(QKeySequence(Qt::Key_F5));
  Refresh1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  ListBox1->addAction(Refresh1);
}

// ---- Start-up ------------------------------------------------------------------------

void TForm1::FormCreate() {
  // The multi-ROM builder draws on this.
  random.seed(static_cast<std::mt19937::result_type>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  Guarded([this] { SetCurrentFolder(StartFolder()); });
  about_->VerLabel->setText(Q(kVersionText));
  ShowCurrentFolder();
  listing_model->Replace([this] { listing.dir_list = f_list(); });
  // The information font.
  font_loaded = LoadFontResource(QStringLiteral("IBM"), QStringLiteral("FONT1"), &info_font_family);
  QFont title_font = font();
  title_font.setBold(true);
  title_font.setPixelSize(14);
  if (font_loaded && !info_font_family.isEmpty()) {
    QFont info(info_font_family);
    info.setPixelSize(16);
    info.setBold(false);
    for (QWidget* w : {static_cast<QWidget*>(iLabel), static_cast<QWidget*>(Label4),
                       static_cast<QWidget*>(DiskBox)})
      w->setFont(info);
    for (Panel* panel : panel_list_) panel->InfoFontLoaded(info);
    DiskBox->view()->setFont(info);
    ListBox1->setFont(info);  // the list's font is ours to choose: the same face
    title_font = info;
  }
  about_->FontCreditLabel->setVisible(font_loaded);
  header->SetPicture(TitlePicture(title_font));
  about_->Image7->setPixmap(AboutPicture(about_->Image7->size(), title_font));
  // The right end of the menu bar; done again by every resize.
  const auto right = layout::ToolbarRightLefts(MenuPanel->width());
  CloseButton->move(right.close, CloseButton->y());
  MinimizeButton->move(right.minimize, MinimizeButton->y());
  AboutButton->move(right.about, AboutButton->y());
  // The tool panels set their own controls when they are made.
  FillDriveBox();
  FormResize();
  list_thread = std::make_unique<TListThread>(*this);
  Guarded([this] { RunListing(false); });
}

void TForm1::FillDriveBox() {
  drives_ = DriveList();
  DiskBox->clear();
  for (const DriveItem& item : drives_) DiskBox->addItem(Q(item.text), Q(item.root));
  const std::string own = DriveItemTextOf(listing.folder.string());
  DiskBox->setCurrentIndex(own.empty() ? -1 : FindDriveItem(drives_, own));
}

fs::path TForm1::StartFolder() const {
  if (start_place_ == StartPlace::OwnFolder)
    return QCoreApplication::applicationDirPath().toStdString();
  // A QString setting comes back as its UTF-8 bytes, a byte-array one as it was.
  const QByteArray saved = QSettings().value(kLastFolderKey).toByteArray();
  return InstalledStartFolder(saved.toStdString(),
                              QFile::encodeName(QDir::homePath()).toStdString());
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (start_place_ == StartPlace::LastShown) {
    // Text while the name is UTF-8, so the file stays readable; the bytes otherwise.
    const std::string folder = listing.folder.string();
    const QString text = QString::fromStdString(folder);
    QSettings settings;
    if (text.toStdString() == folder)
      settings.setValue(kLastFolderKey, text);
    else
      settings.setValue(kLastFolderKey, QByteArray::fromStdString(folder));
  }
  QWidget::closeEvent(event);
}

void TForm1::FormShow() { ListBox1->setFocus(); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

// ---- Layout --------------------------------------------------------------------------

void TForm1::LayoutRegions() {
  client_->setGeometry(kBorder, kBorder, width() - 2 * kBorder, height() - 2 * kBorder);
  const int w = client_->width();
  const int h = client_->height();
  const int middle_top = layout::kHeaderHeight + layout::kMenuHeight;
  const int middle_height = std::max(0, h - middle_top - layout::kStatusHeight);
  header->setGeometry(0, 0, w, layout::kHeaderHeight);
  MenuPanel->setGeometry(0, layout::kHeaderHeight, w, layout::kMenuHeight);
  Panel2->setGeometry(0, h - layout::kStatusHeight, w, layout::kStatusHeight);
  rPanel->setGeometry(w - layout::kInfoPanelWidth, middle_top, layout::kInfoPanelWidth,
                      middle_height);
  ListPanel->setGeometry(0, middle_top, w - layout::kInfoPanelWidth, middle_height);

  const int lw = ListPanel->width();
  SortPanel->setGeometry(0, 0, lw, layout::kSortPanelHeight);
  ListBox1->setGeometry(0, layout::kSortPanelHeight, lw,
                        std::max(0, middle_height - layout::kSortPanelHeight));
  // The bar lies over the list's bottom rows while a listing runs.
  LoadingBar->setGeometry(0, middle_height - layout::kLoadingBarHeight, lw,
                          layout::kLoadingBarHeight);
  BtnByName->move(0, 0);
  BtnByName->resize(BtnByName->width(), layout::kSortPanelHeight);
  BtnBySize->resize(BtnBySize->width(), layout::kSortPanelHeight);

  Label4->setGeometry(0, 0, w, layout::kStatusHeight);
  DiskBox->resize(layout::kDiskBoxWidth, layout::kStatusHeight - 4);
  DiskBox->move(DiskBox->x(), 2);
  DiskBox->raise();

  // The sizing grips around the client area.
  const int W = width();
  const int H = height();
  for (EdgeGrip* grip : grips_) {
    const unsigned e = grip->edges();
    const bool left = e & layout::kGripLeft, right = e & layout::kGripRight;
    const bool top = e & layout::kGripTop, bottom = e & layout::kGripBottom;
    if ((left || right) && (top || bottom)) {
      grip->setGeometry(left ? 0 : W - kCorner, top ? 0 : H - kCorner, kCorner, kCorner);
      grip->setMask(QRegion(grip->rect()) -
                    QRegion(left ? kBorder : 0, top ? kBorder : 0, kCorner - kBorder,
                            kCorner - kBorder));
    } else if (left || right) {
      grip->setGeometry(left ? 0 : W - kBorder, kCorner, kBorder, H - 2 * kCorner);
    } else {
      grip->setGeometry(kCorner, top ? 0 : H - kBorder, W - 2 * kCorner, kBorder);
    }
    grip->raise();
  }
}

layout::ListArea TForm1::ListArea() const {
  return {ListPanel->y() + ListBox1->y(), ListBox1->width(), ListBox1->height()};
}

void TForm1::FormResize() {
  LayoutRegions();
  // The buttons placed from the menu bar's right end.
  const auto right = layout::ToolbarRightLefts(MenuPanel->width());
  CloseButton->move(right.close, CloseButton->y());
  MinimizeButton->move(right.minimize, MinimizeButton->y());
  AboutButton->move(right.about, AboutButton->y());
  TerminalButton->move(right.terminal, TerminalButton->y());
  CalcButton->move(right.calc, CalcButton->y());
  NotepadButton->move(right.notepad, NotepadButton->y());
  CartDbButton->move(right.cart_db, CartDbButton->y());
  // The information panel's controls follow its height.
  AdvancedButton->setGeometry(4, rPanel->height() - 26, layout::kInfoPanelWidth - 8, 22);
  iLabel->resize(iLabel->width(), rPanel->height() - 56);
  Label32->setGeometry(iLabel->x(), iLabel->y() + iLabel->height() - 10, iLabel->width(), 10);
  Label32->raise();
  QPalette bar = LoadingBar->palette();
  bar.setColor(QPalette::Highlight, QColor(255, 160, 0));
  LoadingBar->setPalette(bar);
  // The sort captions share the list's width.
  BtnByName->resize(ListBox1->width() - 65, BtnByName->height());
  BtnBySize->move(BtnByName->x() + BtnByName->width() + 1, BtnBySize->y());
  BtnBySize->resize(ListBox1->width() - BtnBySize->x(), BtnBySize->height());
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
  DiskBox->move(client_->width() - DiskBox->width(), DiskBox->y());
  ListBox1->viewport()->update();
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
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- Current folder and listing ------------------------------------------------------

void TForm1::SetCurrentFolder(const fs::path& folder) {
  const fs::path target = fs::absolute(folder).lexically_normal();
  ChangeCurrentFolder(target);
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  listing.folder = text;
}

void TForm1::ShowCurrentFolder() {
  const QFontMetrics metrics(Label4->font());
  const TextWidth width = [&metrics](std::string_view s) { return metrics.horizontalAdvance(Q(s)); };
  const int room = Label4->width() - layout::kPathLabelReserve - Label4->contentsMargins().left();
  Label4->setText(Q(EllipsizePath(listing.folder.string(), room, width)));
}

void TForm1::RunListing(bool keep) {
  listing.keep_list = keep;
  list_thread->Execute();
}

void TForm1::ShowWorkProgress(const TaskState& state) {
  if (state.total < 0) {
    LoadingBar->hide();
    return;
  }
  LoadingBar->setMaximum(state.total);
  LoadingBar->setValue(state.done);
  LoadingBar->show();
}

const tf_list* TForm1::SelectedEntry() const {
  const int row = ListBox1->currentRow();
  const f_list& list = listing.dir_list;
  if (row < 0 || row >= list.count) return nullptr;
  return &list.items[static_cast<std::size_t>(row)];
}

int TForm1::SelectedRow() const { return ListBox1->currentRow(); }

void TForm1::SelectRow(int row) { ListBox1->setCurrentRow(row); }

void TForm1::ReturnToList() {
  ListPanel->setEnabled(true);
  ListBox1->setFocus();
  ListBox1KeyUp(0, Qt::NoModifier);
}

// ---- Dialogs -------------------------------------------------------------------------

QString TForm1::RunFileDialog(QFileDialog& dialog) {
  const bool folder = dialog.fileMode() == QFileDialog::Directory;
  const bool save = dialog.acceptMode() == QFileDialog::AcceptSave;
  const auto& hook = folder ? dialogs.folder : save ? dialogs.save_file : dialogs.open_file;
  if (hook) return hook(dialog);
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
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
