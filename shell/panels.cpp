// The floating panels: building them, opening and closing them, dragging and collapsing.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "browser/list_view_widgets.h"
#include "core/chips.h"
#include "core/product.h"
#include "resources/pictures.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/widgets.h"

using namespace kestrel;

namespace {

const QColor kPanelBackground(30, 30, 30);

}  // namespace

PanelBox* TForm1::MakePanel(const char* name, const QString& caption, const QColor& colour,
                            QSize size, bool small_caption, bool close_button,
                            FlatButton** close) {
  auto* panel = new PanelBox(caption, colour, kPanelBackground, small_caption, client_);
  panel->setObjectName(QLatin1String(name));
  panel->resize(size);
  panel->hide();
  panel->on_press = [this, panel](QPoint p) { Guarded([&] { GroupBoxMouseDown(panel, p); }); };
  panel->on_move = [this, panel](QPoint p) { Guarded([&] { GroupBoxMouseMove(panel, p); }); };
  panel->on_release = [this, panel] { Guarded([&] { GroupBoxMouseUp(panel); }); };
  if (close_button) {
    panel->on_double_click = [this, panel](QPoint p) {
      Guarded([&] { GroupBoxDblClick(panel, p); });
    };
    auto* button = new FlatButton(QLatin1String(name) + QStringLiteral("CloseButton"),
                                  QStringLiteral("Close"), ToolIcon(QStringLiteral("CLOSEBOX")),
                                  panel);
    button->setIconSize({11, 11});
    button->setGeometry(size.width() - 18, 8, 17, 17);
    connect(button, &QToolButton::clicked, this,
            [this, button] { Guarded([&] { AboutBoxCloseButtonClick(button); }); });
    *close = button;
  }
  return panel;
}

void TForm1::BuildPanels() {
  const QColor red(255, 0, 0);
  AdvancedBox = MakePanel("AdvancedBox", QStringLiteral("Advanced iNES Information"), red,
                          {361, 193}, false, true, &AdvancedBoxCloseButton);
  SplitBox = MakePanel("SplitBox", QStringLiteral("Prepare iNES file"), QColor(0, 255, 0),
                       {273, 93}, true, true, &SplitBoxCloseButton);
  MultiBox = MakePanel("MultiBox", QStringLiteral("Make MultiROM"), QColor(255, 255, 0),
                       {385, 275}, false, true, &MultiBoxCloseButton);
  AnalizeBox = MakePanel("AnalizeBox", QStringLiteral("Analize MultiROM"), QColor(128, 128, 128),
                         {385, 302}, false, true, &AnalizeBoxCloseButton);
  MapBox = MakePanel("MapBox", QStringLiteral("ROM Binary Map"), QColor(255, 0, 255), {350, 305},
                     false, true, &MapBoxCloseButton);
  SortBox = MakePanel("SortBox", QStringLiteral("Sort ROM files"), QColor(255, 255, 255),
                      {385, 110}, false, true, &SortBoxCloseButton);
  AboutBox = MakePanel("AboutBox", QStringLiteral("About"), QColor(0, 128, 255), {364, 213},
                       false, true, &AboutBoxCloseButton);
  AttentionBox = MakePanel("AttentionBox", QStringLiteral("Attention!"), red, {169, 41}, true,
                           false, nullptr);

  // Controls of the tool panels that the start-up and the layout rules set; the tools
  // place them and show them when they fill their panels.
  ComboBox1 = new QComboBox(AdvancedBox->content());
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->hide();
  CheckBox2 = new QCheckBox(AdvancedBox->content());
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->hide();

  ComboBox2 = new QComboBox(MultiBox->content());
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  for (std::string_view chip : kPrgChipNames) ComboBox2->addItem(Q(chip));
  ComboBox2->hide();
  ComboBox3 = new QComboBox(MultiBox->content());
  ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
  for (std::string_view chip : kChrChipNames) ComboBox3->addItem(Q(chip));
  ComboBox3->hide();
  MultiImage = new QLabel(MultiBox->content());
  MultiImage->setObjectName(QStringLiteral("MultiImage"));
  MultiImage->setToolTip(QStringLiteral("Random Generator"));
  MultiImage->resize(layout::kMultiImageWidth, layout::kMultiImageHeight);
  MultiImage->hide();

  SaveListButton = new QPushButton(QStringLiteral("Save founded game list"), AnalizeBox->content());
  SaveListButton->setObjectName(QStringLiteral("SaveListButton"));
  SaveListButton->setEnabled(false);
  SaveListButton->hide();

  MapPanel = new QWidget(MapBox->content());
  MapPanel->setObjectName(QStringLiteral("MapPanel"));
  MapPanel->setGeometry(8, 32, 321, 265);
  QPalette map_palette = MapPanel->palette();
  map_palette.setColor(QPalette::Window, kPanelBackground);
  MapPanel->setPalette(map_palette);
  MapPanel->setAutoFillBackground(true);
  MapScrollBar = new QScrollBar(Qt::Vertical, MapBox->content());
  MapScrollBar->setObjectName(QStringLiteral("MapScrollBar"));
  MapScrollBar->setGeometry(333, 29, 14, 273);
  MapScrollBar->setMinimum(0);
  MapScrollBar->setMaximum(0);
  MapScrollBar->setSingleStep(1);
  MapScrollBar->setPageStep(1);
  MapScrollBar->setEnabled(false);
  GroupBox0001 = new PanelBox(QStringLiteral("PRG $00"), QColor(0, 255, 0), QColor(66, 66, 66),
                              false, MapPanel);
  GroupBox0001->setObjectName(QStringLiteral("GroupBox0001"));
  GroupBox0001->setGeometry(1, 1, 313, 89);

  BuildAboutBox();
  BuildAttentionBox();

  BuildAdvancedBox();
  BuildSplitBox();
  BuildMultiBox();
  BuildAnalizeBox();
  BuildMapBox();
  BuildSortBox();
  for (QWidget* close : {static_cast<QWidget*>(AdvancedBoxCloseButton),
                         static_cast<QWidget*>(SplitBoxCloseButton),
                         static_cast<QWidget*>(MultiBoxCloseButton),
                         static_cast<QWidget*>(AnalizeBoxCloseButton),
                         static_cast<QWidget*>(MapBoxCloseButton),
                         static_cast<QWidget*>(SortBoxCloseButton),
                         static_cast<QWidget*>(AboutBoxCloseButton)})
    close->raise();
  AttentionBox->raise();
}

void TForm1::BuildAboutBox() {
  // The About panel is black, unlike the others.
  auto* box = AboutBox;
  box->set_background(Qt::black);
  Image7 = new QLabel(box->content());
  Image7->setObjectName(QStringLiteral("Image7"));
  Image7->setGeometry(2, 15, 360, 196);

  VerLabel = new QLabel(box->content());
  VerLabel->setObjectName(QStringLiteral("VerLabel"));
  VerLabel->setGeometry(0, 138, 364, 16);
  VerLabel->setAlignment(Qt::AlignCenter);
  QFont ver_font = VerLabel->font();
  ver_font.setBold(true);
  ver_font.setPixelSize(12);
  VerLabel->setFont(ver_font);
  SetTextColour(VerLabel, QColor(230, 230, 230));

  FontCreditLabel = new QLabel(
      QStringLiteral("Information font: Px IBM VGA8 by VileR (int10h.org),\n"
                     "licensed under CC BY-SA 4.0"),
      box->content());
  FontCreditLabel->setObjectName(QStringLiteral("FontCreditLabel"));
  FontCreditLabel->setGeometry(8, 158, 348, 26);
  FontCreditLabel->setAlignment(Qt::AlignCenter);
  QFont credit_font = FontCreditLabel->font();
  credit_font.setPixelSize(9);
  FontCreditLabel->setFont(credit_font);
  SetTextColour(FontCreditLabel, QColor(150, 150, 150));

  Label1 = new ClickLabel(Q(kHomepageHost), box->content());
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(9, 190, 345, 17);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setToolTip(QStringLiteral("My homepage"));
  Label1->setCursor(Qt::PointingHandCursor);
  QFont link_font = Label1->font();
  link_font.setBold(true);
  link_font.setUnderline(true);
  link_font.setPixelSize(11);
  Label1->setFont(link_font);
  SetTextColour(Label1, QColor(85, 170, 255));
  Label1->on_click = [this] { Guarded([&] { Label1Click(); }); };
}

void TForm1::BuildAttentionBox() {
  auto* content = AttentionBox->content();
  atIcon = new QLabel(content);
  atIcon->setObjectName(QStringLiteral("atIcon"));
  atIcon->setPixmap(Picture(QStringLiteral("ATTENTION")));
  atIcon->setGeometry(6, 18, 16, 16);
  atLabel = new QLabel(QStringLiteral("ARE YOU SURE ?"), content);
  atLabel->setObjectName(QStringLiteral("atLabel"));
  atLabel->setGeometry(26, 19, 82, 14);
  QFont font = atLabel->font();
  font.setBold(true);
  font.setPixelSize(10);
  atLabel->setFont(font);
  SetTextColour(atLabel, QColor(235, 235, 235));
  const QString style = QStringLiteral(
      "QPushButton { color: rgb(230,230,230); background: rgb(50,50,50); border: 1px solid "
      "rgb(120,120,120); font: bold 10px; }"
      "QPushButton:hover { background: rgb(75,75,75); }"
      "QPushButton:focus { border-color: rgb(85,170,255); }");
  atOkBtn = new QPushButton(QStringLiteral("Yes"), content);
  atOkBtn->setObjectName(QStringLiteral("atOkBtn"));
  atOkBtn->setGeometry(108, 16, 27, 20);
  atNoBtn = new QPushButton(QStringLiteral("No"), content);
  atNoBtn->setObjectName(QStringLiteral("atNoBtn"));
  atNoBtn->setGeometry(138, 16, 27, 20);
  for (QPushButton* b : {atOkBtn, atNoBtn}) b->setStyleSheet(style);
  connect(atOkBtn, &QPushButton::clicked, this, Handler(&TForm1::atOkBtnClick));
  connect(atNoBtn, &QPushButton::clicked, this, Handler(&TForm1::atNoBtnClick));
}

std::vector<PanelBox*> TForm1::Panels() const {
  return {MapBox, AboutBox, SortBox, AttentionBox, SplitBox, AdvancedBox, MultiBox, AnalizeBox};
}

// ---- The protocol --------------------------------------------------------------------

void TForm1::DisableMainControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{
           ListPanel, MapScrollBar, BackButton, RootButton, SplitButton, SpliceButton,
           DelButton, SortButton, MapButton, AnalizeButton, MultiButton, AboutButton, DiskBox,
           SaveListButton, AdvancedButton})
    w->setEnabled(false);
}

void TForm1::OpenPanel(PanelBox* panel) {
  panel->show();
  panel->raise();
  DisableMainControls();
  panel->setFocus();
}

void TForm1::AboutButtonClick() { OpenPanel(AboutBox); }

void TForm1::AboutBoxCloseButtonClick(QObject* sender) {
  if (const auto* button = qobject_cast<QAbstractButton*>(sender)) {
    const QString name = button->objectName();
    if (name == QLatin1String("MapBoxCloseButton"))
      ClearMapPages();
    else if (name == QLatin1String("SortBoxCloseButton"))
      ResetSortSteps();
    else if (name == QLatin1String("AboutBoxCloseButton"))
      listing.keep_list = true;
  }
  list_thread->Execute();
}

void TForm1::GroupBoxMouseDown(PanelBox*, QPoint pos) {
  panel_drag_ = true;
  panel_press_ = pos;
}

void TForm1::GroupBoxMouseMove(PanelBox* panel, QPoint pos) {
  if (!panel_drag_) return;
  const layout::Point to = layout::PanelDragStep(
      {panel->x(), panel->y(), panel->width(), panel->height()}, {pos.x(), pos.y()},
      {panel_press_.x(), panel_press_.y()}, ListArea());
  panel->move(to.x, to.y);
}

void TForm1::GroupBoxMouseUp(PanelBox*) { panel_drag_ = false; }

void TForm1::GroupBoxDblClick(PanelBox* panel, QPoint pos) {
  const layout::CollapseState next = layout::ToggleCollapse(
      {panel->width(), panel->height(), saved_height_}, {pos.x(), pos.y()});
  saved_height_ = next.saved_height;
  panel->resize(next.width, next.height);
}
