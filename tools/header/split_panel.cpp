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

namespace kestrel {
namespace {

// ---- The split panel ------------------------------------------------------------------

void ShowSplitView(SplitPanel& f, const SplitView& view) {
  // The blockers hold back both boxes' signals until this function returns, so rows set from code
  // are not announced as changes.
  const QSignalBlocker prt(f.PRT), crt(f.CRT);
  f.PRT->setCurrentIndex(view.prt);
  f.Label22->setText(Q(view.label22));
  // A row of -1 alone changes nothing here. On opening a game with CHR RAM, the box therefore
  // keeps its earlier row and is merely disabled below.
  if (view.crt >= 0) f.CRT->setCurrentIndex(view.crt);
  if (!view.crt_text.empty()) {
    // No row: the box shows the static RAM in its place.
    f.CRT->setPlaceholderText(Q(view.crt_text));
    // A combo box shows its placeholder only while no row is current, hence the -1.
    f.CRT->setCurrentIndex(-1);
  }
  f.CRT->setEnabled(view.crt_enabled);
  f.Label23->setText(Q(view.label23));
}

}  // namespace

SplitPanel::SplitPanel(PanelHost& host)
    : Panel(host, {"SplitBox", QStringLiteral("Prepare iNES file"), QColor(0, 255, 0), {273, 93},
                   true}),
      SplitBox(box()),
      SplitBoxCloseButton(close_button()) {
  // The controls must exist before the commands are registered, because the split handler writes
  // to them.
  Build();
  host.OnCommand(WindowCommand::Split, [this] { SplitButtonClick(); });
  host.OnCommand(WindowCommand::Splice, [this] { SpliceButtonClick(); });
}

void SplitPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());

  AddLabel(c, QStringLiteral("PRG ROM type"), {8, 22, 84, 20});
  PRT = new QComboBox(c);
  PRT->setObjectName(QStringLiteral("PRT"));
  PRT->setGeometry(93, 22, 132, 20);
  // Items go in by the order of the name table, so the box's index serves directly as the chip row
  // that RefreshSplit and SplitRom expect. Sorting or filtering the box would select the wrong
  // chips.
  for (std::string_view chip : kPrgChipNames) PRT->addItem(Q(chip));
  Label22 = AddLabel(c, QStringLiteral("x1"), {230, 22, 38, 20});
  Label22->setObjectName(QStringLiteral("Label22"));

  AddLabel(c, QStringLiteral("CHR ROM type"), {8, 46, 84, 20});
  CRT = new QComboBox(c);
  CRT->setObjectName(QStringLiteral("CRT"));
  CRT->setGeometry(93, 46, 132, 20);
  for (std::string_view chip : kChrChipNames) CRT->addItem(Q(chip));
  Label23 = AddLabel(c, QStringLiteral("x1"), {230, 46, 38, 20});
  Label23->setObjectName(QStringLiteral("Label23"));
  for (QLabel* multiplier : {Label22, Label23}) {
    QFont bold = multiplier->font();
    bold.setBold(true);
    multiplier->setFont(bold);
    SetTextColour(multiplier, QColor(0, 255, 0));
  }

  // The check box has no text of its own; the click label beside it carries the words and toggles
  // it.
  CheckBox6 = AddCheckBox(c, nullptr, "CheckBox6", {9, 72, 13, 16});
  separatehLabel = AddClickLabel(c, "separatehLabel",
                                 QStringLiteral("split header into separate file"),
                                 {26, 72, 170, 16});
  separatehLabel->on_click = Handler(&SplitPanel::separatehLabelClick);
  SplitBoxButton = AddButton(c, "SplitBoxButton", QStringLiteral("Split"), QString(),
                             {204, 70, 61, 19});

  // One handler serves both boxes, since a refresh recomputes both multipliers. The activated
  // signal comes from a user's choice and not from setCurrentIndex, so ShowSplitView cannot call
  // back into the handler.
  for (QComboBox* chips : {PRT, CRT})
    connect(chips, &QComboBox::activated, this, Handler(&SplitPanel::PRTChange));
  connect(SplitBoxButton, &QPushButton::clicked, this, Handler(&SplitPanel::SplitBoxButtonClick));
}

// ---- Split ------------------------------------------------------------------------------

void SplitPanel::SplitButtonClick() {
  // A header without PRG data is refused here, and the panel stays closed.
  ShowSplitView(*this, OpenSplit(host().CurrentListing().cur_nes));
  Open();
}

void SplitPanel::PRTChange() {
  // With CHR RAM the CRT index may be -1 or a leftover row; RefreshSplit does not look at it when
  // the header states no CHR data.
  ShowSplitView(*this, RefreshSplit(host().CurrentListing().cur_nes, PRT->currentIndex(),
                                    CRT->currentIndex()));
}

void SplitPanel::separatehLabelClick() { CheckBox6->toggle(); }

void SplitPanel::SplitBoxButtonClick() {
  const tf_list* entry = host().SelectedEntry();
  // The selection can have changed while the panel was open, so the entry is tested again: nothing
  // selected, a folder or another kind of file ends the click quietly.
  if (!entry || entry->IsFolder() || entry->kind != EntryKind::Nes) return;
  // A copy, so the name and path used below do not hang on the list that the pointer leads into.
  const tf_list rom = *entry;
  const Listing& listing = host().CurrentListing();
  // The rows are passed as the boxes hold them, and SplitRom snaps them once more. If it throws,
  // the two refreshing calls after it are not reached.
  SplitRom(listing.FullPath(rom), listing.cur_nes, rom.name, PRT->currentIndex(),
           CRT->currentIndex(), CheckBox6->isChecked(), host().CurrentFolder());
  host().ShowCurrentFolder();
  host().RunListing(false);
}

// ---- Splice -----------------------------------------------------------------------------

void SplitPanel::SpliceButtonClick() {
  // Only with the pieces the listing found for the selected header image.
  const Listing& listing = host().CurrentListing();
  // A missing CHR image is no reason to stop here, as Splice decides from the header whether one
  // is needed.
  if (listing.splice_hdr.empty() || listing.splice_prg.empty()) return;
  // No output folder is given, so the result lands beside the pieces.
  Splice(host().CurrentFolder(), SplicePiecesOf(listing));
  host().RunListing(false);
}

}  // namespace kestrel
