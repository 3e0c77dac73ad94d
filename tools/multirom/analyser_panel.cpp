#include "tools/multirom/analyser_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/io_error.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/multirom/analyser_grids_panel.h"
#include "tools/multirom/found_list.h"
#include "ui_analyser_panel.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOpenFilter = "iNES files|*.nes|Binary files|*.bin|All files|*.*";
constexpr const char* kListFilter = "Text files|*.txt|All files|*.*";
constexpr const char* kBinaryFilter = "Binary files|*.bin|All files|*.*";
// The panel's height, and what it grows by for the banks grid under the save button:
// the controls above keep their places, and at the window's smallest the grown panel
// still fits between the menu bar and the window's bottom (347 pixels of the window's
// client area below the highest place a panel takes). The grid (its place in the form)
// starts just under the save button and holds its header and three games above the
// frame's last line.
constexpr int kPanelHeight = 302;
constexpr int kBanksBand = 45;

}  // namespace

// One search: what it was asked, what it found (the worker's until the completion step),
// and what the panel showed before it, given back when the dump changes under it.
struct AnalizePanel::SearchJob {
  AnalyseRequest request;
  AnalyseResult result;
  std::vector<FoundRow> rows_before;
  std::vector<BankResult> banks_before;
  QString count_before;
  QString health_before;
};

AnalizePanel::AnalizePanel(PanelHost& host)
    : Panel(host, {"AnalizeBox",
                   QStringLiteral("Analize MultiROM"),
                   QColor(128, 128, 128),
                   {385, kPanelHeight}}),
      ui_(std::make_unique<Ui::AnalizePanel>()) {
  Build();
  Connect();
  host.OnCommand(WindowCommand::AnalizeMultiRom, [this] { OpenEmpty(); });
}

// The task abandons a search still running and waits for it; its rows are not taken.
AnalizePanel::~AnalizePanel() = default;

void AnalizePanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());
  ui_->setupUi(c);
  Ui::AnalizePanel& f = *ui_;
  // What the form leaves to the code: the look, the fitted faces, the grids' models, the
  // grid's menu, the controls hidden for their state.
  for (QLabel* label : std::initializer_list<QLabel*>{
           f.ROMpartLabel, f.MultiROMPathLabel, f.FullSearchLabel, f.ToleranceLabel, f.BanksLabel,
           f.FoundedLabel, f.TimeLabel, f.CountLabel, f.HealthLabel})
    SetTextColour(label, kLabelText);
  for (QLineEdit* edit : {f.Edit1, f.Edit2, f.Edit3}) edit->setTextMargins(1, 0, 1, 0);
  for (QCheckBox* box : {f.CheckBox1, f.BanksCheckBox}) box->setStyleSheet(kCheckBoxStyle);
  for (QPushButton* button :
       {f.ROMpartButton, f.MultiROMButton, f.AnalizeMultiROMButton, f.SaveListButton})
    button->setStyleSheet(kButtonStyle);
  f.PartButton->setStyleSheet(kButtonStyle +
                              QStringLiteral("QPushButton:checked { background: rgb(85,85,85); }"));
  // Typing goes through the key filter; this keeps pasted or dropped text to digits too.
  f.Edit3->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), f.Edit3));
  f.Edit3->installEventFilter(this);
  // Their whole texts show (the colon too): a narrower face where the design one is too wide.
  for (QLabel* label : std::initializer_list<QLabel*>{f.BanksLabel, f.FoundedLabel})
    label->setFont(FontToFit(label->font(), label->text(), label->width()));
  f.TimeLabel->hide();

  found_rows_ = new FoundRowsModel(f.StringGrid1);
  SetUpFoundGrid(*f.StringGrid1, *found_rows_);
  f.StringGrid1->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  for (QLabel* label : {f.CountLabel, f.HealthLabel}) label->setFont(AnalyserSmallFont());
  banks_rows_ = new BanksModel(f.BanksGrid);
  SetUpBanksGrid(*f.BanksGrid, *banks_rows_);
  f.BanksGrid->hide();

  grid_menu_ = new QMenu(f.StringGrid1);
  grid_menu_->setObjectName(QStringLiteral("aPopup"));
  grid_menu_->addActions({f.Replace1, f.Export1});
}

void AnalizePanel::Connect() {
  connect(ui_->ROMpartButton, &QPushButton::clicked, this, Handler(&AnalizePanel::BrowseDump));
  connect(ui_->MultiROMButton, &QPushButton::clicked, this, Handler(&AnalizePanel::BrowseFolder));
  for (QLineEdit* edit : {ui_->Edit1, ui_->Edit2, ui_->Edit3})
    connect(edit, &QLineEdit::textChanged, this, Handler(&AnalizePanel::UpdateSearchButton));
  connect(ui_->PartButton, &QPushButton::clicked, this, Handler(&AnalizePanel::ShowPart));
  connect(ui_->CheckBox1, &QCheckBox::toggled, this, Handler(&AnalizePanel::UpdateToleranceInputs));
  ui_->FullSearchLabel->on_click = Handler(&AnalizePanel::ToggleFullSearch);
  connect(ui_->BanksCheckBox, &QCheckBox::toggled, this, Handler(&AnalizePanel::ShowBanksGrid));
  ui_->BanksLabel->on_click = [this] { ui_->BanksCheckBox->toggle(); };
  ui_->ToleranceLabel->on_click = Handler(&AnalizePanel::ToggleFullSearch);
  connect(ui_->AnalizeMultiROMButton, &QPushButton::clicked, this,
          Handler(&AnalizePanel::StartSearch));
  connect(ui_->SaveListButton, &QPushButton::clicked, this, Handler(&AnalizePanel::SaveList));
  connect(ui_->Export1, &QAction::triggered, this, Handler(&AnalizePanel::ExportSelectedRow));
  connect(ui_->Replace1, &QAction::triggered, this, Handler(&AnalizePanel::ReplaceSelectedRow));
  connect(ui_->StringGrid1, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    host().Guarded([&] {
      PrepareGridMenu(&pos);
      grid_menu_->popup(ui_->StringGrid1->viewport()->mapToGlobal(pos));
    });
  });
  connect(ui_->StringGrid1->horizontalHeader(), &QWidget::customContextMenuRequested, this,
          [this](QPoint pos) {
            host().Guarded([&] {
              PrepareGridMenu(nullptr);
              grid_menu_->popup(ui_->StringGrid1->horizontalHeader()->mapToGlobal(pos));
            });
          });
  UpdateToleranceInputs();
}

// ---- The grid -------------------------------------------------------------------------

void AnalizePanel::ClearBanks() {
  banks_.clear();
  banks_rows_->SetBanks(banks_);
  ShowHealth(QString());
}

void AnalizePanel::ShowRows() {
  found_rows_->SetRows(rows_);
  if (!rows_.empty()) ui_->StringGrid1->setCurrentIndex(found_rows_->index(0, 0));
}

const FoundRow* AnalizePanel::SelectedRow() const {
  const int row = ui_->StringGrid1->currentIndex().row();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

void AnalizePanel::ShowHealth(const QString& text) {
  QScrollArea* area = ui_->HealthArea;
  QLabel& label = *ui_->HealthLabel;
  const QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  QFont font = AnalyserSmallFont();
  // The room a line has: less the scroll bar when the lines are more than the area shows.
  int room = area->width();
  if (lines.size() * QFontMetrics(font).lineSpacing() > area->height())
    room -= area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  room -= 2 * label.margin() + label.contentsMargins().left() + label.contentsMargins().right();
  QString widest;
  for (const QString& line : lines)
    if (QFontMetrics(font).horizontalAdvance(line) > QFontMetrics(font).horizontalAdvance(widest))
      widest = line;
  font = FontToFit(font, widest, room, 9);
  label.setFont(font);
  const QFontMetrics metrics(font);
  QStringList shown;
  for (const QString& line : lines) shown << metrics.elidedText(line, Qt::ElideRight, room);
  label.setText(shown.join(QLatin1Char('\n')));
  label.setToolTip(text);
}

// ---- Opening and the inputs -------------------------------------------------------------

// No rows, no count, no banks and an empty bar: a fresh panel or a search starting.
void AnalizePanel::ClearResults() {
  rows_.clear();
  ShowRows();
  ui_->CountLabel->clear();
  ClearBanks();
  ui_->AnalizeBar->setRange(0, 1);
  ui_->AnalizeBar->setValue(0);
}

void AnalizePanel::OpenEmpty() {
  // A search cancelled by the last close may still be winding down.
  StopSearch();
  Open();
  ui_->SaveListButton->setEnabled(false);
  ClearResults();
  ui_->Edit2->setText(Q(host().CurrentFolder().string()));
  UpdateSearchButton();
}

void AnalizePanel::BrowseDump() {
  QFileDialog dialog(box()->window(), QString(), Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kOpenFilter, 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  ui_->Edit1->setText(Q(fs::absolute(PathOf(chosen)).lexically_normal().string()));
}

void AnalizePanel::BrowseFolder() {
  QFileDialog dialog(box()->window(), QStringLiteral("Select Path of ROMs"),
                     Q(host().CurrentFolder().string()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  ui_->Edit2->setText(Q(fs::absolute(PathOf(chosen)).lexically_normal().string()));
}

void AnalizePanel::UpdateSearchButton() {
  std::error_code error;
  const bool part =
      !ui_->Edit1->text().isEmpty() && fs::is_regular_file(PathOf(ui_->Edit1->text()), error);
  const bool folder =
      !ui_->Edit2->text().isEmpty() && fs::is_directory(PathOf(ui_->Edit2->text()), error);
  ui_->AnalizeMultiROMButton->setEnabled(!searching() && part && folder &&
                                         !ui_->Edit3->text().isEmpty());
}

void AnalizePanel::ShowPart() {
  ui_->PartButton->setText(ui_->PartButton->isChecked() ? QStringLiteral("CHR")
                                                        : QStringLiteral("PRG"));
}

void AnalizePanel::UpdateToleranceInputs() {
  const bool tolerance = !ui_->CheckBox1->isChecked() && !searching();
  ui_->ToleranceLabel->setEnabled(tolerance);
  ui_->Edit3->setEnabled(tolerance);
}

void AnalizePanel::ToggleFullSearch() {
  ui_->CheckBox1->toggle();
}

void AnalizePanel::ShowBanksGrid() {
  const bool shown = ui_->BanksCheckBox->isChecked();
  ui_->BanksGrid->setVisible(shown);
  const int height = kPanelHeight + (shown ? kBanksBand : 0);
  // A collapsed panel gets its height back when it expands.
  if (box()->height() != layout::kCollapsedHeight && box()->height() != height)
    box()->resize(box()->width(), height);
}

bool AnalizePanel::ToleranceKeyAccepted(const QKeyEvent& key) const {
  // Keys that type nothing (arrows, Delete, Tab) are the edit's own.
  if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete || key.text().isEmpty())
    return true;
  const QString text = key.text();
  const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
  return digit && ui_->Edit3->text().size() < 2;
}

bool AnalizePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Edit3 && event->type() == QEvent::KeyPress &&
      !ToleranceKeyAccepted(*static_cast<QKeyEvent*>(event)))
    return true;
  return Panel::eventFilter(watched, event);
}

void AnalizePanel::LockInputs(bool locked) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui_->ROMpartButton, ui_->MultiROMButton, ui_->PartButton, ui_->CheckBox1,
           ui_->FullSearchLabel, ui_->BanksCheckBox, ui_->BanksLabel})
    w->setEnabled(!locked);
  UpdateToleranceInputs();
  UpdateSearchButton();
  ui_->SaveListButton->setEnabled(!locked && !rows_.empty());
}

// ---- The search ------------------------------------------------------------------------

AnalyseRequest AnalizePanel::Request() const {
  AnalyseRequest request;
  request.dump = PathOf(ui_->Edit1->text());
  request.folder = PathOf(ui_->Edit2->text());
  request.part = ui_->PartButton->isChecked() ? ChipPart::Chr : ChipPart::Prg;
  if (!ui_->CheckBox1->isChecked()) request.tolerance = ui_->Edit3->text().toInt();
  request.banks = ui_->BanksCheckBox->isChecked();
  return request;
}

void AnalizePanel::StartSearch() {
  if (searching() || !ui_->AnalizeMultiROMButton->isEnabled()) return;
  auto job = std::make_shared<SearchJob>();
  job->request = Request();
  // Kept aside: a search whose dump changes under it gives them back.
  job->rows_before = std::move(rows_);
  job->banks_before = std::move(banks_);
  job->count_before = ui_->CountLabel->text();
  job->health_before = ui_->HealthLabel->toolTip();  // whole, where a line was cut
  ClearResults();
  ui_->TimeLabel->setText(QLatin1String(kNoEstimateText));
  ui_->TimeLabel->show();
  search_task_.Start([request = job->request,
                      job](Progress& progress) { Analyse(request, job->result, &progress); },
                     [this, job](std::exception_ptr failure) {
                       host().Guarded([&] { SearchEnded(*job, failure); });
                     },
                     [this](const TaskState& state) { ShowProgress(state); });
  LockInputs(true);
}

void AnalizePanel::ShowProgress(const TaskState& state) {
  if (state.total >= 0) {
    // An empty range would make the bar a busy indicator.
    ui_->AnalizeBar->setRange(0, std::max(state.total, 1));
    ui_->AnalizeBar->setValue(std::min(state.done, state.total));
  }
  if (!state.text.empty()) ui_->TimeLabel->setText(Q(state.text));
}

void AnalizePanel::SearchEnded(SearchJob& job, std::exception_ptr failure) {
  const AnalyseResult& result = job.result;
  if (!failure && result.dump_changed) {
    rows_ = std::move(job.rows_before);
    ShowRows();
    ui_->CountLabel->setText(job.count_before);
    banks_ = std::move(job.banks_before);
    banks_rows_->SetBanks(banks_);
    ShowHealth(job.health_before);
    ui_->TimeLabel->hide();
    LockInputs(false);
    host().ShowError(Q(IoError(job.request.dump, kDumpChanged).what()));
    return;
  }
  rows_ = std::move(job.result.rows);
  searched_ = job.request;
  ShowRows();
  // Also after a failure: the time left of a search that has ended is none.
  ui_->TimeLabel->hide();
  if (!failure) {
    ui_->AnalizeBar->setRange(0, std::max(result.games, 1));
    ui_->AnalizeBar->setValue(result.done);
    ui_->CountLabel->setText(Q(CountLineText(result.counts)));
    banks_ = std::move(job.result.banks);
    banks_rows_->SetBanks(banks_);
    ShowHealth(Q(HealthText(result.health)));
  }
  LockInputs(false);
  // Runs inside the host's guard, which shows the failure's text.
  if (failure) std::rethrow_exception(failure);
  // The search went on past the games it could not read; say which they were.
  if (!result.unreadable.empty()) host().ShowError(Q(UnreadableGamesText(result.unreadable)));
}

void AnalizePanel::StopSearch() {
  if (!searching()) return;
  search_task_.Cancel();
  search_task_.Wait();
}

void AnalizePanel::Closing(QObject*) {
  // The rows of the games done by then still come, ordered, into the hidden grid.
  search_task_.Cancel();
}

void AnalizePanel::MainControlsDisabled() {
  ui_->SaveListButton->setEnabled(false);
}

// ---- The found-games list --------------------------------------------------------------

void AnalizePanel::SaveList() {
  if (rows_.empty()) return;
  QFileDialog dialog(box()->window(), QStringLiteral("Save game list"),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, kListFilter, QStringLiteral("txt"), QStringLiteral("gamelist"));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // The dump, part and folder of the search the rows come from, as kestrel-cli saves.
  SaveFoundList(PathOf(chosen), rows_, searched_, LocalDateTimeText(std::time(nullptr)));
}

void AnalizePanel::PrepareGridMenu(const QPoint* pos) {
  const bool enabled = ui_->SaveListButton->isEnabled();
  ui_->Replace1->setEnabled(enabled);
  ui_->Export1->setEnabled(enabled);
  if (!enabled || !pos) return;
  const int row = ui_->StringGrid1->rowAt(pos->y());
  if (row >= 0 && row < static_cast<int>(rows_.size()))
    ui_->StringGrid1->setCurrentIndex(found_rows_->index(row, 0));
}

void AnalizePanel::ExportSelectedRow() {
  const FoundRow* row = SelectedRow();
  if (!row) return;
  QFileDialog dialog(box()->window(), QStringLiteral("Export..."),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, kBinaryFilter, QStringLiteral("bin"), Q(ExportFileName(*row)));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  ExportStretch(PathOf(ui_->Edit1->text()), row->begin, row->end, PathOf(chosen));
}

void AnalizePanel::ReplaceSelectedRow() {
  const FoundRow* row = SelectedRow();
  if (!row) return;
  const int index = ui_->StringGrid1->currentIndex().row();
  QFileDialog dialog(box()->window(), QStringLiteral("Replace..."),
                     Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kOpenFilter, 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  if (!ReplaceRow(PathOf(ui_->Edit1->text()), rows_[static_cast<std::size_t>(index)],
                  PathOf(chosen))) {
    host().ShowMessage(QLatin1String(kFileTooBig));
    return;
  }
  found_rows_->SetRow(index, rows_[static_cast<std::size_t>(index)]);
}

}  // namespace kestrel
