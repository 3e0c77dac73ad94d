// The header editor's panel, the split panel, the repair button of the information
// panel and the splice button. Each handler reads its controls, calls the core
// (header_editor.h, split.h, splice.h) and writes its controls back; the tools that
// write files end by running the listing.

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "browser/list_view_widgets.h"
#include "core/chips.h"
#include "core/dialog_filter.h"
#include "core/io_error.h"
#include "core/text.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/widgets.h"
#include "tools/header/header_editor.h"
#include "tools/header/splice.h"
#include "tools/header/split.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

const QColor kLabelText(200, 200, 200);
const QColor kErrorText(255, 110, 90);

// toStdString yields UTF-8, so text bound for the header's own bytes still has to go through
// Utf8ToCp437, as ReadFields does for the Header field.
std::string S(const QString& text) { return text.toStdString(); }

QColor ColourOf(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// The controls' own font: plain, not the caption's bold.
QFont PanelFont() {
  // Starting from the application's font keeps its family. The size is set in pixels because the
  // controls below sit at fixed pixel positions.
  QFont font = QApplication::font();
  font.setPixelSize(11);
  font.setBold(false);
  return font;
}

// Fusion draws check boxes black on the panel's near-black; these stand out.
const QString kCheckBoxStyle = QStringLiteral(
    "QCheckBox::indicator { width: 9px; height: 9px; border: 1px solid rgb(150,150,150); "
    "background: rgb(0,0,0); }"
    "QCheckBox::indicator:hover { border-color: rgb(85,170,255); }"
    "QCheckBox::indicator:checked { background: rgb(85,170,255); "
    "border-color: rgb(220,220,220); }");

// Where two rules of equal weight apply, the later one wins, so the disabled rule stays last and
// its border colour overrides the focus one.
const QString kButtonStyle = QStringLiteral(
    "QPushButton { color: rgb(230,230,230); background: rgb(50,50,50); border: 1px solid "
    "rgb(120,120,120); font: bold 10px; }"
    "QPushButton:hover { background: rgb(75,75,75); }"
    "QPushButton:focus { border-color: rgb(85,170,255); }"
    "QPushButton:disabled { color: rgb(110,110,110); border-color: rgb(70,70,70); }");

// The entry of the selected row, nullptr when no row is selected.
const tf_list* SelectedEntry(const TForm1& form) {
  // currentRow is -1 without a selection. The row number doubles as the index into dir_list, so
  // the list box and the listing must stay in the same order. The check against count guards a row
  // that the listing no longer has. The result points into the listing's own items, so callers use
  // it before running the listing again, or copy the entry first.
  const int row = form.ListBox1->currentRow();
  const f_list& list = form.listing.dir_list;
  if (row < 0 || row >= list.count) return nullptr;
  return &list.items[static_cast<std::size_t>(row)];
}

QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  SetTextColour(label, kLabelText);
  return label;
}

// The label does nothing when clicked until the caller sets on_click. The parent owns the label,
// as with the other Add functions here.
ClickLabel* AddClickLabel(QWidget* parent, const char* name, const QString& text,
                          const QRect& geometry) {
  auto* label = new ClickLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  label->setCursor(Qt::PointingHandCursor);
  SetTextColour(label, kLabelText);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QRect& geometry, int max_length) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(geometry);
  // A max_length of 0 leaves the edit's default limit in place, which the two record boxes use
  // because code fills them and nobody types there.
  if (max_length > 0) edit->setMaxLength(max_length);
  edit->setTextMargins(1, 0, 1, 0);
  return edit;
}

QCheckBox* AddCheckBox(QWidget* parent, QCheckBox* existing, const char* name,
                       const QRect& geometry) {
  // A box passed in is restyled and moved but keeps its parent, so it must already be a child of
  // the panel that the geometry refers to. The show call below is for such a box, and for a new
  // one whose parent is already visible, since Qt does not show late children by itself.
  QCheckBox* box = existing ? existing : new QCheckBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  box->setStyleSheet(kCheckBoxStyle);
  box->show();
  return box;
}

QRadioButton* AddRadio(QGroupBox* group, const char* name, const QString& text, int top) {
  auto* radio = new QRadioButton(text, group);
  radio->setObjectName(QLatin1String(name));
  // The width comes from the group, so the group needs its geometry before its radios are added:
  // the Mirroring group, 92 wide, gives radios of 82.
  radio->setGeometry(6, top, group->width() - 10, 16);
  SetTextColour(radio, kLabelText);
  return radio;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& text,
                       const QString& hint, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  button->setGeometry(geometry);
  button->setStyleSheet(kButtonStyle);
  return button;
}

// Selects `which` of a pair of radio buttons (0 none, 1 the first, 2 the second).
void SetRadioPair(QRadioButton* first, QRadioButton* second, int which) {
  // Without the blockers each setChecked would emit toggled and run Update in the middle of
  // writing the fields.
  const QSignalBlocker b1(first), b2(second);
  // Qt refuses to uncheck the checked button of an auto-exclusive set, so the exclusion is lifted
  // while writing. With Vertical checked and which 0, both calls pass false, and Vertical would
  // otherwise stay on. Exclusion comes back afterwards so that a click still switches the pair.
  for (QRadioButton* r : {first, second}) r->setAutoExclusive(false);
  first->setChecked(which == 1);
  second->setChecked(which == 2);
  for (QRadioButton* r : {first, second}) r->setAutoExclusive(true);
}

// Changes a field's text only when it differs, so typing keeps its cursor.
void SetEditText(QLineEdit* edit, const QString& text) {
  if (edit->text() == text) return;
  // The blocker keeps textChanged from running hdr_boxChange again for a text that Update itself
  // wrote.
  const QSignalBlocker blocker(edit);
  edit->setText(text);
}

void SetChecked(QCheckBox* box, bool checked) {
  // The flag boxes run Update on toggled, so a write from the core's result has to stay silent.
  const QSignalBlocker blocker(box);
  box->setChecked(checked);
}

// ---- The editor's controls and the core's records -----------------------------------

HeaderFields ReadFields(const TForm1& f) {
  HeaderFields fields;
  // The edit holds Unicode, while the core takes this field in code page 437, one byte per
  // character. WriteFields converts the other way.
  fields.hdr = Utf8ToCp437(S(f.hdr_box->text()));
  fields.prg = S(f.prg_box->text());
  fields.chr = S(f.chr_box->text());
  fields.ram = S(f.ram_box->text());
  fields.mapper = S(f.mapp_box->text());
  // The mapper reaches the core twice, as typed text and as a list row, and the two differ right
  // after either is changed. The focus flag is passed along with them so the core knows whether
  // the user is in the text field. The row is -1 when nothing is selected in the list.
  fields.mapper_row = f.ComboBox1->currentIndex();
  fields.mapper_focused = f.mapp_box->hasFocus();
  // With neither radio checked the result is None, a real state that WriteFields can put back
  // through SetRadioPair with 0.
  fields.mirroring = f.MirroringVertical->isChecked()     ? Mirroring::Vertical
                     : f.MirroringHorizontal->isChecked() ? Mirroring::Horizontal
                                                          : Mirroring::None;
  fields.battery = f.CheckBox2->isChecked();
  fields.four_screen = f.CheckBox3->isChecked();
  fields.trainer = f.CheckBox4->isChecked();
  fields.vs_system = f.CheckBox5->isChecked();
  fields.region = f.RegionNtsc->isChecked() ? Region::Ntsc
                  : f.RegionPal->isChecked() ? Region::Pal
                                             : Region::None;
  return fields;
}

// Writes the fields without running Update again.
void WriteFields(TForm1& f, const HeaderFields& fields) {
  SetEditText(f.hdr_box, Q(Cp437ToUtf8(fields.hdr)));
  SetEditText(f.prg_box, Q(fields.prg));
  SetEditText(f.chr_box, Q(fields.chr));
  SetEditText(f.ram_box, Q(fields.ram));
  SetEditText(f.mapp_box, Q(fields.mapper));
  // The row is compared first and its signal blocked, because currentIndexChanged is wired to
  // Update just like the text fields.
  if (f.ComboBox1->currentIndex() != fields.mapper_row) {
    const QSignalBlocker blocker(f.ComboBox1);
    f.ComboBox1->setCurrentIndex(fields.mapper_row);
  }
  SetRadioPair(f.MirroringVertical, f.MirroringHorizontal,
               fields.mirroring == Mirroring::Vertical     ? 1
               : fields.mirroring == Mirroring::Horizontal ? 2
                                                           : 0);
  SetChecked(f.CheckBox2, fields.battery);
  SetChecked(f.CheckBox3, fields.four_screen);
  SetChecked(f.CheckBox4, fields.trainer);
  SetChecked(f.CheckBox5, fields.vs_system);
  SetRadioPair(f.RegionNtsc, f.RegionPal,
               fields.region == Region::Ntsc ? 1 : fields.region == Region::Pal ? 2 : 0);
}

void ShowModified(TForm1& f, bool modified) {
  QPalette palette = f.ModifiedLabel->palette();
  palette.setColor(QPalette::WindowText, ColourOf(ModifiedColour(modified)));
  f.ModifiedLabel->setPalette(palette);
  // Save follows the same flag as the colour, so a record equal to its starting point cannot be
  // saved. AdvancedButtonClick sets the button once more after this.
  f.SaveHeaderButton->setEnabled(modified);
}

void WriteRecord(TForm1& f, const HeaderRecordView& record) {
  // The hex box is more than a display: CurrentRecord reads its text back and hands it to
  // UpdateHeader with the fields. What is written here is therefore input to the next change and
  // to Save.
  SetEditText(f.hex_box, Q(record.hex));
  SetEditText(f.full_box, Q(Cp437ToUtf8(record.ascii)));
  ShowModified(f, record.modified);
}

// The record as the fields make it now; throws while a number field holds no number.
HeaderUpdate CurrentRecord(const TForm1& f) {
  // This reads the controls and the window's current header and changes neither, so both
  // hdr_boxChange and Save can call it and decide for themselves what to do when it throws.
  return UpdateHeader(ReadFields(f), S(f.hex_box->text()), f.listing.cur_nes);
}

QString RunModal(QFileDialog& dialog) {
  // A cancelled dialog and an accepted one without files both give an empty string, which the
  // caller takes as nothing chosen.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

// Clear iNES header on the selected entry, then the refresh of a key without an action.
void ClearSelectedHeader(TForm1& f) {
  const tf_list* entry = SelectedEntry(f);
  // The entry may be null here, so this test has to come before the dereference on the next line.
  if (!HasHeader(entry)) return;
  // The header that results becomes the window's current one, so an editor reopened afterwards, as
  // in ClearHeaderButtonClick, starts from the cleared state.
  f.listing.cur_nes = ClearInesHeader(f.listing.FullPath(*entry));
  // The panel is enabled before the focus moves, since Qt gives no focus to a widget inside a
  // disabled parent. The key-up call then passes key 0, which stands for no key.
  f.ListPanel->setEnabled(true);
  f.ListBox1->setFocus();
  f.ListBox1KeyUp(0, Qt::NoModifier);
}

// ---- The split panel ------------------------------------------------------------------

void ShowSplitView(TForm1& f, const SplitView& view) {
  const QSignalBlocker prt(f.PRT), crt(f.CRT);
  f.PRT->setCurrentIndex(view.prt);
  f.Label22->setText(Q(view.label22));
  // A negative crt means the view has no CHR row to select, and the box keeps the row it has.
  if (view.crt >= 0) f.CRT->setCurrentIndex(view.crt);
  if (!view.crt_text.empty()) {
    // No row: the box shows the static RAM in its place.
    f.CRT->setPlaceholderText(Q(view.crt_text));
    // Qt draws the placeholder when no row is current, so the index must go to -1 for the text to
    // appear. As this comes after the row selection above, the text wins if a view carries both.
    f.CRT->setCurrentIndex(-1);
  }
  f.CRT->setEnabled(view.crt_enabled);
  f.Label23->setText(Q(view.label23));
}

}  // namespace

// ---- Building the panels ----------------------------------------------------------------

void TForm1::BuildAdvancedBox() {
  QWidget* c = AdvancedBox->content();
  // The font goes on the content widget first, so the controls created below inherit it and the
  // labels made bold later start from it.
  c->setFont(PanelFont());
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);

  // The number fields and the mapper list.
  struct Field {
    // The table holds the address of each member pointer, so the loop can store the new edit in
    // the member itself.
    QLineEdit** edit;
    const char* name;
    const char* label;
    int left, width, label_width, max_length;
  };
  // Each field starts 4 pixels after the one before ends: Header covers 8 to 52 and PRG begins at
  // 56. The last ends at 214 and the mapper list follows at 218. Three characters are enough for
  // the mapper, as the 256 rows run from 0 to 255.
  const Field fields[] = {{&hdr_box, "hdr_box", "Header", 8, 44, 46, 4},
                          {&prg_box, "prg_box", "PRG", 56, 38, 40, 4},
                          {&chr_box, "chr_box", "CHR", 98, 38, 40, 4},
                          {&ram_box, "ram_box", "RAM", 140, 38, 40, 4},
                          {&mapp_box, "mapp_box", "Mapper", 182, 32, 60, 3}};
  for (const Field& field : fields) {
    AddLabel(c, QLatin1String(field.label), {field.left, 18, field.label_width, 13});
    *field.edit = AddEdit(c, field.name, {field.left, 31, field.width, 20}, field.max_length);
  }
  hdr_box->setFont(fixed);
  // ComboBox1 is placed here but not created, so it must exist before this function runs.
  ComboBox1->setGeometry(218, 31, 135, 20);
  // A list of 20 rows, wide enough for whole names, rather than one over the screen.
  ComboBox1->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  // The row limit depends on the style sheet above: Qt ignores it for a list that opens in the
  // menu-like popup style.
  ComboBox1->setMaxVisibleItems(20);
  ComboBox1->view()->setMinimumWidth(340);
  ComboBox1->show();

  // Mirroring and region.
  MirroringGroup = new QGroupBox(QStringLiteral("Mirroring"), c);
  MirroringGroup->setObjectName(QStringLiteral("MirroringGroup"));
  MirroringGroup->setGeometry(8, 55, 92, 55);
  MirroringVertical = AddRadio(MirroringGroup, "MirroringVertical", QStringLiteral("Vertical"), 16);
  MirroringHorizontal =
      AddRadio(MirroringGroup, "MirroringHorizontal", QStringLiteral("Horizontal"), 34);
  RegionGroup = new QGroupBox(QStringLiteral("Region"), c);
  RegionGroup->setObjectName(QStringLiteral("RegionGroup"));
  RegionGroup->setGeometry(104, 55, 62, 55);
  RegionNtsc = AddRadio(RegionGroup, "RegionNtsc", QStringLiteral("NTSC"), 16);
  RegionPal = AddRadio(RegionGroup, "RegionPal", QStringLiteral("PAL"), 34);
  for (QGroupBox* group : {MirroringGroup, RegionGroup}) SetTextColour(group, kLabelText);

  // The four flags, each with a label that toggles it.
  struct Flag {
    // This pointer is both read and written: a check box that already exists is reused, otherwise
    // a new one is stored in the member.
    QCheckBox** box;
    const char* box_name;
    ClickLabel** label;
    const char* label_name;
    const char* text;
    void (TForm1::*click)();
  };
  const Flag flags[] = {
      {&CheckBox2, "CheckBox2", &BBRamLabel, "BBRamLabel", "Battery-backed RAM",
       &TForm1::BBRamLabelClick},
      {&CheckBox4, "CheckBox4", &ATrainerLabel, "ATrainerLabel", "A 512-byte trainer",
       &TForm1::ATrainerLabelClick},
      {&CheckBox3, "CheckBox3", &VRAMLabel, "VRAMLabel", "Four-screen VRAM",
       &TForm1::VRAMLabelClick},
      {&CheckBox5, "CheckBox5", &VSCartridgeLabel, "VSCartridgeLabel", "VS-System cartridge",
       &TForm1::VSCartridgeLabelClick},
  };
  // The rows are 13 pixels apart, so the flags sit at 58, 71, 84 and 97 and the last ends at 110,
  // level with the bottom of the two group boxes.
  int top = 58;
  for (const Flag& flag : flags) {
    *flag.box = AddCheckBox(c, *flag.box, flag.box_name, {174, top, 13, 13});
    *flag.label = AddClickLabel(c, flag.label_name, QLatin1String(flag.text), {190, top, 163, 13});
    (*flag.label)->on_click = Handler(flag.click);
    top += 13;
  }

  // The two records, the indicator, the reason a change was not taken, the buttons.
  AddLabel(c, QStringLiteral("HEX record"), {8, 113, 70, 13});
  HeaderErrorLabel = new QLabel(c);
  HeaderErrorLabel->setObjectName(QStringLiteral("HeaderErrorLabel"));
  // The message shares its row with the HEX record caption, which ends at 78, and is right-aligned
  // so that a short reason sits at the far edge.
  HeaderErrorLabel->setGeometry(80, 113, 273, 13);
  HeaderErrorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextColour(HeaderErrorLabel, kErrorText);
  hex_box = AddEdit(c, "hex_box", {8, 126, 345, 20}, 0);
  AddLabel(c, QStringLiteral("ASCII record"), {8, 149, 72, 13});
  full_box = AddEdit(c, "full_box", {8, 162, 132, 20}, 0);
  for (QLineEdit* record : {hex_box, full_box}) {
    // Read-only blocks typing but not setText, so the records change through WriteRecord and their
    // text stays what the core produced.
    record->setReadOnly(true);
    record->setFont(fixed);
  }
  ModifiedLabel = new QLabel(Q(kModifiedText), c);
  ModifiedLabel->setObjectName(QStringLiteral("ModifiedLabel"));
  ModifiedLabel->setGeometry(84, 149, 80, 13);
  QFont bold = ModifiedLabel->font();
  bold.setBold(true);
  ModifiedLabel->setFont(bold);

  GenerateHeaderButton = AddButton(c, "GenerateHeaderButton", QStringLiteral("Generate"),
                                   QStringLiteral("Generate new clear iNes header"),
                                   {146, 162, 54, 20});
  ReloadHeaderButton = AddButton(c, "ReloadHeaderButton", QStringLiteral("Reload"),
                                 QStringLiteral("Reload iNes header from file"), {203, 162, 48, 20});
  SaveHeaderButton = AddButton(c, "SaveHeaderButton", QStringLiteral("Save"),
                               QStringLiteral("Save iNes header"), {254, 162, 46, 20});
  ClearHeaderButton = AddButton(c, "ClearHeaderButton", QStringLiteral("Clear"),
                                QStringLiteral("Clear iNes header"), {303, 162, 50, 20});
  // The panel starts with Save and Clear off, and AdvancedButtonClick sets both when the editor
  // opens.
  ShowModified(*this, false);
  ClearHeaderButton->setEnabled(false);

  // Every field runs Update; the writes inside Update are blocked, so it runs once.
  for (QLineEdit* edit : {hdr_box, prg_box, chr_box, ram_box, mapp_box})
    connect(edit, &QLineEdit::textChanged, this, Handler(&TForm1::hdr_boxChange));
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, Handler(&TForm1::hdr_boxChange));
  for (QCheckBox* box : {CheckBox2, CheckBox3, CheckBox4, CheckBox5})
    connect(box, &QCheckBox::toggled, this, Handler(&TForm1::hdr_boxChange));
  for (QRadioButton* radio : {MirroringVertical, MirroringHorizontal, RegionNtsc, RegionPal})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      // Switching a pair emits toggled twice, off for the old button and on for the new one.
      // Acting on the second alone runs Update once, and by then the old button is already
      // unchecked, so ReadFields sees the final state.
      if (on) Guarded([this] { hdr_boxChange(); });
    });
  connect(GenerateHeaderButton, &QPushButton::clicked, this,
          Handler(&TForm1::GenerateHeaderButtonClick));
  connect(ReloadHeaderButton, &QPushButton::clicked, this,
          Handler(&TForm1::ReloadHeaderButtonClick));
  connect(SaveHeaderButton, &QPushButton::clicked, this, Handler(&TForm1::SaveHeaderButtonClick));
  connect(ClearHeaderButton, &QPushButton::clicked, this,
          Handler(&TForm1::ClearHeaderButtonClick));
}

void TForm1::BuildSplitBox() {
  QWidget* c = SplitBox->content();
  c->setFont(PanelFont());

  AddLabel(c, QStringLiteral("PRG ROM type"), {8, 22, 84, 20});
  PRT = new QComboBox(c);
  PRT->setObjectName(QStringLiteral("PRT"));
  PRT->setGeometry(93, 22, 132, 20);
  // The rows are added in table order, because the row number is what PRTChange and
  // SplitBoxButtonClick pass to the core as the chip choice. Sorting or inserting rows here would
  // change what a choice means.
  for (std::string_view chip : kPrgChipNames) PRT->addItem(Q(chip));
  // The x1 is a starting text that ShowSplitView replaces whenever the panel opens or a chip is
  // chosen.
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

  // There is no box to reuse for this one, so nullptr asks for a new one.
  CheckBox6 = AddCheckBox(c, nullptr, "CheckBox6", {9, 72, 13, 16});
  separatehLabel = AddClickLabel(c, "separatehLabel",
                                 QStringLiteral("split header into separate file"),
                                 {26, 72, 170, 16});
  separatehLabel->on_click = Handler(&TForm1::separatehLabelClick);
  SplitBoxButton = AddButton(c, "SplitBoxButton", QStringLiteral("Split"), QString(),
                             {204, 70, 61, 19});

  // The activated signal comes from a user's choice and not from setCurrentIndex, so the rows that
  // ShowSplitView writes do not lead back into PRTChange.
  for (QComboBox* chips : {PRT, CRT})
    connect(chips, &QComboBox::activated, this, Handler(&TForm1::PRTChange));
  connect(SplitBoxButton, &QPushButton::clicked, this, Handler(&TForm1::SplitBoxButtonClick));
}

// ---- Header editor --------------------------------------------------------------------

void TForm1::AdvancedButtonClick() {
  MapButton->setEnabled(false);
  AnalizeButton->setEnabled(false);
  AdvancedButton->setEnabled(false);
  const tf_list* entry = SelectedEntry(*this);
  // The entry may be null, and the core is asked in that case too, with the window's current
  // header to work from. ReloadHeaderButtonClick and ClearHeaderButtonClick end here as well, so
  // this is the one place that fills the whole editor.
  const HeaderOpen open = OpenHeaderEditor(entry, listing.cur_nes);
  WriteFields(*this, open.fields);
  WriteRecord(*this, open.record);
  HeaderErrorLabel->clear();
  ClearHeaderButton->setEnabled(open.clear_enabled);
  const layout::ListArea list = ListArea();
  // The place is worked out from the list's area and the panel's own size at each opening, so it
  // follows a resized window.
  const PanelPlace place =
      EditorPanelPlace(list.top, list.width, list.height, AdvancedBox->width(), AdvancedBox->height());
  AdvancedBox->move(place.left, place.top);
  // WriteRecord has just set Save from the modified flag. This comes later on purpose of order: a
  // freshly opened editor offers no Save until a change runs Update.
  SaveHeaderButton->setEnabled(false);
  // Without a selected entry there is no file to reload, and the button keeps the state it had.
  if (entry) ReloadHeaderButton->setEnabled(open.reload_enabled);
  OpenPanel(AdvancedBox);
}

void TForm1::HeaderEdit1Click() { AdvancedButtonClick(); }

void TForm1::hdr_boxChange() {
  // The result is declared outside the try block so it outlives it. Only IoError is handled here,
  // and other exceptions go on to the caller.
  HeaderUpdate update;
  try {
    update = CurrentRecord(*this);
  } catch (const IoError& e) {
    // Half-typed numbers are common: say why beside the record, which stays as it was,
    // instead of a message box at every key.
    HeaderErrorLabel->setText(Q(e.reason()));
    return;
  }
  HeaderErrorLabel->clear();
  // The core may adjust fields other than the one edited, so all of them are written back.
  // SetEditText skips equal texts, which leaves the cursor alone in the field being typed in.
  WriteFields(*this, update.fields);
  // An empty hex text means the update made no new record, and the boxes keep the last one for the
  // next change to build on.
  if (!update.record.hex.empty()) WriteRecord(*this, update.record);
}

// Each label toggles its check box, whose change runs Update.
void TForm1::VSCartridgeLabelClick() { CheckBox5->toggle(); }
void TForm1::ATrainerLabelClick() { CheckBox4->toggle(); }
void TForm1::VRAMLabelClick() { CheckBox3->toggle(); }
void TForm1::BBRamLabelClick() { CheckBox2->toggle(); }

void TForm1::GenerateHeaderButtonClick() {
  const HeaderUpdate generated = GenerateHeader(listing.cur_nes);
  // A generated header did not come from the file, so Reload goes off. AdvancedButtonClick sets it
  // again when it opens with an entry selected.
  ReloadHeaderButton->setEnabled(false);
  // The focus moves to the mapper field so that the next ReadFields reports it as focused,
  // matching the fields being written here.
  if (generated.fields.mapper_focused) mapp_box->setFocus();
  WriteFields(*this, generated.fields);
  WriteRecord(*this, generated.record);
  HeaderErrorLabel->clear();
}

void TForm1::ReloadHeaderButtonClick() {
  const tf_list* entry = SelectedEntry(*this);
  if (!entry || entry->IsFolder() || entry->kind != ".NES") return;
  // This replaces the window's current header with the one in the file. Reopening the editor
  // afterwards rewrites every control from it, which drops edits that were not saved.
  ReadNesHeader(listing.FullPath(*entry), listing.cur_nes);
  AdvancedButtonClick();
}

void TForm1::SaveHeaderButtonClick() {
  // Nothing is written while a number field holds no number.
  const HeaderUpdate current = CurrentRecord(*this);
  // This is a reference into current, which therefore has to live until the last use of bytes
  // below.
  const std::string& bytes = current.record.bytes;
  const tf_list* entry = SelectedEntry(*this);
  // A selected entry that has a header is rewritten in place without a dialog. In the other cases,
  // including no selection, the record goes to a new file chosen below.
  if (HasHeader(entry)) {
    SaveHeaderInPlace(listing.FullPath(*entry), bytes);
    RunListing(true);
    return;
  }

  QFileDialog dialog(this, QLatin1String(kSaveHeaderTitle), Q(CurrentFolder().string()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const std::string& filter : DialogNameFilters(kSaveHeaderFilter)) filters << Q(filter);
  dialog.setNameFilters(filters);
  // value(0) gives an empty string for an empty list, where an index would be out of range.
  dialog.selectNameFilter(filters.value(0));
  dialog.setDefaultSuffix(QLatin1String(kSaveHeaderDefaultExt));
  dialog.selectFile(QLatin1String(kSaveHeaderProposedName));
  // A save_header_dialog that is set takes the place of the modal run and gets the dialog fully
  // configured, so both ways start from the same filters, suffix and name.
  const QString chosen = save_header_dialog ? save_header_dialog(dialog) : RunModal(dialog);
  if (chosen.isEmpty()) return;

  // The path is made absolute before the current folder changes, and normalised so that its parent
  // and file name can be used separately below.
  const fs::path path = fs::absolute(S(chosen)).lexically_normal();
  listing.cur_nes = RecordFromFields(current.fields, bytes);
  // The third argument is the selected file's path, or an empty path when nothing or a folder is
  // selected. The entry points into the listing, so this last use has to come before the listing
  // runs again.
  SaveHeaderImage(path, bytes, entry && !entry->IsFolder() ? listing.FullPath(*entry) : fs::path());
  SetCurrentFolder(path.parent_path());
  ShowCurrentFolder();
  // The first listing gives the new file a row, the next line selects that row, and the second
  // listing then runs with it selected. Looking the row up earlier would search the old folder's
  // entries.
  RunListing(false);
  ListBox1->setCurrentRow(RowOfSavedFile(listing.dir_list, path.filename().string()));
  RunListing(true);
}

void TForm1::ClearHeaderButtonClick() {
  // If the selected entry has no header this returns without a change, and the editor is simply
  // opened again on the current one.
  ClearSelectedHeader(*this);
  AdvancedButtonClick();
}

void TForm1::ClearINESButtonClick() { ClearSelectedHeader(*this); }

// ---- Split ------------------------------------------------------------------------------

void TForm1::SplitButtonClick() {
  // A header without PRG data is refused here, and the panel stays closed.
  ShowSplitView(*this, OpenSplit(listing.cur_nes));
  OpenPanel(SplitBox);
}

void TForm1::PRTChange() {
  // The CHR index is -1 while the box shows the static RAM text, and is passed on as it is.
  ShowSplitView(*this, RefreshSplit(listing.cur_nes, PRT->currentIndex(), CRT->currentIndex()));
}

void TForm1::separatehLabelClick() { CheckBox6->toggle(); }

void TForm1::SplitBoxButtonClick() {
  const tf_list* entry = SelectedEntry(*this);
  if (!entry || entry->IsFolder() || entry->kind != ".NES") return;
  // The entry is copied, so the name and path used for the split do not depend on the listing's
  // items staying in place.
  const tf_list rom = *entry;
  SplitRom(listing.FullPath(rom), listing.cur_nes, rom.name, PRT->currentIndex(),
           CRT->currentIndex(), CheckBox6->isChecked(), CurrentFolder());
  // The folder view and the listing are refreshed after the split so that the pieces show up.
  ShowCurrentFolder();
  RunListing(false);
}

// ---- Splice -----------------------------------------------------------------------------

void TForm1::SpliceButtonClick() {
  // Only with the pieces the listing found for the selected header image.
  if (!SpliceButton->isEnabled() || listing.splice_hdr.empty() || listing.splice_prg.empty())
    return;
  // The header and PRG pieces are required by the test above, but the CHR piece may be empty and
  // is passed on that way.
  Splice(CurrentFolder(), {listing.splice_hdr, listing.splice_prg, listing.splice_chr});
  RunListing(false);
}
