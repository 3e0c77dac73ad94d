// The header editor's panel and the information panel's repair button. Each handler
// reads its controls, calls the core (header_editor.h) and writes its controls back;
// saving ends by running the listing.

#include "tools/header/header_editor_panel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <memory>

#include "core/iNes_Mapp.h"
#include "core/io_error.h"
#include "core/rom_hash.h"
#include "core/text.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/database/db_line.h"
#include "tools/header/header_editor.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

std::string S(const QString& text) { return text.toStdString(); }

QColor ColourOf(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// The panel's texts are set for the enabled states only; a disabled field must look it.
void DimWhenDisabled(QWidget* widget) {
  QPalette palette = widget->palette();
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    palette.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
  widget->setPalette(palette);
}

// ---- The editor's controls and the core's records -----------------------------------

HeaderFields ReadFields(const HeaderEditorPanel& f) {
  HeaderFields fields;
  fields.hdr = Utf8ToCp437(S(f.hdr_box->text()));
  fields.prg = S(f.prg_box->text());
  fields.chr = S(f.chr_box->text());
  fields.ram = S(f.ram_box->text());
  fields.mapper = S(f.mapp_box->text());
  fields.mapper_row = f.ComboBox1->currentIndex();
  fields.mapper_focused = f.mapp_box->hasFocus();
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
void WriteFields(HeaderEditorPanel& f, const HeaderFields& fields) {
  SetEditText(f.hdr_box, Q(Cp437ToUtf8(fields.hdr)));
  SetEditText(f.prg_box, Q(fields.prg));
  SetEditText(f.chr_box, Q(fields.chr));
  SetEditText(f.ram_box, Q(fields.ram));
  SetEditText(f.mapp_box, Q(fields.mapper));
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

void ShowModified(HeaderEditorPanel& f, bool modified) {
  QPalette palette = f.ModifiedLabel->palette();
  palette.setColor(QPalette::WindowText, ColourOf(ModifiedColour(modified)));
  f.ModifiedLabel->setPalette(palette);
  f.SaveHeaderButton->setEnabled(modified);
}

void WriteRecord(HeaderEditorPanel& f, const HeaderRecordView& record) {
  SetEditText(f.hex_box, Q(record.hex));
  SetEditText(f.full_box, Q(Cp437ToUtf8(record.ascii)));
  ShowModified(f, record.modified);
}

// The record as the fields make it now; throws while a number field holds no number.
HeaderUpdate CurrentRecord(const HeaderEditorPanel& f, const NES_class& cur_nes) {
  if (const NES_class* filled = f.FilledFromDb())
    return UpdateHeader(ReadFields(f), S(f.hex_box->text()), *filled, cur_nes.raw);
  return UpdateHeader(ReadFields(f), S(f.hex_box->text()), cur_nes);
}

}  // namespace

HeaderEditorPanel::HeaderEditorPanel(PanelHost& host)
    : Panel(host, {"AdvancedBox", QStringLiteral("Advanced iNES Information"), QColor(255, 0, 0),
                   {361, 193}}),
      AdvancedBox(box()),
      AdvancedBoxCloseButton(close_button()) {
  Build();
  BuildDbControls();
  SetTextColour(CheckBox2, QColor(192, 192, 192));
  ComboBox1->clear();
  for (std::string_view row : MapperNames) ComboBox1->addItem(Q(row));
  // The closed list shows the first name ("NROM - (No Mapper)") whole, in a narrower face
  // where the design face is too wide; the open list keeps the design face.
  ComboBox1->view()->setFont(ComboBox1->font());
  ComboBox1->setFont(FontToFit(ComboBox1->font(), ComboBox1->itemText(0), ComboBox1->TextRoom()));
  host.OnCommand(WindowCommand::HeaderEditor, [this] { AdvancedButtonClick(); });
  host.OnCommand(WindowCommand::ClearInes, [this] { ClearINESButtonClick(); });
}

void HeaderEditorPanel::Build() {
  QWidget* c = content();
  // Made first, as the window made them before the rest: the focus order starts here.
  ComboBox1 = new WideListComboBox(c);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  CheckBox2 = new QCheckBox(c);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  c->setFont(PanelFont());
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);

  // The number fields and the mapper list.
  struct Field {
    QLineEdit** edit;
    const char* name;
    const char* label;
    int left, width, label_width, max_length;
  };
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
  ComboBox1->setGeometry(218, 31, 135, 20);
  // A list of 20 rows, wide enough for whole names, rather than one over the screen.
  ComboBox1->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  ComboBox1->setMaxVisibleItems(20);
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
    QCheckBox** box;
    const char* box_name;
    ClickLabel** label;
    const char* label_name;
    const char* text;
    void (HeaderEditorPanel::*click)();
  };
  const Flag flags[] = {
      {&CheckBox2, "CheckBox2", &BBRamLabel, "BBRamLabel", "Battery-backed RAM",
       &HeaderEditorPanel::BBRamLabelClick},
      {&CheckBox4, "CheckBox4", &ATrainerLabel, "ATrainerLabel", "A 512-byte trainer",
       &HeaderEditorPanel::ATrainerLabelClick},
      {&CheckBox3, "CheckBox3", &VRAMLabel, "VRAMLabel", "Four-screen VRAM",
       &HeaderEditorPanel::VRAMLabelClick},
      {&CheckBox5, "CheckBox5", &VSCartridgeLabel, "VSCartridgeLabel", "VS-System cartridge",
       &HeaderEditorPanel::VSCartridgeLabelClick},
  };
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
  HeaderErrorLabel->setGeometry(80, 113, 273, 13);
  HeaderErrorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextColour(HeaderErrorLabel, kErrorText);
  hex_box = AddEdit(c, "hex_box", {8, 126, 345, 20}, 0);
  AddLabel(c, QStringLiteral("ASCII record"), {8, 149, 72, 13});
  full_box = AddEdit(c, "full_box", {8, 162, 132, 20}, 0);
  for (QLineEdit* record : {hex_box, full_box}) {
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
  Nes2Label = new QLabel(QStringLiteral("NES 2.0"), c);
  Nes2Label->setObjectName(QStringLiteral("Nes2Label"));
  Nes2Label->setGeometry(168, 149, 60, 13);
  Nes2Label->setToolTip(Q(kNes2EditorNote));
  SetTextColour(Nes2Label, QColor(85, 170, 255));
  Nes2Label->hide();
  CrcLabel = new QLabel(c);
  CrcLabel->setObjectName(QStringLiteral("CrcLabel"));
  CrcLabel->setGeometry(228, 149, 125, 13);
  CrcLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  CrcLabel->setFont(fixed);
  SetTextColour(CrcLabel, kLabelText);
  for (QWidget* w : std::initializer_list<QWidget*>{prg_box, chr_box, ram_box, RegionGroup, RegionNtsc,
                                                   RegionPal, CheckBox5, VSCartridgeLabel})
    DimWhenDisabled(w);
  ShowModified(*this, false);
  ClearHeaderButton->setEnabled(false);

  // Every field runs Update; the writes inside Update are blocked, so it runs once.
  for (QLineEdit* edit : {hdr_box, prg_box, chr_box, ram_box, mapp_box})
    connect(edit, &QLineEdit::textChanged, this, Handler(&HeaderEditorPanel::hdr_boxChange));
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, Handler(&HeaderEditorPanel::hdr_boxChange));
  for (QCheckBox* box : {CheckBox2, CheckBox3, CheckBox4, CheckBox5})
    connect(box, &QCheckBox::toggled, this, Handler(&HeaderEditorPanel::hdr_boxChange));
  for (QRadioButton* radio : {MirroringVertical, MirroringHorizontal, RegionNtsc, RegionPal})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) host().Guarded([this] { hdr_boxChange(); });
    });
  connect(GenerateHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::GenerateHeaderButtonClick));
  connect(ReloadHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::ReloadHeaderButtonClick));
  connect(SaveHeaderButton, &QPushButton::clicked, this, Handler(&HeaderEditorPanel::SaveHeaderButtonClick));
  connect(ClearHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::ClearHeaderButtonClick));
}

// ---- NES 2.0 and the checksum ----------------------------------------------------------

void HeaderEditorPanel::ApplyControls(const HeaderControls& controls) {
  // An NES 2.0 header keeps bytes 7-15: the fields that would write there do nothing.
  Nes2Label->setVisible(controls.nes2);
  prg_box->setEnabled(controls.prg);
  chr_box->setEnabled(controls.chr);
  ram_box->setEnabled(controls.ram);
  RegionGroup->setEnabled(controls.region);
  CheckBox5->setEnabled(controls.vs);
  VSCartridgeLabel->setEnabled(controls.vs);
  mapp_box->setMaxLength(controls.mapper_max > 999 ? 4 : 3);
  // Numbers above the table have no row.
  ComboBox1->setPlaceholderText(controls.nes2 ? QStringLiteral("No Info") : QString());
}

void HeaderEditorPanel::StopCrc() {
  crc_task_.Abandon();
}

void HeaderEditorPanel::StartCrc(const fs::path& path, const NES_class& record) {
  CrcLabel->setText(QStringLiteral("CRC32: ..."));
  CrcLabel->setToolTip(QString());
  // The task owns copies of what it reads; a closed panel only stops waiting for it.
  auto text = std::make_shared<QString>();
  crc_task_.Start(
      [path, record, text](Progress& progress) {
        try {
          const RomHash hash = HashRomData(path, record, &progress);
          if (!hash.crc32_hex.empty()) *text = QStringLiteral("CRC32: ") + Q(hash.crc32_hex);
        } catch (const IoError&) {
          *text = QStringLiteral("CRC32: -");  // shorter than the header says
        }
      },
      [this, text](std::exception_ptr failure) {
        if (!text->isNull()) CrcLabel->setText(*text);  // null: stopped on the way
        if (failure) host().Guarded([failure] { std::rethrow_exception(failure); });
      });
}

void HeaderEditorPanel::Closing(QObject* sender) {
  StopCrc();
  Panel::Closing(sender);
}

// ---- The handlers ---------------------------------------------------------------------

void HeaderEditorPanel::AdvancedButtonClick() {
  OpenOn(host().CurrentListing().cur_nes);
}

void HeaderEditorPanel::OpenOn(const NES_class& header) {
  record_ = header;
  host().DisableMainControls();
  const tf_list* entry = host().SelectedEntry();
  const HeaderOpen open = OpenHeaderEditor(entry, record_);
  WriteFields(*this, open.fields);
  WriteRecord(*this, open.record);
  HeaderErrorLabel->clear();
  ApplyControls(open.controls);
  if (open.loaded && entry->kind == EntryKind::Nes)
    StartCrc(host().CurrentListing().FullPath(*entry), record_);
  else {
    StopCrc();
    CrcLabel->clear();
  }
  ClearHeaderButton->setEnabled(open.clear_enabled);
  const layout::ListArea list = host().ListArea();
  const PanelPlace place =
      EditorPanelPlace(list.top, list.width, list.height, AdvancedBox->width(), AdvancedBox->height());
  AdvancedBox->move(place.left, place.top);
  SaveHeaderButton->setEnabled(false);
  if (entry) ReloadHeaderButton->setEnabled(open.reload_enabled);
  StartDbLookup(open.loaded ? entry : nullptr);
  Open();
}

void HeaderEditorPanel::hdr_boxChange() {
  HeaderUpdate update;
  try {
    update = CurrentRecord(*this, record_);
  } catch (const IoError& e) {
    // Half-typed numbers are common: say why beside the record, which stays as it was,
    // instead of a message box at every key.
    HeaderErrorLabel->setText(Q(e.reason()));
    return;
  }
  HeaderErrorLabel->clear();
  WriteFields(*this, update.fields);
  if (!update.record.hex.empty()) WriteRecord(*this, update.record);
}

// Each label toggles its check box, whose change runs Update.
void HeaderEditorPanel::VSCartridgeLabelClick() { CheckBox5->toggle(); }
void HeaderEditorPanel::ATrainerLabelClick() { CheckBox4->toggle(); }
void HeaderEditorPanel::VRAMLabelClick() { CheckBox3->toggle(); }
void HeaderEditorPanel::BBRamLabelClick() { CheckBox2->toggle(); }

void HeaderEditorPanel::GenerateHeaderButtonClick() {
  const HeaderUpdate generated = GenerateHeader(record_);
  ApplyControls(ControlsFor(record_));
  ReloadHeaderButton->setEnabled(false);
  if (generated.fields.mapper_focused) mapp_box->setFocus();
  WriteFields(*this, generated.fields);
  WriteRecord(*this, generated.record);
  HeaderErrorLabel->clear();
}

void HeaderEditorPanel::ReloadHeaderButtonClick() {
  const tf_list* entry = host().SelectedEntry();
  if (!entry || entry->IsFolder() || entry->kind != EntryKind::Nes) return;
  NES_class header;
  ReadNesHeader(host().CurrentListing().FullPath(*entry), header);
  OpenOn(header);
}

void HeaderEditorPanel::SaveHeaderButtonClick() {
  // Nothing is written while a number field holds no number.
  const Listing& listing = host().CurrentListing();
  const HeaderUpdate current = CurrentRecord(*this, record_);
  const std::string& bytes = current.record.bytes;
  const tf_list* entry = host().SelectedEntry();
  if (HasHeader(entry)) {
    SaveHeaderInPlace(listing.FullPath(*entry), bytes);
    host().RunListing(true);
    return;
  }

  QFileDialog dialog(box()->window(), QLatin1String(kSaveHeaderTitle),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, kSaveHeaderFilter, QLatin1String(kSaveHeaderDefaultExt),
                  QLatin1String(kSaveHeaderProposedName));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;

  const fs::path path = fs::absolute(S(chosen)).lexically_normal();
  record_ = RecordFromFields(current.fields, bytes);
  SaveHeaderImage(path, bytes, entry && !entry->IsFolder() ? listing.FullPath(*entry) : fs::path());
  host().SetCurrentFolder(path.parent_path());
  host().ShowCurrentFolder();
  host().RunListing(false);
  host().SelectRow(RowOfSavedFile(listing.dir_list, path.filename().string()));
  host().RunListing(true);
}

void HeaderEditorPanel::ClearHeaderButtonClick() {
  ClearSelectedHeader();
  AdvancedButtonClick();
}

void HeaderEditorPanel::ClearINESButtonClick() { ClearSelectedHeader(); }

void HeaderEditorPanel::ClearSelectedHeader() {
  // Clear iNES header on the selected entry, then the refresh of a key without an action,
  // which reads the repaired header.
  const tf_list* entry = host().SelectedEntry();
  if (!HasHeader(entry)) return;
  ClearInesHeader(host().CurrentListing().FullPath(*entry));
  host().ReturnToList();
}

}  // namespace kestrel

// ---- The cartridge databases ------------------------------------------------------------

namespace kestrel {
namespace {

constexpr const char* kDbButtonHint = "Fill the fields from the database's header";
constexpr const char* kDbAgreesHint = "The header is the database's already";

}  // namespace

void HeaderEditorPanel::BuildDbControls() {
  QWidget* c = content();
  db_cache_ = std::make_shared<db::DbSetCache>();
  // The two places the panel has free: the HEX record's row right of its label (which
  // HeaderErrorLabel uses only while a number is half typed) and the label row right of
  // "Mapper", clear of the close button.
  DbLabel = new QLabel(c);
  DbLabel->setObjectName(QStringLiteral("DbLabel"));
  DbLabel->setGeometry(HeaderErrorLabel->geometry());
  DbLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextColour(DbLabel, kLabelText);
  DbButton = AddButton(c, "DbButton", QStringLiteral("From database"), QLatin1String(kDbButtonHint),
                       {246, 18, 94, 13});
  DbButton->setEnabled(false);
  DimWhenDisabled(DbButton);
  connect(DbButton, &QPushButton::clicked, this, Handler(&HeaderEditorPanel::DbButtonClick));

  // After Update (connected before): the error it set or cleared decides.
  const auto sync = [this] { SyncDbLabel(); };
  for (QLineEdit* edit : {hdr_box, prg_box, chr_box, ram_box, mapp_box})
    connect(edit, &QLineEdit::textChanged, this, sync);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, sync);
  for (QCheckBox* box : {CheckBox2, CheckBox3, CheckBox4, CheckBox5})
    connect(box, &QCheckBox::toggled, this, sync);
  for (QRadioButton* radio : {MirroringVertical, MirroringHorizontal, RegionNtsc, RegionPal})
    connect(radio, &QRadioButton::toggled, this, sync);
  // A generated header is not the database's: Update works from it again.
  connect(GenerateHeaderButton, &QPushButton::clicked, this, [this] {
    db_filled_.reset();
    SyncDbLabel();
  });
}

void HeaderEditorPanel::SyncDbLabel() {
  DbLabel->setVisible(HeaderErrorLabel->text().isEmpty());
  SyncDbButton();
}

void HeaderEditorPanel::SyncDbButton() {
  if (!db_fill_) {
    DbButton->setEnabled(false);  // the lookup's hint says why, where it knows
    return;
  }
  // Nothing to fill where the fields make the database's header already (the file's
  // agrees, or a fill was made). Fields that make no header (a half-typed number) leave
  // it offered; Update says what is wrong with them.
  bool same = false;
  try {
    const std::string& bytes = CurrentRecord(*this, record_).record.bytes;
    same = bytes == std::string(db_fill_->header.begin(), db_fill_->header.end());
  } catch (const std::exception&) {
  }
  DbButton->setEnabled(!same);
  DbButton->setToolTip(QLatin1String(same ? kDbAgreesHint : kDbButtonHint));
}

void HeaderEditorPanel::ShowDbLine(const QString& whole, const QString& title,
                                   const QString& source) {
  // The whole line where it fits; else the status gives way, cut with "…": the title
  // and source stay readable, in the panel's own face. Only a title too long for the
  // line on its own is cut too. The hint holds it all.
  const int room = DbLabel->width();
  const QFont font = PanelFont();
  DbLabel->setFont(font);
  const QFontMetrics metrics(font);
  const QString after_title = title.isEmpty() ? QString() : QStringLiteral(" (") + source + u')';
  const QString head = title.isEmpty() ? source : title + after_title;
  QString shown = whole;
  if (metrics.horizontalAdvance(whole) <= room) {
    // shown whole
  } else if (head.isEmpty() || !whole.startsWith(head)) {
    shown = metrics.elidedText(whole, Qt::ElideRight, room);  // a status alone
  } else {
    const QString separator = whole.mid(head.size(), 2);  // ": " before a status
    const QString status = whole.mid(head.size() + separator.size());
    const int status_room = room - metrics.horizontalAdvance(head + separator);
    if (status_room >= metrics.horizontalAdvance(QChar(0x2026))) {
      shown = head + separator + metrics.elidedText(status, Qt::ElideRight, status_room);
    } else if (title.isEmpty()) {
      shown = metrics.elidedText(whole, Qt::ElideRight, room);
    } else {
      const QString tail = after_title + (status.isEmpty() ? QString() : separator + QChar(0x2026));
      const int title_room = std::max(room - metrics.horizontalAdvance(tail), 0);
      shown = metrics.elidedText(title, Qt::ElideRight, title_room) + tail;
    }
  }
  DbLabel->setText(shown);
  DbLabel->setToolTip(shown == whole ? QString() : whole);
}

void HeaderEditorPanel::StartDbLookup(const tf_list* entry) {
  db_task_.Abandon();
  db_fill_.reset();
  db_filled_.reset();
  DbButton->setEnabled(false);
  DbButton->setToolTip(QLatin1String(kDbButtonHint));
  SyncDbLabel();
  if (!entry || entry->IsFolder() || entry->kind != EntryKind::Nes) {
    ShowDbLine({}, {}, {});  // a header image has no data to look up
    return;
  }
  ShowDbLine(QStringLiteral("database: ..."), {}, {});
  const fs::path path = host().CurrentListing().FullPath(*entry);
  auto out = std::make_shared<db::RomLookup>();
  auto work = [path, out, cache = db_cache_](Progress& progress) {
    *out = db::LookUpRom(path, *cache, &progress);
  };
  db_task_.Start(work, [this, out](std::exception_ptr failure) { DbLookupDone(*out, failure); });
}

void HeaderEditorPanel::DbLookupDone(const db::RomLookup& lookup, std::exception_ptr failure) {
  if (failure) {
    // Not a file's fault (those are in the line): say it where the line goes.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      ShowDbLine(Q(e.what()), {}, {});
    } catch (...) {
      ShowDbLine(QStringLiteral("database: lookup failed"), {}, {});
    }
    return;
  }
  if (lookup.cancelled) return;
  const db::DbLine& line = lookup.line;
  const QString whole = Q(line.Text());
  ShowDbLine(whole, Q(line.title), Q(line.source));
  if (lookup.header) {
    db_fill_ = DbFill{*lookup.header, lookup.file_size};
    SyncDbButton();
  } else if (!lookup.no_header.empty()) {
    DbButton->setToolTip(Q(lookup.no_header));
  }
}

void HeaderEditorPanel::DbButtonClick() {
  if (!db_fill_) return;
  const NES_class header = DecodeNesHeader(db_fill_->header, db_fill_->file_size);
  const HeaderOpen filled = FillHeaderEditor(header, record_.raw);
  db_filled_ = header;
  WriteFields(*this, filled.fields);
  WriteRecord(*this, filled.record);
  ApplyControls(filled.controls);
  HeaderErrorLabel->clear();
  SyncDbLabel();
}

void HeaderEditorPanel::MainControlsEnabled() {
  // The listing hid the panel (closed, saved): its lookup is of no use now.
  db_task_.Abandon();
}

}  // namespace kestrel
