// The split panel and the splice: each handler reads its controls, calls the core
// (split.h, splice.h) and ends by running the listing.

#include "tools/header/split_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "core/chips.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/header/splice.h"
#include "tools/header/split.h"
#include "ui_split_panel.h"

namespace kestrel {

SplitPanel::SplitPanel(PanelHost& host)
    : Panel(host, {"SplitBox", QStringLiteral("Prepare iNES file"), QColor(0, 255, 0), {273, 93},
                   true}),
      SplitBox(box()),
      SplitBoxCloseButton(close_button()),
      ui_(std::make_unique<Ui::SplitPanel>()) {
  Build();
  host.OnCommand(WindowCommand::Split, [this] { SplitButtonClick(); });
  host.OnCommand(WindowCommand::Splice, [this] { SpliceButtonClick(); });
}

SplitPanel::~SplitPanel() = default;

void SplitPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());
  ui_->setupUi(c);
  // What the form leaves to the code: the chips, the look, the handlers.
  for (std::string_view chip : kPrgChipNames) ui_->PRT->addItem(Q(chip));
  for (std::string_view chip : kChrChipNames) ui_->CRT->addItem(Q(chip));
  for (QLabel* label :
       {ui_->PrgTypeLabel, ui_->ChrTypeLabel, static_cast<QLabel*>(ui_->separatehLabel)})
    SetTextColour(label, kLabelText);
  for (QLabel* multiplier : {ui_->Label22, ui_->Label23}) {
    QFont bold = multiplier->font();
    bold.setBold(true);
    multiplier->setFont(bold);
    SetTextColour(multiplier, QColor(0, 255, 0));
  }
  ui_->CheckBox6->setStyleSheet(kCheckBoxStyle);
  ui_->SplitBoxButton->setStyleSheet(kButtonStyle);

  ui_->separatehLabel->on_click = Handler(&SplitPanel::separatehLabelClick);
  for (QComboBox* chips : {ui_->PRT, ui_->CRT})
    connect(chips, &QComboBox::activated, this, Handler(&SplitPanel::PRTChange));
  connect(ui_->SplitBoxButton, &QPushButton::clicked, this,
          Handler(&SplitPanel::SplitBoxButtonClick));
}

void SplitPanel::ShowSplitView(const SplitView& view) {
  Ui::SplitPanel& f = *ui_;
  const QSignalBlocker prt(f.PRT), crt(f.CRT);
  f.PRT->setCurrentIndex(view.prt);
  f.Label22->setText(Q(view.label22));
  if (view.crt >= 0) f.CRT->setCurrentIndex(view.crt);
  if (!view.crt_text.empty()) {
    // No row: the box shows the static RAM in its place.
    f.CRT->setPlaceholderText(Q(view.crt_text));
    f.CRT->setCurrentIndex(-1);
  }
  f.CRT->setEnabled(view.crt_enabled);
  f.Label23->setText(Q(view.label23));
}

// ---- Split ------------------------------------------------------------------------------

void SplitPanel::SplitButtonClick() {
  // A header without PRG data is refused here, and the panel stays closed.
  ShowSplitView(OpenSplit(host().CurrentListing().cur_nes));
  Open();
}

void SplitPanel::PRTChange() {
  ShowSplitView(RefreshSplit(host().CurrentListing().cur_nes, ui_->PRT->currentIndex(),
                             ui_->CRT->currentIndex()));
}

void SplitPanel::separatehLabelClick() { ui_->CheckBox6->toggle(); }

void SplitPanel::SplitBoxButtonClick() {
  const tf_list* entry = host().SelectedEntry();
  if (!entry || entry->IsFolder() || entry->kind != EntryKind::Nes) return;
  const tf_list rom = *entry;
  const Listing& listing = host().CurrentListing();
  SplitOptions options;
  options.header_image = ui_->CheckBox6->isChecked();
  const std::vector<WrittenImage> images =
      SplitRomImages(listing.FullPath(rom), listing.cur_nes, rom.name, ui_->PRT->currentIndex(),
                     ui_->CRT->currentIndex(), options, host().CurrentFolder());
  host().ShowCurrentFolder();
  host().RunListing(false);
  // The sums to compare with the programmer's of the loaded buffer.
  host().ShowMessage(Q(ImagesWrittenText(images)));
}

// ---- Splice -----------------------------------------------------------------------------

void SplitPanel::SpliceButtonClick() {
  // Only with the pieces the listing found for the selected header image.
  const Listing& listing = host().CurrentListing();
  if (listing.splice_hdr.empty() || listing.splice_prg.empty()) return;
  // Found again as kestrel-cli finds them: a set of pieces that is no longer whole is
  // refused naming the one missing.
  const auto pieces = FindSplicePieces(host().CurrentFolder() / listing.splice_hdr);
  if (!pieces) return;
  Splice(host().CurrentFolder(), *pieces);
  host().RunListing(false);
}

}  // namespace kestrel
