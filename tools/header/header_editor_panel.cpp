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
#include "ui_header_editor_panel.h"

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

HeaderFields ReadFields(const Ui::HeaderEditorPanel& f) {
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
void WriteFields(Ui::HeaderEditorPanel& f, const HeaderFields& fields) {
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

void ShowModified(Ui::HeaderEditorPanel& f, bool modified) {
  QPalette palette = f.ModifiedLabel->palette();
  palette.setColor(QPalette::WindowText, ColourOf(ModifiedColour(modified)));
  f.ModifiedLabel->setPalette(palette);
  f.SaveHeaderButton->setEnabled(modified);
}

void WriteRecord(Ui::HeaderEditorPanel& f, const HeaderRecordView& record) {
  SetEditText(f.hex_box, Q(record.hex));
  SetEditText(f.full_box, Q(Cp437ToUtf8(record.ascii)));
  ShowModified(f, record.modified);
}

// The record as the fields make it now, from `filled` where "From database" filled them;
// throws while a number field holds no number.
HeaderUpdate CurrentRecord(const Ui::HeaderEditorPanel& f, const NES_class& cur_nes,
                           const NES_class* filled) {
  if (filled)
    return UpdateHeader(ReadFields(f), S(f.hex_box->text()), *filled, cur_nes.raw);
  return UpdateHeader(ReadFields(f), S(f.hex_box->text()), cur_nes);
}

}  // namespace

HeaderEditorPanel::HeaderEditorPanel(PanelHost& host)
    : Panel(host, {"AdvancedBox", QStringLiteral("Advanced iNES Information"), QColor(255, 0, 0),
                   {361, 193}}),
      AdvancedBox(box()),
      AdvancedBoxCloseButton(close_button()),
      ui_(std::make_unique<Ui::HeaderEditorPanel>()) {
  Build();
  BuildDbControls();
  // The rows last, as the window filled them: the first row runs Update once.
  WideListComboBox* mappers = ui_->ComboBox1;
  for (std::string_view row : MapperNames) mappers->addItem(Q(row));
  // The closed list shows the first name ("NROM - (No Mapper)") whole, in a narrower face
  // where the design face is too wide; the open list keeps the design face.
  mappers->view()->setFont(mappers->font());
  mappers->setFont(FontToFit(mappers->font(), mappers->itemText(0), mappers->TextRoom()));
  host.OnCommand(WindowCommand::HeaderEditor, [this] { AdvancedButtonClick(); });
  host.OnCommand(WindowCommand::ClearInes, [this] { ClearINESButtonClick(); });
}

HeaderEditorPanel::~HeaderEditorPanel() = default;

void HeaderEditorPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());
  ui_->setupUi(c);
  Ui::HeaderEditorPanel& f = *ui_;
  // What the form leaves to the code: the faces, the look, the states, the handlers.
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);
  for (QLineEdit* edit : {f.hdr_box, f.prg_box, f.chr_box, f.ram_box, f.mapp_box, f.hex_box,
                          f.full_box})
    edit->setTextMargins(1, 0, 1, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{f.hdr_box, f.hex_box, f.full_box, f.CrcLabel})
    w->setFont(fixed);
  for (QLabel* label : {f.HeaderFieldLabel, f.PrgFieldLabel, f.ChrFieldLabel, f.RamFieldLabel,
                        f.MapperFieldLabel, f.HexRecordLabel, f.AsciiRecordLabel, f.CrcLabel,
                        f.DbLabel})
    SetTextColour(label, kLabelText);
  const auto radios = {f.MirroringVertical, f.MirroringHorizontal, f.RegionNtsc, f.RegionPal};
  for (QRadioButton* radio : radios) {
    radio->setStyleSheet(kRadioStyle);
    SetTextColour(radio, kLabelText);
  }
  for (QGroupBox* group : {f.MirroringGroup, f.RegionGroup}) SetTextColour(group, kLabelText);
  for (QCheckBox* box : {f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5})
    box->setStyleSheet(kCheckBoxStyle);
  SetTextColour(f.CheckBox2, QColor(192, 192, 192));
  for (QLabel* label : std::initializer_list<QLabel*>{f.BBRamLabel, f.ATrainerLabel, f.VRAMLabel,
                                                      f.VSCartridgeLabel})
    SetTextColour(label, kLabelText);
  SetTextColour(f.HeaderErrorLabel, kErrorText);
  SetTextColour(f.Nes2Label, QColor(85, 170, 255));
  QFont bold = f.ModifiedLabel->font();
  bold.setBold(true);
  f.ModifiedLabel->setFont(bold);
  for (QPushButton* button : {f.GenerateHeaderButton, f.ReloadHeaderButton, f.SaveHeaderButton,
                              f.ClearHeaderButton, f.DbButton})
    button->setStyleSheet(kButtonStyle);
  for (QWidget* w : std::initializer_list<QWidget*>{f.prg_box, f.chr_box, f.ram_box, f.RegionGroup,
                                                   f.RegionNtsc, f.RegionPal, f.CheckBox5,
                                                   f.VSCartridgeLabel, f.DbButton})
    DimWhenDisabled(w);

  f.Nes2Label->hide();
  ShowModified(f, false);
  f.ClearHeaderButton->setEnabled(false);

  f.BBRamLabel->on_click = Handler(&HeaderEditorPanel::BBRamLabelClick);
  f.ATrainerLabel->on_click = Handler(&HeaderEditorPanel::ATrainerLabelClick);
  f.VRAMLabel->on_click = Handler(&HeaderEditorPanel::VRAMLabelClick);
  f.VSCartridgeLabel->on_click = Handler(&HeaderEditorPanel::VSCartridgeLabelClick);

  // Every field runs Update; the writes inside Update are blocked, so it runs once.
  for (QLineEdit* edit : {f.hdr_box, f.prg_box, f.chr_box, f.ram_box, f.mapp_box})
    connect(edit, &QLineEdit::textChanged, this, Handler(&HeaderEditorPanel::hdr_boxChange));
  connect(f.ComboBox1, &QComboBox::currentIndexChanged, this,
          Handler(&HeaderEditorPanel::hdr_boxChange));
  for (QCheckBox* box : {f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5})
    connect(box, &QCheckBox::toggled, this, Handler(&HeaderEditorPanel::hdr_boxChange));
  for (QRadioButton* radio : radios)
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on) host().Guarded([this] { hdr_boxChange(); });
    });
  connect(f.GenerateHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::GenerateHeaderButtonClick));
  connect(f.ReloadHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::ReloadHeaderButtonClick));
  connect(f.SaveHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::SaveHeaderButtonClick));
  connect(f.ClearHeaderButton, &QPushButton::clicked, this,
          Handler(&HeaderEditorPanel::ClearHeaderButtonClick));
}

// ---- NES 2.0 and the checksum ----------------------------------------------------------

void HeaderEditorPanel::ApplyControls(const HeaderControls& controls) {
  // An NES 2.0 header keeps bytes 7-15: the fields that would write there do nothing.
  ui_->Nes2Label->setVisible(controls.nes2);
  ui_->prg_box->setEnabled(controls.prg);
  ui_->chr_box->setEnabled(controls.chr);
  ui_->ram_box->setEnabled(controls.ram);
  ui_->RegionGroup->setEnabled(controls.region);
  ui_->CheckBox5->setEnabled(controls.vs);
  ui_->VSCartridgeLabel->setEnabled(controls.vs);
  ui_->mapp_box->setMaxLength(controls.mapper_max > 999 ? 4 : 3);
  // Numbers above the table have no row.
  ui_->ComboBox1->setPlaceholderText(controls.nes2 ? QStringLiteral("No Info") : QString());
}

void HeaderEditorPanel::StopCrc() {
  crc_task_.Abandon();
}

void HeaderEditorPanel::StartCrc(const fs::path& path, const NES_class& record) {
  ui_->CrcLabel->setText(QStringLiteral("CRC32: ..."));
  ui_->CrcLabel->setToolTip(QString());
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
        if (!text->isNull()) ui_->CrcLabel->setText(*text);  // null: stopped on the way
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
  WriteFields(*ui_, open.fields);
  WriteRecord(*ui_, open.record);
  ui_->HeaderErrorLabel->clear();
  ApplyControls(open.controls);
  if (open.loaded && entry->kind == EntryKind::Nes)
    StartCrc(host().CurrentListing().FullPath(*entry), record_);
  else {
    StopCrc();
    ui_->CrcLabel->clear();
  }
  ui_->ClearHeaderButton->setEnabled(open.clear_enabled);
  const layout::ListArea list = host().ListArea();
  const PanelPlace place =
      EditorPanelPlace(list.top, list.width, list.height, AdvancedBox->width(), AdvancedBox->height());
  AdvancedBox->move(place.left, place.top);
  ui_->SaveHeaderButton->setEnabled(false);
  if (entry) ui_->ReloadHeaderButton->setEnabled(open.reload_enabled);
  StartDbLookup(open.loaded ? entry : nullptr);
  Open();
}

void HeaderEditorPanel::hdr_boxChange() {
  HeaderUpdate update;
  try {
    update = CurrentRecord(*ui_, record_, FilledFromDb());
  } catch (const IoError& e) {
    // Half-typed numbers are common: say why beside the record, which stays as it was,
    // instead of a message box at every key.
    ui_->HeaderErrorLabel->setText(Q(e.reason()));
    return;
  }
  ui_->HeaderErrorLabel->clear();
  WriteFields(*ui_, update.fields);
  if (!update.record.hex.empty()) WriteRecord(*ui_, update.record);
}

// Each label toggles its check box, whose change runs Update.
void HeaderEditorPanel::VSCartridgeLabelClick() { ui_->CheckBox5->toggle(); }
void HeaderEditorPanel::ATrainerLabelClick() { ui_->CheckBox4->toggle(); }
void HeaderEditorPanel::VRAMLabelClick() { ui_->CheckBox3->toggle(); }
void HeaderEditorPanel::BBRamLabelClick() { ui_->CheckBox2->toggle(); }

void HeaderEditorPanel::GenerateHeaderButtonClick() {
  const HeaderUpdate generated = GenerateHeader(record_);
  ApplyControls(ControlsFor(record_));
  ui_->ReloadHeaderButton->setEnabled(false);
  if (generated.fields.mapper_focused) ui_->mapp_box->setFocus();
  WriteFields(*ui_, generated.fields);
  WriteRecord(*ui_, generated.record);
  ui_->HeaderErrorLabel->clear();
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
  const HeaderUpdate current = CurrentRecord(*ui_, record_, FilledFromDb());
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

void HeaderEditorPanel::BuildDbControls() {
  Ui::HeaderEditorPanel& f = *ui_;
  db_cache_ = std::make_shared<db::DbSetCache>();
  f.DbButton->setToolTip(QLatin1String(kDbButtonHint));
  f.DbButton->setEnabled(false);
  connect(f.DbButton, &QPushButton::clicked, this, Handler(&HeaderEditorPanel::DbButtonClick));

  // After Update (connected before): the error it set or cleared decides.
  const auto sync = [this] { SyncDbLabel(); };
  for (QLineEdit* edit : {f.hdr_box, f.prg_box, f.chr_box, f.ram_box, f.mapp_box})
    connect(edit, &QLineEdit::textChanged, this, sync);
  connect(f.ComboBox1, &QComboBox::currentIndexChanged, this, sync);
  for (QCheckBox* box : {f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5})
    connect(box, &QCheckBox::toggled, this, sync);
  for (QRadioButton* radio :
       {f.MirroringVertical, f.MirroringHorizontal, f.RegionNtsc, f.RegionPal})
    connect(radio, &QRadioButton::toggled, this, sync);
  // A generated header is not the database's: Update works from it again.
  connect(f.GenerateHeaderButton, &QPushButton::clicked, this, [this] {
    db_filled_.reset();
    SyncDbLabel();
  });
}

void HeaderEditorPanel::SyncDbLabel() {
  ui_->DbLabel->setVisible(ui_->HeaderErrorLabel->text().isEmpty());
  SyncDbButton();
}

void HeaderEditorPanel::SyncDbButton() {
  if (!db_fill_) {
    ui_->DbButton->setEnabled(false);  // the lookup's hint says why, where it knows
    return;
  }
  // The file's header agrees, or a fill was made.
  const NES_class* filled = FilledFromDb();
  const bool same = FieldsMakeHeader(
      ReadFields(*ui_), S(ui_->hex_box->text()), filled ? *filled : record_,
      std::string(db_fill_->header.begin(), db_fill_->header.end()));
  ui_->DbButton->setEnabled(!same);
  ui_->DbButton->setToolTip(QLatin1String(same ? kDbAgreesHint : kDbButtonHint));
}

void HeaderEditorPanel::ShowDbLine(const QString& whole, const QString& title,
                                   const QString& source) {
  // The whole line where it fits; else the status gives way, cut with "…": the title
  // and source stay readable, in the panel's own face. Only a title too long for the
  // line on its own is cut too. The hint holds it all.
  const int room = ui_->DbLabel->width();
  const QFont font = PanelFont();
  ui_->DbLabel->setFont(font);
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
  ui_->DbLabel->setText(shown);
  ui_->DbLabel->setToolTip(shown == whole ? QString() : whole);
}

void HeaderEditorPanel::StartDbLookup(const tf_list* entry) {
  db_task_.Abandon();
  db_fill_.reset();
  db_filled_.reset();
  ui_->DbButton->setEnabled(false);
  ui_->DbButton->setToolTip(QLatin1String(kDbButtonHint));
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
    ui_->DbButton->setToolTip(Q(lookup.no_header));
  }
}

void HeaderEditorPanel::DbButtonClick() {
  if (!db_fill_) return;
  const NES_class header = DecodeNesHeader(db_fill_->header, db_fill_->file_size);
  const HeaderOpen filled = FillHeaderEditor(header, record_.raw);
  db_filled_ = header;
  WriteFields(*ui_, filled.fields);
  WriteRecord(*ui_, filled.record);
  ApplyControls(filled.controls);
  ui_->HeaderErrorLabel->clear();
  SyncDbLabel();
}

void HeaderEditorPanel::MainControlsEnabled() {
  // The listing hid the panel (closed, saved): its lookup is of no use now.
  db_task_.Abandon();
}

}  // namespace kestrel
