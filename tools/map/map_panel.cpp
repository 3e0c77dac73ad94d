/*
 * Shows a ROM as a scrolling column of bank pages and lets the user export, import or save them as
 * one picture. MapButtonClick plans the pages from the header, then ReadBankMap hands over one
 * bank at a time; the first fills the form's own page, the template, and each later one a copy
 * made by AddPage. The lists in map_pages and pages_ are all indexed by slot and must stay in
 * step. The scroll bar's value is the one scroll position: wheel and drag change it, and its
 * signal moves the boxes. ClearMapPages returns everything to the template.
 */
#include "tools/map/map_panel.h"

#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QWheelEvent>
#include <algorithm>

#include "core/file_io.h"
#include "shell/control_text.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/map/bank_io.h"
#include "tools/map/map_layout.h"
#include "tools/map/map_picture.h"
#include "ui_map_panel.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

// Pixels per wheel event: six of them move the map by one page step of 96.
constexpr int kWheelStep = 16;

// The settings of `control` that a fresh control of its class, in the same place of the
// tree, does not have already: applying only these makes the same copy, and keeps the
// hundreds of copies of a large map cheap.
QString SettingsToCopy(const QWidget& control, const QWidget& fresh) {
  const QStringList lines = ControlToText(control).split(QLatin1Char('\n'));
  const QStringList fresh_lines = ControlToText(fresh).split(QLatin1Char('\n'));
  // Lines are matched by their text, wherever they stand. The first and the last line are copied
  // whether or not they match, so the result keeps its frame even when no setting differs.
  const QSet<QString> same(fresh_lines.begin(), fresh_lines.end());
  QStringList copy{lines.front()};
  for (qsizetype i = 1; i + 1 < lines.size(); ++i)
    if (!same.contains(lines[i])) copy << lines[i];
  copy << lines.back();
  return copy.join(QLatin1Char('\n'));
}

// Slots count from 0 and names from 1, with the digits simply appended: "GroupBox000" gives
// GroupBox0002 for slot 1 and GroupBox00010 for slot 9.
QString SlotName(const char* prefix, int slot) {
  return QLatin1String(prefix) + QString::number(slot + 1);
}

// The scroll rule counts whole banks of KB; a part bank is a page all the same.
layout::ScrollRange ScrollRangeOf(const BankMapPlan& plan, int client_height) {
  // MapScrollRange divides the KB by 16 and 8 again. With 8 PRG and 16 CHR banks that is 24 pages
  // of 96 pixels, 2304 in all, so a client height of 500 gives a maximum of 1804.
  return layout::MapScrollRange(std::int64_t{plan.prg_banks} * kPrgBankKb,
                                std::int64_t{plan.chr_banks} * kChrBankKb, client_height);
}

}  // namespace

// ---- The page widgets ------------------------------------------------------------------

BankPageBox::BankPageBox(QWidget* parent) : DragArea<QWidget>(parent) {
  set_press_buttons(Qt::LeftButton);
}

void BankPageBox::set_caption(const QString& caption) {
  caption_ = caption;
  update();
}

void BankPageBox::set_caption_colour(const QColor& colour) {
  caption_colour_ = colour;
  update();
}

void BankPageBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintPageFrame(painter, rect(), caption_, caption_colour_, font());
}

BankPagePicture::BankPagePicture(QWidget* parent) : QWidget(parent) {
  // Qt does not erase the background of such a widget first, so the picture has to cover all of
  // it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void BankPagePicture::set_picture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void BankPagePicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void BankPagePicture::mousePressEvent(QMouseEvent* event) {
  // An ignored press would go on to the parent page box and start a drag there.
  event->accept();
}

// ---- The panel -------------------------------------------------------------------------

BankMapPanel::BankMapPanel(PanelHost& host)
    : Panel(host, {"MapBox", QStringLiteral("ROM Binary Map"), QColor(255, 0, 255), {350, 305}}),
      MapBox(box()),
      MapBoxCloseButton(close_button()),
      ui_(std::make_unique<Ui::BankMapPanel>()) {
  // Has to come first: the pointers in ui_ used below are set here.
  ui_->setupUi(content());
  // What the form leaves to the code: faces, colours, the page buttons' pictures.
  ui_->MapBoxInfoLabel->setFont(MapInfoFont());
  SetTextColour(ui_->MapBoxInfoLabel, kMapInfoGrey);
  ui_->MapBoxSaveButton->setStyleSheet(kButtonStyle);
  FillBackground(ui_->MapPanel, kPanelBackground);
  BankPageBox* page = ui_->GroupBox0001;
  page->set_caption_colour(CaptionColour(BankKind::Prg));
  page->setFont(MapCaptionFont());
  ui_->SaveButton0001->setIcon(QIcon(QPixmap::fromImage(PageButtonPicture(false))));
  ui_->OpenButton0001->setIcon(QIcon(QPixmap::fromImage(PageButtonPicture(true))));

  QObject::connect(ui_->MapBoxSaveButton, &QPushButton::clicked, this,
                   Handler(&BankMapPanel::MapBoxSaveButtonClick));
  QObject::connect(ui_->MapScrollBar, &QScrollBar::valueChanged, this,
                   [this](int value) { MapScrollBarScroll(value); });
  // The drag handlers add GroupBox0001's own y to the pointer position, so they are set on that
  // page.
  page->on_press = [this](QPoint pos) { GroupBox0001MouseDown(pos); };
  page->on_move = [this](QPoint pos) { GroupBox0001MouseMove(pos); };
  page->on_release = [this] { GroupBox0001MouseUp(); };
  FlatButton* save = ui_->SaveButton0001;
  FlatButton* open = ui_->OpenButton0001;
  // The button is captured because its slot is found from the pointer. The constructor's parameter
  // hides the method host(), hence this->host().
  QObject::connect(save, &QToolButton::clicked, this, [this, save] {
    this->host().Guarded([this, save] { SaveButton0001Click(save); });
  });
  QObject::connect(open, &QToolButton::clicked, this, [this, open] {
    this->host().Guarded([this, open] { OpenButton0001Click(open); });
  });
  // The lists start with the template alone while pages_ is still empty, so SlotOf answers -1 and
  // the page buttons do nothing until a map has been read.
  map_pages.boxes = {page};
  map_pages.home_tops = {PageHomeTop(0)};
  map_pages.images = {ui_->Image0001};
  map_pages.export_buttons = {save};
  map_pages.import_buttons = {open};
  map_pages.last = 0;

  host.OnCommand(WindowCommand::BinaryMap, [this] { MapButtonClick(); });
}

BankMapPanel::~BankMapPanel() = default;

void BankMapPanel::MapButtonClick() {
  Open();
  // A map left from a close by another way than the panel's own button goes first.
  ClearMapPages();
  const tf_list* entry = host().SelectedEntry();
  if (!entry) return;
  rom_ = host().CurrentListing().FullPath(*entry);
  // A negative size would become a huge number when cast to unsigned, so it counts as 0.
  rom_size_ = entry->size > 0 ? static_cast<std::uint64_t>(entry->size) : 0;
  // Read again: the map shows the file as it is now.
  ReadNesHeader(rom_, header_);
  const BankMapPlan plan = PlanBankMap(header_);
  const QString counts = Q(plan.CountsText());
  // Shown before the banks are read. If reading throws, this text stays, without totals, above the
  // pages that were already drawn.
  SetInfoText(counts);

  map_pages.boxes = {ui_->GroupBox0001};
  map_pages.home_tops = {ui_->GroupBox0001->y()};
  map_pages.images = {ui_->Image0001};
  map_pages.export_buttons = {ui_->SaveButton0001};
  map_pages.import_buttons = {ui_->OpenButton0001};
  // The sink increments this before use, so the first page gets slot 0. Until then
  // MapScrollBarScroll has no box to move, which makes resetting the scroll bar below harmless to
  // the layout.
  map_pages.last = -1;
  pages_.clear();
  ui_->MapScrollBar->setValue(0);
  const auto scroll = ScrollRangeOf(plan, ui_->MapPanel->contentsRect().height());
  SetScrollRange(scroll);
  if (scroll.enabled) ui_->MapScrollBar->setFocus();

  // Must run before the first AddPage, which builds its controls from the texts prepared here.
  PrepareCopies();
  const BankMapTotals totals =
      ReadBankMap(rom_, plan, [this](const BankPage& page, std::span<const std::uint8_t> data) {
        const int slot = ++map_pages.last;
        // Slot 0 is the template, which already exists; later slots need their controls before the
        // lists are indexed below.
        if (slot > 0) AddPage(slot);
        // Stored before drawing, because DrawBankPage looks the page up in pages_ by its slot.
        pages_.push_back(page);
        BankPageBox* box = map_pages.boxes[static_cast<std::size_t>(slot)];
        box->set_caption(Q(page.Caption()));
        box->set_caption_colour(CaptionColour(page.kind));
        // The scroll position is 0 here, so the template's y is its home. With y = 1, slot 3 lands
        // at 1 + 3 * 96 = 289.
        const int top = ui_->GroupBox0001->y() + kPageStep * slot;
        if (slot > 0) map_pages.home_tops.push_back(top);
        box->move(box->x(), top);
        DrawBankPage(slot, page.kind, page.bank, data);
        // A child widget added to a parent that is already visible stays hidden until it is shown.
        if (slot > 0) box->show();
      });
  SetInfoText(counts + Q(TotalsText(totals)));
}

// The line ends before "Save Map", which lies over the label's right part.
void BankMapPanel::SetInfoText(const QString& text) {
  ui_->MapBoxInfoLabel->setText(text);
  // Fitting starts from the full-sized font each time, so a short text after a long one is not
  // left small.
  ui_->MapBoxInfoLabel->setFont(
      FontToFit(MapInfoFont(), text, ui_->MapBoxSaveButton->x() - ui_->MapBoxInfoLabel->x()));
}

// A disabled bar gets an empty range, so it keeps no thumb of an earlier map.
void BankMapPanel::SetScrollRange(const layout::ScrollRange& scroll) {
  ui_->MapScrollBar->setEnabled(scroll.enabled);
  // If the value lies above the new maximum, Qt lowers it and emits valueChanged, and
  // MapScrollBarScroll then moves the pages to match.
  ui_->MapScrollBar->setMaximum(scroll.enabled ? scroll.maximum : 0);
}

void BankMapPanel::PrepareCopies() {
  // Fresh controls where the copies go, to see which settings the template adds.
  BankPageBox fresh_box(ui_->MapPanel);
  fresh_box.hide();
  box_text_ = SettingsToCopy(*ui_->GroupBox0001, fresh_box);
  // The fresh box takes the template's settings before it gets children, so that what they inherit
  // from it, such as the font, does not show up as a difference.
  TextToControl(fresh_box, box_text_);
  // Declared after fresh_box and so destroyed before it; otherwise the parent would try to delete
  // a child that lives on the stack.
  const BankPagePicture fresh_image(&fresh_box);
  image_text_ = SettingsToCopy(*ui_->Image0001, fresh_image);
  const FlatButton fresh_button(QString(), QString(), QIcon(), &fresh_box);
  export_text_ = SettingsToCopy(*ui_->SaveButton0001, fresh_button);
  import_text_ = SettingsToCopy(*ui_->OpenButton0001, fresh_button);
}

// Makes the controls for one more page, hidden and without a position; the caller adds the
// home_tops entry, moves the box and shows it. MapPanel owns the box, and the box owns its picture
// and buttons.
void BankMapPanel::AddPage(int slot) {
  auto* box = new BankPageBox(ui_->MapPanel);
  TextToControl(*box, box_text_);
  // Named after the text is applied, so that the copy ends up with a name of its own.
  box->setObjectName(SlotName("GroupBox000", slot));
  auto* image = new BankPagePicture(box);
  TextToControl(*image, image_text_);
  image->setObjectName(SlotName("Image000", slot));
  auto* save = new FlatButton(QString(), QString(), QIcon(), box);
  TextToControl(*save, export_text_);
  save->setObjectName(SlotName("SaveButton000", slot));
  auto* open = new FlatButton(QString(), QString(), QIcon(), box);
  TextToControl(*open, import_text_);
  open->setObjectName(SlotName("OpenButton000", slot));
  QObject::connect(save, &QToolButton::clicked, this,
                   [this, save] { host().Guarded([this, save] { SaveButton0001Click(save); }); });
  QObject::connect(open, &QToolButton::clicked, this,
                   [this, open] { host().Guarded([this, open] { OpenButton0001Click(open); }); });
  map_pages.boxes.push_back(box);
  map_pages.images.push_back(image);
  map_pages.export_buttons.push_back(save);
  map_pages.import_buttons.push_back(open);
}

void BankMapPanel::DrawBankPage(int slot, BankKind kind, int bank,
                                std::span<const std::uint8_t> data) {
  // Serves both the first drawing and the redraw after an import. at() throws for a slot without a
  // page, and the entry is updated before it goes to PaintBankPicture.
  BankPage& page = pages_.at(static_cast<std::size_t>(slot));
  page.kind = kind;
  page.bank = bank;
  page.free = FreeCount(data);
  map_pages.images.at(static_cast<std::size_t>(slot))->set_picture(PaintBankPicture(page, data));
}

void BankMapPanel::MapScrollBarScroll(int scroll_pos) {
  for (int k = 0; k <= map_pages.last && k < static_cast<int>(map_pages.boxes.size()); ++k) {
    QWidget* box = map_pages.boxes[static_cast<std::size_t>(k)];
    // Counted from the home position and not from the current one, so moves do not add up errors:
    // slot 2 has its home at 193 and stands at 143 for scroll position 50.
    box->move(box->x(), map_pages.home_tops[static_cast<std::size_t>(k)] - scroll_pos);
  }
}

// Returns false, leaving the event unused, when the map is hidden or all pages fit. Otherwise the
// event counts as handled even without vertical movement.
bool BankMapPanel::MouseWheel(QWheelEvent& event) {
  if (!MapBox->isVisible()) return false;
  const int total = static_cast<int>(pages_.size()) * kPageStep;
  if (total <= ui_->MapPanel->contentsRect().height()) return false;
  if (event.angleDelta().y() > 0)
    FormMouseWheelUp();
  else if (event.angleDelta().y() < 0)
    FormMouseWheelDown();
  return true;
}

void BankMapPanel::FormMouseWheelUp() {
  // setValue keeps to the range, so a step up from 10 ends at 0 and not at -6.
  if (ui_->MapScrollBar->value() > ui_->MapScrollBar->minimum())
    ui_->MapScrollBar->setValue(ui_->MapScrollBar->value() - kWheelStep);
}

void BankMapPanel::FormMouseWheelDown() {
  if (ui_->MapScrollBar->value() < ui_->MapScrollBar->maximum())
    ui_->MapScrollBar->setValue(ui_->MapScrollBar->value() + kWheelStep);
}

// The drag: the page follows the pointer, so the scroll position moves against it.
void BankMapPanel::GroupBox0001MouseDown(QPoint pos) {
  dragging_ = true;
  // Kept in MapPanel's coordinates: the page itself moves during the drag, so a position within
  // the page would shift under a pointer at rest.
  press_y_ = ui_->GroupBox0001->y() + pos.y();
  press_scroll_ = ui_->MapScrollBar->value();
}

void BankMapPanel::GroupBox0001MouseMove(QPoint pos) {
  if (!dragging_ || !ui_->MapScrollBar->isEnabled()) return;
  const int pointer_y = ui_->GroupBox0001->y() + pos.y();
  QScrollBar* bar = ui_->MapScrollBar;
  // Pressed at 200 with scroll position 100, a pointer now at 170 gives 100 - (170 - 200) = 130.
  bar->setValue(std::clamp(press_scroll_ - (pointer_y - press_y_), bar->minimum(), bar->maximum()));
}

void BankMapPanel::GroupBox0001MouseUp() {
  dragging_ = false;
}

int BankMapPanel::SlotOf(QObject* sender, const std::vector<FlatButton*>& buttons) const {
  const auto it = std::find(buttons.begin(), buttons.end(), sender);
  const auto slot = static_cast<int>(it - buttons.begin());
  // A button without an entry in pages_ also yields -1, so callers may index pages_ with any other
  // result.
  return it == buttons.end() || slot >= static_cast<int>(pages_.size()) ? -1 : slot;
}

void BankMapPanel::SaveButton0001Click(QObject* sender) {
  const int slot = SlotOf(sender, map_pages.export_buttons);
  if (slot < 0) return;
  const BankPage& page = pages_[static_cast<std::size_t>(slot)];
  QFileDialog dialog(box()->window(),
                     page.kind == BankKind::Prg ? QStringLiteral("Export ROM PRG page")
                                                : QStringLiteral("Export CHR PRG page"),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, "Binary files|*.bin|All files|*.*", QStringLiteral("bin"),
                  Q(SuggestedBankName(rom_.stem().string(), page.kind, page.bank)));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // The bytes come from the ROM file as it is now, not from the picture on the screen.
  ExportBank(rom_, page.kind, page.bank, PathOf(chosen));
}

void BankMapPanel::OpenButton0001Click(QObject* sender) {
  const int slot = SlotOf(sender, map_pages.import_buttons);
  if (slot < 0) return;
  const BankPage page = pages_[static_cast<std::size_t>(slot)];
  QFileDialog dialog(box()->window(),
                     page.kind == BankKind::Prg ? QStringLiteral("Import ROM PRG page")
                                                : QStringLiteral("Import CHR PRG page"),
                     Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, "iNES files|*.nes|Binary files|*.bin|All files|*.*", 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  const ImportResult result = ImportBank(rom_, page.kind, page.bank, PathOf(chosen));
  // A wrong size comes back as a refusal and not as an exception; the ROM and the page drawn are
  // then unchanged.
  if (!result.done) {
    host().ShowMessage(Q(result.refusal));
    return;
  }
  DrawBankPage(slot, page.kind, page.bank, result.data);
}

void BankMapPanel::MapBoxSaveButtonClick() {
  QFileDialog dialog(box()->window(), QStringLiteral("Save ROM Binary Map"),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, "Bitmap image|*.bmp|All files|*.*", QStringLiteral("bmp"));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // Drawn from the pages as they are, at scroll position 0; the map on the screen does
  // not move.
  MapPicture picture(static_cast<int>(pages_.size()), ui_->MapPanel->contentsRect().width());
  // Uses the images already painted, so the ROM is not read again.
  for (std::size_t k = 0; k < pages_.size(); ++k)
    picture.AddPage(static_cast<int>(k), map_pages.boxes[k]->caption(), pages_[k].kind,
                    map_pages.images[k]->picture(), ui_->GroupBox0001->font());
  picture.SetBanner(MapBannerLines(rom_, rom_size_, ui_->MapBoxInfoLabel->text().toStdString()));
  picture.Save(PathOf(chosen), rom_);
}

void BankMapPanel::ClearMapPages() {
  // Starts at 1 because the form owns the template. Deleting a box also deletes its picture and
  // buttons, so the other lists are only cut short and must not be deleted from.
  for (std::size_t k = 1; k < map_pages.boxes.size(); ++k) delete map_pages.boxes[k];
  map_pages.boxes.resize(1);
  map_pages.home_tops.assign(1, PageHomeTop(0));
  map_pages.images.resize(1);
  map_pages.export_buttons.resize(1);
  map_pages.import_buttons.resize(1);
  // Keeps -1 when no page has been drawn yet.
  map_pages.last = std::min(map_pages.last, 0);
  if (pages_.size() > 1) pages_.resize(1);
  // Scrolling may have moved the template, and MapButtonClick takes its y as the home of slot 0.
  ui_->GroupBox0001->move(kPageBoxLeft, PageHomeTop(0));
  dragging_ = false;
}

void BankMapPanel::MainControlsDisabled() {
  // This stops dragging too, as GroupBox0001MouseMove checks whether the bar is enabled.
  ui_->MapScrollBar->setEnabled(false);
}

void BankMapPanel::WindowResized(const layout::ListArea& list) {
  // A list height of 600 gives 590 for the box, 554 for the panel and 558 for the scroll bar.
  const auto heights = layout::MapBoxHeights(list.height);
  MapBox->resize(MapBox->width(), heights.map_box);
  ui_->MapPanel->resize(ui_->MapPanel->width(), heights.map_panel);
  ui_->MapScrollBar->resize(ui_->MapScrollBar->width(), heights.map_scroll_bar);
  // Open, the pages shown; closed, the selected ROM's.
  const NES_class& rom = MapBox->isHidden() ? host().CurrentListing().cur_nes : header_;
  // Needs the panel's new height, so it follows the resizing above.
  const auto scroll = ScrollRangeOf(PlanBankMap(rom), ui_->MapPanel->contentsRect().height());
  // Every page fitting now, the range goes and with it the scroll position: a disabled
  // bar could not bring a page back.
  SetScrollRange(scroll);
  Panel::WindowResized(list);
}

void BankMapPanel::InfoFontLoaded(const QFont& font) {
  // The saved map draws its captions in this font as well.
  ui_->GroupBox0001->setFont(font);
}

bool BankMapPanel::EscapePressed() {
  // Names the panel's own close button, the sender for which Closing clears the pages.
  host().ClosePanels(MapBoxCloseButton);
  return true;
}

void BankMapPanel::Closing(QObject* sender) {
  if (sender == MapBoxCloseButton) ClearMapPages();
}

}  // namespace kestrel
