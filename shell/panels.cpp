// The floating panels: making them, opening and closing them, dragging and collapsing,
// and the openers that run the tool panels' commands.

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "browser/list_view_widgets.h"
#include "core/product.h"
#include "resources/pictures.h"
#include "shell/main_window.h"
#include "shell/panel.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "ui_about_box.h"
#include "ui_attention_box.h"
#include "ui_main_window.h"

using namespace kestrel;

// Creates the box and routes its mouse callbacks to the GroupBox handlers shared by all panels,
// each call going through Guarded. `close` is written only when close_button is true, so a panel
// without the button may pass nullptr, as the attention box does. Such a panel gets no
// double-click handler either, so it cannot be collapsed.
PanelBox* TForm1::MakePanel(const PanelLook& look, bool close_button, FlatButton** close) {
  const PanelParts parts = MakePanelParts(look, ui_->client, close_button);
  PanelBox* panel = parts.box;
  panel->on_press = [this, panel](QPoint p) { Guarded([&] { GroupBoxMouseDown(panel, p); }); };
  panel->on_move = [this, panel](QPoint p) { Guarded([&] { GroupBoxMouseMove(panel, p); }); };
  panel->on_release = [this, panel] { Guarded([&] { GroupBoxMouseUp(panel); }); };
  // A panel that grows (more steps, expanded) moves up where its bottom would leave the
  // list. The size a hidden panel was given arrives when it shows, with no size before it.
  panel->on_resized = [this, panel](QSize old_size) {
    // Only growth moves the panel. A shrink, such as a collapse, leaves the top where it is, while
    // expanding again passes through here and may lift the panel.
    if (old_size.isValid() && panel->height() > old_size.height())
      panel->move(panel->x(), layout::GrownPanelTop(panel->y(), panel->height(), ListArea()));
  };
  if (close_button) {
    panel->on_double_click = [this, panel](QPoint p) {
      Guarded([&] { GroupBoxDblClick(panel, p); });
    };
    FlatButton* button = parts.close;
    connect(button, &QToolButton::clicked, this,
            [this, button] { Guarded([&] { AboutBoxCloseButtonClick(button); }); });
    *close = button;
  }
  return panel;
}

PanelParts TForm1::MakePanelBox(const PanelLook& look) {
  PanelParts parts;
  parts.box = MakePanel(look, true, &parts.close);
  return parts;
}

// Must run once ui_->client exists. The tool panels are made first, and an empty make_panels
// simply leaves them out. The raising comes last because raise() only reorders siblings that
// already exist.
void TForm1::BuildPanels(const ToolPanelMaker& make_panels) {
  if (make_panels)
    for (auto& panel : make_panels(*this)) AddPanel(std::move(panel));
  AboutBox = MakePanel({"AboutBox", QStringLiteral("About"), QColor(0, 128, 255), {364, 213}},
                       true, &AboutBoxCloseButton);
  AttentionBox = MakePanel(
      {"AttentionBox", QStringLiteral("Attention!"), QColor(255, 0, 0), {169, 41}, true}, false,
      nullptr);
  BuildAboutBox();
  BuildAttentionBox();
  // Filling a panel adds widgets after its close button was made, and later siblings lie on top in
  // Qt, so the buttons are lifted once everything is in place.
  for (Panel* panel : panel_list_) panel->close_button()->raise();
  AboutBoxCloseButton->raise();
  AttentionBox->raise();
}

// Needs AboutBox already made, because setupUi puts the form's widgets into its content(). Each
// font below is a copy of the label's own, so a change shows only after setFont hands it back.
void TForm1::BuildAboutBox() {
  // The About panel is black, unlike the others.
  auto* box = AboutBox;
  box->set_background(Qt::black);
  about_ = std::make_unique<kestrel::Ui::AboutBox>();
  about_->setupUi(box->content());
  // What the form leaves to the code: the address, the faces and the colours.
  QLabel* ver = about_->VerLabel;
  QFont ver_font = ver->font();
  ver_font.setBold(true);
  ver_font.setPixelSize(12);
  ver->setFont(ver_font);
  SetTextColour(ver, QColor(230, 230, 230));

  QLabel* credit = about_->FontCreditLabel;
  QFont credit_font = credit->font();
  credit_font.setPixelSize(9);
  credit->setFont(credit_font);
  SetTextColour(credit, QColor(150, 150, 150));

  ClickLabel* link = about_->Label1;
  link->setText(Q(kHomepageHost));
  QFont link_font = link->font();
  link_font.setBold(true);
  link_font.setUnderline(true);
  link_font.setPixelSize(11);
  link->setFont(link_font);
  SetTextColour(link, QColor(85, 170, 255));
  link->on_click = [this] { Guarded([&] { Label1Click(); }); };
}

void TForm1::BuildAttentionBox() {
  attention_ = std::make_unique<kestrel::Ui::AttentionBox>();
  kestrel::Ui::AttentionBox& f = *attention_;
  f.setupUi(AttentionBox->content());
  // What the form leaves to the code: the icon, the faces, the colours, the handlers.
  f.atIcon->setPixmap(Picture(QStringLiteral("ATTENTION")));
  // The face shrinks until the whole question fits its room.
  QFont font = f.atLabel->font();
  font.setBold(true);
  font.setPixelSize(10);
  // Tries 10, 9 and 8 pixels and settles on 7 whether or not the text fits there. A text too wide
  // at 10 but not at 9 stops at 9. Bold is set beforehand because it widens the text being
  // measured. Text and width come from the form, so setupUi has to run first, and a text set later
  // is not refitted.
  while (font.pixelSize() > 7 &&
         QFontMetrics(font).horizontalAdvance(f.atLabel->text()) > f.atLabel->width())
    font.setPixelSize(font.pixelSize() - 1);
  f.atLabel->setFont(font);
  SetTextColour(f.atLabel, QColor(235, 235, 235));
  for (QPushButton* b : {f.atOkBtn, f.atNoBtn}) b->setStyleSheet(kButtonStyle);
  connect(f.atOkBtn, &QPushButton::clicked, this, Handler(&TForm1::atOkBtnClick));
  connect(f.atNoBtn, &QPushButton::clicked, this, Handler(&TForm1::atNoBtnClick));
}

// Takes ownership; `panel` must not be null, since the result dereferences it. The raw pointer is
// stored before the move, which leaves `panel` empty. The returned reference stays good when
// panels_ grows, because only the unique_ptrs move and not the panels.
Panel& TForm1::AddPanel(std::unique_ptr<Panel> panel) {
  panel_list_.push_back(panel.get());
  panels_.push_back(std::move(panel));
  return *panel_list_.back();
}

// Tool panels in the order they were added, then About, then the attention box. The last two are
// set by BuildPanels, so call this after it.
std::vector<PanelBox*> TForm1::Panels() const {
  std::vector<PanelBox*> boxes;
  for (Panel* panel : panel_list_) boxes.push_back(panel->box());
  boxes.push_back(AboutBox);
  boxes.push_back(AttentionBox);
  return boxes;
}

// ---- The protocol --------------------------------------------------------------------

void TForm1::DisableMainControls() {
  const ::Ui::TForm1& f = *ui_;
  for (QWidget* w : std::initializer_list<QWidget*>{
           f.ListPanel, f.BackButton, f.RootButton, f.SplitButton, f.SpliceButton, f.DelButton,
           f.SortButton, f.MapButton, f.AnalizeButton, f.MultiButton, f.VerifyButton, f.AboutButton, f.DiskBox,
           f.AdvancedButton})
    w->setEnabled(false);
  for (Panel* panel : panel_list_) panel->MainControlsDisabled();
}

// The focus is set last: Qt moves it away from a widget that gets disabled, and the list may well
// hold it until DisableMainControls runs.
void TForm1::OpenPanel(PanelBox* panel) {
  panel->show();
  panel->raise();
  DisableMainControls();
  panel->setFocus();
}

void TForm1::AboutButtonClick() { OpenPanel(AboutBox); }

// Serves the close buttons of all the panels, told apart by `sender`. Every tool panel hears of
// each closing and must compare the sender with its own button. keep_list is set before Execute()
// so that it is in place when that call starts.
void TForm1::AboutBoxCloseButtonClick(QObject* sender) {
  for (Panel* panel : panel_list_) panel->Closing(sender);
  if (sender == AboutBoxCloseButton) listing.keep_list = true;
  list_thread->Execute();
}

// ---- The tool panels' openers ----------------------------------------------------------

void TForm1::OnCommand(WindowCommand command, std::function<void()> run) {
  commands_[static_cast<std::size_t>(command)] = std::move(run);
}

// A command with no function registered does nothing, so the openers below need no check of their
// own.
void TForm1::RunCommand(WindowCommand command) {
  if (const auto& run = commands_[static_cast<std::size_t>(command)]) run();
}

void TForm1::SplitButtonClick() { RunCommand(WindowCommand::Split); }

// The button's own state is the gate, so a call that arrives by another way while a panel has the
// main controls disabled is dropped.
void TForm1::SpliceButtonClick() {
  if (ui_->SpliceButton->isEnabled()) RunCommand(WindowCommand::Splice);
}

void TForm1::AdvancedButtonClick() { RunCommand(WindowCommand::HeaderEditor); }
void TForm1::HeaderEdit1Click() { RunCommand(WindowCommand::HeaderEditor); }
void TForm1::ClearINESButtonClick() { RunCommand(WindowCommand::ClearInes); }
void TForm1::MultiButtonClick() { RunCommand(WindowCommand::MultiRom); }
void TForm1::AnalizeButtonClick() { RunCommand(WindowCommand::AnalizeMultiRom); }
void TForm1::MapButtonClick() { RunCommand(WindowCommand::BinaryMap); }
void TForm1::Binarymap1Click() { RunCommand(WindowCommand::BinaryMap); }
void TForm1::SortButtonClick() { RunCommand(WindowCommand::Sort); }
void TForm1::Exportlist1Click() { RunCommand(WindowCommand::ExportList); }
void TForm1::VerifyButtonClick() { RunCommand(WindowCommand::Verify); }
void TForm1::Verifyfolder1Click() {
  // The key reaches the list only while it is enabled; the menu only opens then.
  if (ui_->ListPanel->isEnabled()) RunCommand(WindowCommand::Verify);
}

// One drag state serves all panels, as one pointer drags one panel at a time. `pos` is in the
// panel's coordinates.
void TForm1::GroupBoxMouseDown(PanelBox*, QPoint pos) {
  panel_drag_ = true;
  panel_press_ = pos;
}

// panel_press_ stays as it was during the drag. Pressed at x = 10 with the pointer now at 15, the
// panel goes 5 to the right, and the pointer then reads 10 again in the panel's coordinates.
// Storing the new position as well would make the panel lag behind.
void TForm1::GroupBoxMouseMove(PanelBox* panel, QPoint pos) {
  if (!panel_drag_) return;
  const layout::Point to = layout::PanelDragStep(
      {panel->x(), panel->y(), panel->width(), panel->height()}, {pos.x(), pos.y()},
      {panel_press_.x(), panel_press_.y()}, ListArea());
  panel->move(to.x, to.y);
}

void TForm1::GroupBoxMouseUp(PanelBox*) { panel_drag_ = false; }

// A double-click off the caption strip returns the same size, so the resize then changes nothing.
// When the panel expands, resize() leads to on_resized, which lifts it if its bottom would leave
// the list.
void TForm1::GroupBoxDblClick(PanelBox* panel, QPoint pos) {
  const layout::CollapseState next = layout::ToggleCollapse(
      {panel->width(), panel->height(), saved_height_}, {pos.x(), pos.y()});
  saved_height_ = next.saved_height;
  panel->resize(next.width, next.height);
}
