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
#include "tools/multirom/analyser_grids.h"
#include "tools/multirom/found_list.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOpenFilter = "iNES files|*.nes|Binary files|*.bin|All files|*.*";
constexpr const char* kListFilter = "Text files|*.txt|All files|*.*";
constexpr const char* kBinaryFilter = "Binary files|*.bin|All files|*.*";
// The panel's height, and what it grows by for the banks grid under the save button:
// the controls above keep their places, and at the window's smallest the grown panel
// still fits between the menu bar and the window's bottom (347 pixels of the window's
// client area below the highest place a panel takes). The grid starts just under the
// save button and holds its header and three games.
constexpr int kPanelHeight = 302;
constexpr int kBanksBand = 45;
constexpr int kBanksTop = 298;
static_assert(kBanksTop + kBanksGridHeight < kPanelHeight + kBanksBand, "the frame's last line");

// The health label (objectName HealthLabel) inside a frameless area at `geometry` that
// scrolls it when its lines do not fit.
QLabel* MakeHealthLabel(QWidget* parent, const QRect& geometry) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QStringLiteral("HealthArea"));
  area->setGeometry(geometry);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  QLabel* label = AddLabel(area, QString(), geometry);
  label->setObjectName(QStringLiteral("HealthLabel"));
  label->setFont(AnalyserSmallFont());
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  area->setWidget(label);
  return label;
}

// Shows `text` (lines joined by line feeds) in the label one line a row: in a narrower
// face where a line is wider than the area, cut with "…" only where even that face is
// too wide. The hint holds the whole text.
void ShowHealth(QLabel& label, const QString& text) {
  auto* area = qobject_cast<QScrollArea*>(label.parentWidget()->parentWidget());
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
                   {385, kPanelHeight}}) {
  Build();
  Connect();
  host.OnCommand(WindowCommand::AnalizeMultiRom, [this] { OpenEmpty(); });
}

// The task abandons a search still running and waits for it; its rows are not taken.
AnalizePanel::~AnalizePanel() = default;

void AnalizePanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());

  dump_label_ = AddLabel(c, QStringLiteral("part of MultiROM:"), {8, 18, 200, 14});
  dump_label_->setObjectName(QStringLiteral("ROMpartLabel"));
  dump_edit_ = AddEdit(c, "Edit1", {8, 32, 300, 20}, 0);
  dump_edit_->setReadOnly(true);
  dump_browse_button_ =
      AddButton(c, "ROMpartButton", QStringLiteral("Browse"), QString(), {314, 32, 63, 20});

  folder_label_ =
      AddLabel(c, QStringLiteral("Path of ROMs to search in MultiROM:"), {8, 54, 240, 14});
  folder_label_->setObjectName(QStringLiteral("MultiROMPathLabel"));
  folder_edit_ = AddEdit(c, "Edit2", {8, 68, 300, 20}, 0);
  folder_edit_->setReadOnly(true);
  folder_browse_button_ =
      AddButton(c, "MultiROMButton", QStringLiteral("Browse"), QString(), {314, 68, 63, 20});

  part_button_ =
      AddButton(c, "PartButton", QStringLiteral("PRG"), QStringLiteral("PRG/CHR"), {8, 92, 40, 20});
  part_button_->setCheckable(true);
  part_button_->setStyleSheet(part_button_->styleSheet() +
                              QStringLiteral("QPushButton:checked { background: rgb(85,85,85); }"));
  full_search_check_ = AddCheckBox(c, nullptr, "CheckBox1", {58, 94, 13, 16});
  full_search_check_->setChecked(true);
  full_search_label_ =
      AddClickLabel(c, "FullSearchLabel", QStringLiteral("Full ROM search"), {73, 93, 92, 18});
  tolerance_label_ =
      AddClickLabel(c, "ToleranceLabel", QStringLiteral("Tolerance % >"), {176, 93, 80, 18});
  tolerance_edit_ = AddEdit(c, "Edit3", {256, 92, 26, 20}, 2);
  tolerance_edit_->setText(QStringLiteral("90"));
  // Typing goes through the key filter; this keeps pasted or dropped text to digits too.
  tolerance_edit_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,2}")), tolerance_edit_));
  tolerance_edit_->installEventFilter(this);
  banks_check_ = AddCheckBox(c, nullptr, "BanksCheckBox", {290, 94, 13, 16});
  banks_label_ =
      AddClickLabel(c, "BanksLabel", QStringLiteral("Banks anywhere"), {305, 93, 72, 18});
  banks_label_->setFont(
      FontToFit(banks_label_->font(), banks_label_->text(), banks_label_->width()));

  found_label_ = AddLabel(c, QStringLiteral("Founded Games in MultiROM:"), {8, 120, 160, 14});
  found_label_->setObjectName(QStringLiteral("FoundedLabel"));
  // Its colon shows too: a narrower face where the design one is too wide.
  found_label_->setFont(
      FontToFit(found_label_->font(), found_label_->text(), found_label_->width()));
  time_left_label_ = AddLabel(c, QLatin1String(kNoEstimateText), {170, 120, 56, 14});
  time_left_label_->setObjectName(QStringLiteral("TimeLabel"));
  time_left_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_left_label_->hide();
  search_button_ = AddButton(c, "AnalizeMultiROMButton", QStringLiteral("Analize MultiROM"),
                             QString(), {232, 116, 145, 20});
  search_button_->setEnabled(false);

  found_grid_ = new QTableView(c);
  found_grid_->setObjectName(QStringLiteral("StringGrid1"));
  found_grid_->setGeometry(8, 140, 369, 98);
  found_rows_ = new FoundRowsModel(found_grid_);
  SetUpFoundGrid(*found_grid_, *found_rows_);
  found_grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  found_grid_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);

  count_label_ = AddLabel(c, QString(), {8, 239, 369, 24});
  count_label_->setObjectName(QStringLiteral("CountLabel"));
  count_label_->setWordWrap(true);
  count_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  count_label_->setFont(AnalyserSmallFont());

  progress_bar_ = new QProgressBar(c);
  progress_bar_->setObjectName(QStringLiteral("AnalizeBar"));
  progress_bar_->setGeometry(8, 264, 369, 8);
  progress_bar_->setTextVisible(false);
  progress_bar_->setRange(0, 1);
  progress_bar_->setValue(0);

  save_list_button_ = AddButton(c, "SaveListButton", QStringLiteral("Save founded game list"),
                                QString(), {8, 277, 160, 20});
  save_list_button_->setEnabled(false);
  health_label_ = MakeHealthLabel(c, {176, 274, 201, kBanksTop - 274});
  banks_grid_ = new QTableView(c);
  banks_grid_->setObjectName(QStringLiteral("BanksGrid"));
  banks_grid_->setGeometry(8, kBanksTop, 369, kBanksGridHeight);
  banks_rows_ = new BanksModel(banks_grid_);
  SetUpBanksGrid(*banks_grid_, *banks_rows_);
  banks_grid_->hide();

  grid_menu_ = new QMenu(found_grid_);
  grid_menu_->setObjectName(QStringLiteral("aPopup"));
  replace_action_ = grid_menu_->addAction(QStringLiteral("Replace..."));
  replace_action_->setObjectName(QStringLiteral("Replace1"));
  export_action_ = grid_menu_->addAction(QStringLiteral("Export..."));
  export_action_->setObjectName(QStringLiteral("Export1"));
}

void AnalizePanel::Connect() {
  connect(dump_browse_button_, &QPushButton::clicked, this, Handler(&AnalizePanel::BrowseDump));
  connect(folder_browse_button_, &QPushButton::clicked, this, Handler(&AnalizePanel::BrowseFolder));
  for (QLineEdit* edit : {dump_edit_, folder_edit_, tolerance_edit_})
    connect(edit, &QLineEdit::textChanged, this, Handler(&AnalizePanel::UpdateSearchButton));
  connect(part_button_, &QPushButton::clicked, this, Handler(&AnalizePanel::ShowPart));
  connect(full_search_check_, &QCheckBox::toggled, this,
          Handler(&AnalizePanel::UpdateToleranceInputs));
  full_search_label_->on_click = Handler(&AnalizePanel::ToggleFullSearch);
  connect(banks_check_, &QCheckBox::toggled, this, Handler(&AnalizePanel::ShowBanksGrid));
  banks_label_->on_click = [this] { banks_check_->toggle(); };
  tolerance_label_->on_click = Handler(&AnalizePanel::ToggleFullSearch);
  connect(search_button_, &QPushButton::clicked, this, Handler(&AnalizePanel::StartSearch));
  connect(save_list_button_, &QPushButton::clicked, this, Handler(&AnalizePanel::SaveList));
  connect(export_action_, &QAction::triggered, this, Handler(&AnalizePanel::ExportSelectedRow));
  connect(replace_action_, &QAction::triggered, this, Handler(&AnalizePanel::ReplaceSelectedRow));
  connect(found_grid_, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    host().Guarded([&] {
      PrepareGridMenu(&pos);
      grid_menu_->popup(found_grid_->viewport()->mapToGlobal(pos));
    });
  });
  connect(found_grid_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
          [this](QPoint pos) {
            host().Guarded([&] {
              PrepareGridMenu(nullptr);
              grid_menu_->popup(found_grid_->horizontalHeader()->mapToGlobal(pos));
            });
          });
  UpdateToleranceInputs();
}

// ---- The grid -------------------------------------------------------------------------

void AnalizePanel::ClearBanks() {
  banks_.clear();
  banks_rows_->SetBanks(banks_);
  ShowHealth(*health_label_, QString());
}

void AnalizePanel::ShowRows() {
  found_rows_->SetRows(rows_);
  if (!rows_.empty()) found_grid_->setCurrentIndex(found_rows_->index(0, 0));
}

const FoundRow* AnalizePanel::SelectedRow() const {
  const int row = found_grid_->currentIndex().row();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

// ---- Opening and the inputs -------------------------------------------------------------

void AnalizePanel::OpenEmpty() {
  // A search cancelled by the last close may still be winding down.
  StopSearch();
  Open();
  save_list_button_->setEnabled(false);
  rows_.clear();
  ShowRows();
  count_label_->clear();
  ClearBanks();
  progress_bar_->setRange(0, 1);
  progress_bar_->setValue(0);
  folder_edit_->setText(Q(host().CurrentFolder().string()));
  UpdateSearchButton();
}

void AnalizePanel::BrowseDump() {
  QFileDialog dialog(box()->window(), QString(), Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kOpenFilter, 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  dump_edit_->setText(Q(fs::absolute(PathOf(chosen)).lexically_normal().string()));
}

void AnalizePanel::BrowseFolder() {
  QFileDialog dialog(box()->window(), QStringLiteral("Select Path of ROMs"),
                     Q(host().CurrentFolder().string()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  folder_edit_->setText(Q(fs::absolute(PathOf(chosen)).lexically_normal().string()));
}

void AnalizePanel::UpdateSearchButton() {
  std::error_code error;
  const bool part =
      !dump_edit_->text().isEmpty() && fs::is_regular_file(PathOf(dump_edit_->text()), error);
  const bool folder =
      !folder_edit_->text().isEmpty() && fs::is_directory(PathOf(folder_edit_->text()), error);
  search_button_->setEnabled(!searching() && part && folder && !tolerance_edit_->text().isEmpty());
}

void AnalizePanel::ShowPart() {
  part_button_->setText(part_button_->isChecked() ? QStringLiteral("CHR") : QStringLiteral("PRG"));
}

void AnalizePanel::UpdateToleranceInputs() {
  const bool tolerance = !full_search_check_->isChecked() && !searching();
  tolerance_label_->setEnabled(tolerance);
  tolerance_edit_->setEnabled(tolerance);
}

void AnalizePanel::ToggleFullSearch() {
  full_search_check_->toggle();
}

void AnalizePanel::ShowBanksGrid() {
  const bool shown = banks_check_->isChecked();
  banks_grid_->setVisible(shown);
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
  return digit && tolerance_edit_->text().size() < 2;
}

bool AnalizePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tolerance_edit_ && event->type() == QEvent::KeyPress &&
      !ToleranceKeyAccepted(*static_cast<QKeyEvent*>(event)))
    return true;
  return Panel::eventFilter(watched, event);
}

void AnalizePanel::LockInputs(bool locked) {
  for (QWidget* w : std::initializer_list<QWidget*>{dump_browse_button_, folder_browse_button_,
                                                    part_button_, full_search_check_,
                                                    full_search_label_, banks_check_, banks_label_})
    w->setEnabled(!locked);
  UpdateToleranceInputs();
  UpdateSearchButton();
  save_list_button_->setEnabled(!locked && !rows_.empty());
}

// ---- The search ------------------------------------------------------------------------

AnalyseRequest AnalizePanel::Request() const {
  AnalyseRequest request;
  request.dump = PathOf(dump_edit_->text());
  request.folder = PathOf(folder_edit_->text());
  request.part = part_button_->isChecked() ? ChipPart::Chr : ChipPart::Prg;
  if (!full_search_check_->isChecked()) request.tolerance = tolerance_edit_->text().toInt();
  request.banks = banks_check_->isChecked();
  return request;
}

void AnalizePanel::StartSearch() {
  if (searching() || !search_button_->isEnabled()) return;
  auto job = std::make_shared<SearchJob>();
  job->request = Request();
  // Kept aside: a search whose dump changes under it gives them back.
  job->rows_before = std::move(rows_);
  job->banks_before = std::move(banks_);
  job->count_before = count_label_->text();
  job->health_before = health_label_->toolTip();  // whole, where a line was cut
  rows_.clear();
  ShowRows();
  count_label_->clear();
  ClearBanks();
  progress_bar_->setRange(0, 1);
  progress_bar_->setValue(0);
  time_left_label_->setText(QLatin1String(kNoEstimateText));
  time_left_label_->show();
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
    progress_bar_->setRange(0, std::max(state.total, 1));
    progress_bar_->setValue(std::min(state.done, state.total));
  }
  if (!state.text.empty()) time_left_label_->setText(Q(state.text));
}

void AnalizePanel::SearchEnded(SearchJob& job, std::exception_ptr failure) {
  const AnalyseResult& result = job.result;
  if (!failure && result.dump_changed) {
    rows_ = std::move(job.rows_before);
    ShowRows();
    count_label_->setText(job.count_before);
    banks_ = std::move(job.banks_before);
    banks_rows_->SetBanks(banks_);
    ShowHealth(*health_label_, job.health_before);
    time_left_label_->hide();
    LockInputs(false);
    host().ShowError(Q(IoError(job.request.dump, kDumpChanged).what()));
    return;
  }
  rows_ = std::move(job.result.rows);
  searched_ = job.request;
  ShowRows();
  // Also after a failure: the time left of a search that has ended is none.
  time_left_label_->hide();
  if (!failure) {
    progress_bar_->setRange(0, std::max(result.games, 1));
    progress_bar_->setValue(result.done);
    count_label_->setText(Q(CountLineText(result.counts)));
    banks_ = std::move(job.result.banks);
    banks_rows_->SetBanks(banks_);
    ShowHealth(*health_label_, Q(HealthText(result.health)));
  }
  LockInputs(false);
  // Runs inside the host's guard, which shows the failure's text.
  if (failure) std::rethrow_exception(failure);
  // The search went on past the games it could not read; say which they were.
  const std::vector<GameFailure>& failed = result.unreadable;
  if (failed.empty()) return;
  constexpr std::size_t kShown = 10;
  QStringList lines;
  for (std::size_t i = 0; i < failed.size() && i < kShown; ++i) lines << Q(failed[i].message);
  if (failed.size() > kShown)
    lines << QStringLiteral("... and %1 more").arg(static_cast<qsizetype>(failed.size() - kShown));
  host().ShowError(lines.join(QLatin1Char('\n')));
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
  save_list_button_->setEnabled(false);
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
  const bool enabled = save_list_button_->isEnabled();
  replace_action_->setEnabled(enabled);
  export_action_->setEnabled(enabled);
  if (!enabled || !pos) return;
  const int row = found_grid_->rowAt(pos->y());
  if (row >= 0 && row < static_cast<int>(rows_.size()))
    found_grid_->setCurrentIndex(found_rows_->index(row, 0));
}

void AnalizePanel::ExportSelectedRow() {
  const FoundRow* row = SelectedRow();
  if (!row) return;
  QFileDialog dialog(box()->window(), QStringLiteral("Export..."),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, kBinaryFilter, QStringLiteral("bin"), Q(ExportFileName(*row)));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  ExportStretch(PathOf(dump_edit_->text()), row->begin, row->end, PathOf(chosen));
}

void AnalizePanel::ReplaceSelectedRow() {
  const FoundRow* row = SelectedRow();
  if (!row) return;
  const int index = found_grid_->currentIndex().row();
  QFileDialog dialog(box()->window(), QStringLiteral("Replace..."),
                     Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kOpenFilter, 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  if (!ReplaceRow(PathOf(dump_edit_->text()), rows_[static_cast<std::size_t>(index)],
                  PathOf(chosen))) {
    host().ShowMessage(QLatin1String(kFileTooBig));
    return;
  }
  found_rows_->SetRow(index, rows_[static_cast<std::size_t>(index)]);
}

}  // namespace kestrel
