/*
 * Runs a search of a ROM dump against a folder of ROMs on a worker thread and shows what it finds
 * in a grid whose rows can be saved, exported or replaced. The start button copies the inputs into
 * a shared Run, locks them and starts the worker. The worker reports by calls queued to the GUI
 * thread, each carrying the search's serial so that a late one is dropped. FinishSearch joins the
 * worker before it touches the results, then moves them into rows_ and banks_, from which the
 * grids are drawn. Widgets, rows_, banks_ and run_ belong to the GUI thread; a non-null run_ means
 * that a search is under way.
 */
#include "tools/multirom/analize_panel.h"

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
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "core/io_error.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/multirom/banks_grid.h"
#include "tools/multirom/found_list.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

// Label and pattern alternate, separated by bars, in the form the dialog set-up helpers are given.
constexpr const char* kOpenFilter = "iNES files|*.nes|Binary files|*.bin|All files|*.*";
constexpr const char* kListFilter = "Text files|*.txt|All files|*.*";
constexpr const char* kBinaryFilter = "Binary files|*.bin|All files|*.*";
// Together 336 of the grid's 369 pixels; the last width is only a minimum, since
// PercentColumnWidth may widen that column.
constexpr std::array<int, 4> kColumnWidths = {78, 73, 167, 18};
// The panel's height, and what it grows by for the banks grid under the save button:
// the controls above keep their places, and at the window's smallest the grown panel
// still fits between the menu bar and the window's bottom.
constexpr int kPanelHeight = 302;
constexpr int kBanksBand = 52;

// The "%" column as wide as the design makes it, or a few pixels wider where the grid's
// face needs them for its widest text ("100": a near match of all but a byte), so none
// of its texts is cut; the grid keeps its width and the columns before it their places.
int PercentColumnWidth(const QTableWidget& grid) {
  // The style is asked for the size of a real item, so its margins and any style sheet padding
  // count as well as the text. Font and metrics are set explicitly to the grid's own, because the
  // measurement has to match what the cells will use.
  QStyleOptionViewItem option;
  option.initFrom(&grid);
  option.font = grid.font();
  option.fontMetrics = QFontMetrics(grid.font());
  option.features = QStyleOptionViewItem::HasDisplay;
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  int width = kColumnWidths[3];
  for (const char* text : {"OK", "NO", "R", "100"}) {
    option.text = QLatin1String(text);
    width = std::max(
        width,
        grid.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &grid).width());
  }
  return width;
}

}  // namespace

// One search: what it was asked, what it reports while it runs (from the worker, read
// on the GUI thread under the lock), and, once the worker has ended, what it found.
struct AnalizePanel::Run : AnalyseProgress {
  // Compared by the queued calls with the current search's serial, so a call left over from an
  // earlier search does nothing.
  int serial = 0;
  AnalyseRequest request;
  AnalyseResult result;  // the worker's until it has been joined
  std::string error;
  // Set on the GUI thread and read by the worker through Cancelled(); atomic, so it needs no lock.
  std::atomic<bool> cancel{false};
  // What the panel showed before this search, for a dump that changes during it.
  std::vector<FoundRow> rows_before;
  std::vector<BankResult> banks_before;
  QString count_before;
  QString health_before;
  // Queues ShowProgress on the GUI thread; set before the worker starts.
  std::function<void()> post;
  // True while a ShowProgress call is queued and has not yet begun to read the state.
  std::atomic<bool> posted{false};

  // Guards games, done and time_left, which the worker writes while the GUI thread reads them. The
  // result and the error are not under it: they are read only after the join.
  std::mutex mutex;
  // Stays -1 until Start reports the number of games; ShowProgress leaves the bar alone until
  // then.
  int games = -1;
  int done = 0;
  std::string time_left = kNoEstimateText;

  // Called on the worker. The lock is released before posting, so the GUI thread never waits for
  // it while a call is being queued.
  void Start(int n) override {
    {
      const std::lock_guard lock(mutex);
      games = n;
    }
    Post();
  }
  void Update(int n, const std::string& left) override {
    {
      const std::lock_guard lock(mutex);
      done = n;
      time_left = left;
    }
    Post();
  }
  bool Cancelled() override { return cancel; }
  // One queued call at a time: the GUI reads the latest state whenever it gets to it.
  void Post() {
    // exchange returns the old value, so of many updates in a row only the first queues a call. If
    // the worker reports games 5, 6 and 7 before the GUI gets round to it, one call runs and shows
    // 7.
    if (!posted.exchange(true)) post();
  }
};

// The base class is constructed first, so box() and close_button() can already fill the two const
// members here.
AnalizePanel::AnalizePanel(PanelHost& host)
    : Panel(host, {"AnalizeBox",
                   QStringLiteral("Analize MultiROM"),
                   QColor(128, 128, 128),
                   {385, kPanelHeight}}),
      AnalizeBox(box()),
      AnalizeBoxCloseButton(close_button()) {
  Build();
  host.OnCommand(WindowCommand::AnalizeMultiRom, [this] { AnalizeButtonClick(); });
}

// The worker uses this panel as the target of its queued calls, so it has to end before the panel
// goes. Setting the flag first keeps the join short; a std::thread destroyed while still joinable
// would end the program.
AnalizePanel::~AnalizePanel() {
  if (run_) run_->cancel = true;
  if (worker_.joinable()) worker_.join();
}

// Creates the controls, gives them their starting state and only then connects the signals, so the
// handlers don't run against a half-built panel. Later steps rely on earlier ones, as with the
// column width measured from the finished grid font.
void AnalizePanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());

  ROMpartLabel = AddLabel(c, QStringLiteral("part of MultiROM:"), {8, 18, 200, 14});
  ROMpartLabel->setObjectName(QStringLiteral("ROMpartLabel"));
  Edit1 = AddEdit(c, "Edit1", {8, 32, 300, 20}, 0);
  Edit1->setReadOnly(true);
  ROMpartButton =
      AddButton(c, "ROMpartButton", QStringLiteral("Browse"), QString(), {314, 32, 63, 20});

  MultiROMPathLabel =
      AddLabel(c, QStringLiteral("Path of ROMs to search in MultiROM:"), {8, 54, 240, 14});
  MultiROMPathLabel->setObjectName(QStringLiteral("MultiROMPathLabel"));
  Edit2 = AddEdit(c, "Edit2", {8, 68, 300, 20}, 0);
  Edit2->setReadOnly(true);
  MultiROMButton =
      AddButton(c, "MultiROMButton", QStringLiteral("Browse"), QString(), {314, 68, 63, 20});

  PartButton =
      AddButton(c, "PartButton", QStringLiteral("PRG"), QStringLiteral("PRG/CHR"), {8, 92, 40, 20});
  PartButton->setCheckable(true);
  PartButton->setStyleSheet(PartButton->styleSheet() +
                            QStringLiteral("QPushButton:checked { background: rgb(85,85,85); }"));
  CheckBox1 = AddCheckBox(c, nullptr, "CheckBox1", {58, 94, 13, 16});
  CheckBox1->setChecked(true);
  FullSearchLabel =
      AddClickLabel(c, "FullSearchLabel", QStringLiteral("Full ROM search"), {73, 93, 92, 18});
  ToleranceLabel =
      AddClickLabel(c, "ToleranceLabel", QStringLiteral("Tolerance % >"), {176, 93, 80, 18});
  Edit3 = AddEdit(c, "Edit3", {256, 92, 26, 20}, 2);
  // Set before the validator and the connections below, so this first value triggers no handler.
  Edit3->setText(QStringLiteral("90"));
  // Typing goes through the key filter; this keeps pasted or dropped text to digits too.
  Edit3->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), Edit3));
  Edit3->installEventFilter(this);
  BanksCheckBox = AddCheckBox(c, nullptr, "BanksCheckBox", {290, 94, 13, 16});
  BanksLabel = AddClickLabel(c, "BanksLabel", QStringLiteral("Banks anywhere"), {305, 93, 72, 18});
  BanksLabel->setFont(FontToFit(BanksLabel->font(), BanksLabel->text(), BanksLabel->width()));

  FoundedLabel = AddLabel(c, QStringLiteral("Founded Games in MultiROM:"), {8, 120, 160, 14});
  FoundedLabel->setObjectName(QStringLiteral("FoundedLabel"));
  // Its colon shows too: a narrower face where the design one is too wide.
  FoundedLabel->setFont(
      FontToFit(FoundedLabel->font(), FoundedLabel->text(), FoundedLabel->width()));
  TimeLabel = AddLabel(c, QLatin1String(kNoEstimateText), {170, 120, 56, 14});
  TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
  TimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TimeLabel->hide();
  AnalizeMultiROMButton = AddButton(c, "AnalizeMultiROMButton", QStringLiteral("Analize MultiROM"),
                                    QString(), {232, 116, 145, 20});
  AnalizeMultiROMButton->setEnabled(false);

  StringGrid1 = new QTableWidget(1, 4, c);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setGeometry(8, 140, 369, 98);
  QStringList titles;
  for (const char* title : kGridTitles) titles << QLatin1String(title);
  StringGrid1->setHorizontalHeaderLabels(titles);
  // The last column may be as narrow as 18 pixels, so the smallest permitted section has to lie
  // below that.
  StringGrid1->horizontalHeader()->setMinimumSectionSize(10);
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->horizontalHeader()->setHighlightSections(false);
  for (int i = 0; i < 4; ++i)
    StringGrid1->setColumnWidth(i, kColumnWidths[static_cast<std::size_t>(i)]);
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setDefaultSectionSize(15);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setWordWrap(false);
  // Small enough for the offsets and "OK" to fit the narrow columns whole.
  QFont grid_font = PanelFont();
  grid_font.setPixelSize(10);
  StringGrid1->setFont(grid_font);
  StringGrid1->horizontalHeader()->setFont(grid_font);
  StringGrid1->setTextElideMode(Qt::ElideNone);
  StringGrid1->setStyleSheet(
      QStringLiteral("QTableView::item { padding: 0px 1px; }"
                     "QHeaderView::section { padding: 0px 1px; }"));
  // Done after the font and the style sheet are set, because the width is measured with both.
  StringGrid1->setColumnWidth(3, PercentColumnWidth(*StringGrid1));
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  StringGrid1->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);

  CountLabel = AddLabel(c, QString(), {8, 239, 369, 24});
  CountLabel->setObjectName(QStringLiteral("CountLabel"));
  CountLabel->setWordWrap(true);
  CountLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont count_font = PanelFont();
  count_font.setPixelSize(10);
  CountLabel->setFont(count_font);

  AnalizeBar = new QProgressBar(c);
  AnalizeBar->setObjectName(QStringLiteral("AnalizeBar"));
  AnalizeBar->setGeometry(8, 264, 369, 8);
  AnalizeBar->setTextVisible(false);
  // An empty bar at rest: 0 of 1. A range of 0 to 0 would show Qt's busy animation instead.
  AnalizeBar->setRange(0, 1);
  AnalizeBar->setValue(0);

  SaveListButton = AddButton(c, "SaveListButton", QStringLiteral("Save founded game list"),
                             QString(), {8, 277, 160, 20});
  SaveListButton->setEnabled(false);
  HealthLabel = MakeHealthLabel(c, {176, 275, 201, 25});
  // Spans 299 to 349 in the content's coordinates, just under the save button, which ends at 297.
  // It stays hidden until BanksCheckBoxClick makes the panel taller.
  BanksGrid = MakeBanksGrid(c, {8, kPanelHeight - 3, 369, kBanksBand - 2});
  BanksGrid->hide();

  aPopup = new QMenu(StringGrid1);
  aPopup->setObjectName(QStringLiteral("aPopup"));
  Replace1 = aPopup->addAction(QStringLiteral("Replace..."));
  Replace1->setObjectName(QStringLiteral("Replace1"));
  Export1 = aPopup->addAction(QStringLiteral("Export..."));
  Export1->setObjectName(QStringLiteral("Export1"));
  ClearGrid();

  connect(ROMpartButton, &QPushButton::clicked, this, Handler(&AnalizePanel::ROMpartButtonClick));
  connect(MultiROMButton, &QPushButton::clicked, this, Handler(&AnalizePanel::MultiROMButtonClick));
  // One handler for all three edits: the start button depends on them together, and a path set by
  // a Browse button reaches it by the same signal.
  for (QLineEdit* edit : {Edit1, Edit2, Edit3})
    connect(edit, &QLineEdit::textChanged, this, Handler(&AnalizePanel::Edit1Change));
  connect(PartButton, &QPushButton::clicked, this, Handler(&AnalizePanel::PartButtonClick));
  connect(CheckBox1, &QCheckBox::toggled, this, Handler(&AnalizePanel::CheckBox1Click));
  connect(BanksCheckBox, &QCheckBox::toggled, this, Handler(&AnalizePanel::BanksCheckBoxClick));
  BanksLabel->on_click = [this] { BanksCheckBox->toggle(); };
  FullSearchLabel->on_click = Handler(&AnalizePanel::FullSearchLabelClick);
  ToleranceLabel->on_click = Handler(&AnalizePanel::FullSearchLabelClick);
  connect(AnalizeMultiROMButton, &QPushButton::clicked, this,
          Handler(&AnalizePanel::AnalizeMultiROMButtonClick));
  connect(SaveListButton, &QPushButton::clicked, this, Handler(&AnalizePanel::SaveListButtonClick));
  connect(Export1, &QAction::triggered, this, Handler(&AnalizePanel::Export1Click));
  connect(Replace1, &QAction::triggered, this, Handler(&AnalizePanel::Replace1Click));
  // A table reports this position in its viewport's coordinates, so it is the viewport that maps
  // it to the screen. aPopupPopup runs first, so the actions' state and the current row are
  // settled before the menu appears.
  connect(StringGrid1, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    host().Guarded([&] {
      aPopupPopup(&pos);
      aPopup->popup(StringGrid1->viewport()->mapToGlobal(pos));
    });
  });
  // The title row stands for no data row, hence nullptr: the menu then applies to whichever row is
  // already current.
  connect(StringGrid1->horizontalHeader(), &QWidget::customContextMenuRequested, this,
          [this](QPoint pos) {
            host().Guarded([&] {
              aPopupPopup(nullptr);
              aPopup->popup(StringGrid1->horizontalHeader()->mapToGlobal(pos));
            });
          });
  // CheckBox1 was ticked before its signal was connected, so its effect, greying out the
  // tolerance, is applied by hand.
  CheckBox1Click();
}

// ---- The grid -------------------------------------------------------------------------

void AnalizePanel::ClearGrid() {
  // clearContents drops the cells but keeps the titles and the row count, so the count is set
  // separately. The one blank row left stands for no entry in rows_, and SelectedRow rejects it.
  StringGrid1->clearContents();
  StringGrid1->setRowCount(1);
  for (int column = 0; column < 4; ++column)
    StringGrid1->setItem(0, column, new QTableWidgetItem(QString()));
}

// Draws the grid anew from rows_, so callers fill rows_ first. Grid row i is rows_[i], which
// SelectedRow and the replacement rely on; sorting the grid alone would break that.
void AnalizePanel::ShowRows() {
  if (rows_.empty()) {
    ClearGrid();
    return;
  }
  StringGrid1->clearContents();
  StringGrid1->setRowCount(static_cast<int>(rows_.size()));
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) ShowRow(i);
  // Makes the first row current, so export and replace have a target without a click.
  StringGrid1->setCurrentCell(0, 0);
}

void AnalizePanel::ShowRow(int index) {
  // setItem deletes the cell's previous item, so this serves both to fill a new row and to refresh
  // an old one.
  const auto texts = GridTexts(rows_[static_cast<std::size_t>(index)]);
  for (int column = 0; column < 4; ++column)
    StringGrid1->setItem(index, column,
                         new QTableWidgetItem(Q(texts[static_cast<std::size_t>(column)])));
}

// Returns nullptr when no cell is current (row -1) and for the blank row of an empty grid, where
// row 0 is not below size 0. The pointer leads into rows_ and is valid only until that vector is
// changed.
const FoundRow* AnalizePanel::SelectedRow() const {
  const int row = StringGrid1->currentRow();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

// ---- Opening and the inputs -------------------------------------------------------------

void AnalizePanel::AnalizeButtonClick() {
  // A search cancelled by the last close may still be winding down.
  Cancel();
  Open();
  SaveListButton->setEnabled(false);
  // Also drops the rows that the cancelled search may just have delivered.
  rows_.clear();
  ClearGrid();
  CountLabel->clear();
  ClearBanks();
  AnalizeBar->setRange(0, 1);
  AnalizeBar->setValue(0);
  Edit2->setText(Q(host().CurrentFolder().string()));
  // Called directly because setText sends no signal when the folder is the one already shown,
  // while the files on disk may have changed since.
  Edit1Change();
}

void AnalizePanel::ROMpartButtonClick() {
  QFileDialog dialog(box()->window(), QString(), Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kOpenFilter, 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // Stored absolute, so the path doesn't depend on the working directory at the time it is used.
  // The new text leads to Edit1Change, which checks the file.
  Edit1->setText(Q(fs::absolute(PathOf(chosen)).lexically_normal().string()));
}

void AnalizePanel::MultiROMButtonClick() {
  QFileDialog dialog(box()->window(), QStringLiteral("Select Path of ROMs"),
                     Q(host().CurrentFolder().string()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  Edit2->setText(Q(fs::absolute(PathOf(chosen)).lexically_normal().string()));
}

void AnalizePanel::Edit1Change() {
  // With an error code these checks return false for a path that can't be read instead of
  // throwing; the button then simply stays off.
  std::error_code error;
  const bool part = !Edit1->text().isEmpty() && fs::is_regular_file(PathOf(Edit1->text()), error);
  const bool folder = !Edit2->text().isEmpty() && fs::is_directory(PathOf(Edit2->text()), error);
  AnalizeMultiROMButton->setEnabled(!run_ && part && folder && !Edit3->text().isEmpty());
}

void AnalizePanel::PartButtonClick() {
  PartButton->setText(PartButton->isChecked() ? QStringLiteral("CHR") : QStringLiteral("PRG"));
}

void AnalizePanel::CheckBox1Click() {
  // The tolerance can be edited only when near matches are wanted and no search is running, so
  // this also has to be called whenever run_ changes.
  const bool tolerance = !CheckBox1->isChecked() && !run_;
  ToleranceLabel->setEnabled(tolerance);
  Edit3->setEnabled(tolerance);
}

void AnalizePanel::BanksCheckBoxClick() {
  const bool shown = BanksCheckBox->isChecked();
  BanksGrid->setVisible(shown);
  // 302 pixels without the banks grid, 354 with it.
  const int height = kPanelHeight + (shown ? kBanksBand : 0);
  // A collapsed panel gets its height back when it expands.
  if (box()->height() != layout::kCollapsedHeight && box()->height() != height)
    box()->resize(box()->width(), height);
}

void AnalizePanel::ClearBanks() {
  banks_.clear();
  ShowBanks(*BanksGrid, banks_);
  HealthLabel->clear();
}

void AnalizePanel::FullSearchLabelClick() {
  // The toggle sends the box's own signal, so CheckBox1Click follows without a call here.
  CheckBox1->toggle();
}

// True lets the key through to the edit, false swallows it.
bool AnalizePanel::Edit3KeyPress(const QKeyEvent& key) const {
  // Keys that type nothing (arrows, Delete, Tab) are the edit's own.
  if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete || key.text().isEmpty())
    return true;
  const QString text = key.text();
  const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
  // With "9" in the edit a 0 is let through and makes "90"; with "90" there a further digit is
  // held back.
  return digit && Edit3->text().size() < 2;
}

bool AnalizePanel::eventFilter(QObject* watched, QEvent* event) {
  // Returning true ends the event here, so the edit never sees a refused key; other events go on
  // to the base class.
  if (watched == Edit3 && event->type() == QEvent::KeyPress &&
      !Edit3KeyPress(*static_cast<QKeyEvent*>(event)))
    return true;
  return Panel::eventFilter(watched, event);
}

void AnalizePanel::LockInputs(bool locked) {
  // Edit1 and Edit2 are missing here because they are read-only and change only through the Browse
  // buttons.
  for (QWidget* w :
       std::initializer_list<QWidget*>{ROMpartButton, MultiROMButton, PartButton, CheckBox1,
                                       FullSearchLabel, BanksCheckBox, BanksLabel})
    w->setEnabled(!locked);
  // These two handlers read run_ to decide on the tolerance controls and the start button. So run_
  // has to be set before locking and emptied before unlocking, or those controls would get the
  // wrong state.
  CheckBox1Click();
  Edit1Change();
  // Off during a search and when there is nothing to save; the grid's menu takes its state from
  // this button too.
  SaveListButton->setEnabled(!locked && !rows_.empty());
}

// ---- The search ------------------------------------------------------------------------

void AnalizePanel::AnalizeMultiROMButtonClick() {
  // Guards direct calls as well as clicks: a second search must not start while worker_ is still
  // in use.
  if (run_ || !AnalizeMultiROMButton->isEnabled()) return;
  static int serial = 0;
  // Shared between the panel and the worker's lambda, so the Run outlives whichever lets go first.
  // The post callback captures the serial and not the Run itself, which would otherwise hold a
  // reference to itself and never be freed.
  auto run = std::make_shared<Run>();
  run->serial = ++serial;
  // The inputs are copied on the GUI thread, since the worker must not read widgets.
  run->request.dump = PathOf(Edit1->text());
  run->request.folder = PathOf(Edit2->text());
  run->request.part = PartButton->isChecked() ? ChipPart::Chr : ChipPart::Prg;
  run->request.exact_only = CheckBox1->isChecked();
  run->request.tolerance = Edit3->text().toInt();
  run->request.banks = BanksCheckBox->isChecked();
  run->post = [this, id = run->serial] {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
          // By the time this runs the search may have been finished by Cancel, leaving run_ empty,
          // or another may have taken its place.
          if (run_ && run_->serial == id) ShowProgress();
        },
        Qt::QueuedConnection);
  };

  // Kept aside: a search whose dump changes under it gives them back.
  run->rows_before = std::move(rows_);
  run->banks_before = std::move(banks_);
  run->count_before = CountLabel->text();
  run->health_before = HealthLabel->text();
  rows_.clear();
  ClearGrid();
  CountLabel->clear();
  ClearBanks();
  AnalizeBar->setRange(0, 1);
  AnalizeBar->setValue(0);
  TimeLabel->setText(QLatin1String(kNoEstimateText));
  TimeLabel->show();
  // Set before LockInputs, which reads it, and before the worker starts, so that its queued calls
  // find the search they belong to.
  run_ = run;
  LockInputs(true);
  // Assigning to a joinable std::thread would end the program. That can't happen here: run_ was
  // empty, and FinishSearch joins the worker before it empties run_.
  worker_ = std::thread([this, run] {
    // An exception leaving a thread's function would end the program, so its text is kept in the
    // Run for FinishSearch to show.
    try {
      Analyse(run->request, run->result, run.get());
    } catch (const std::exception& e) {
      run->error = e.what();
    } catch (...) {
      run->error = "The search failed.";
    }
    // Queued as the worker's last step, after a failure too, so a search that isn't collected by
    // Cancel is still finished and its inputs unlocked.
    QMetaObject::invokeMethod(
        this,
        [this, id = run->serial] {
          if (run_ && run_->serial == id) host().Guarded([this] { FinishSearch(); });
        },
        Qt::QueuedConnection);
  });
}

void AnalizePanel::ShowProgress() {
  Run& run = *run_;
  // Cleared before the state is read. An update that arrives after the read then queues another
  // call; clearing it afterwards could lose the last update.
  run.posted = false;
  int games = 0, done = 0;
  std::string time_left;
  {
    // Only the copying is done under the lock, so the worker isn't held up while the widgets
    // redraw.
    const std::lock_guard lock(run.mutex);
    games = run.games;
    done = run.done;
    time_left = run.time_left;
  }
  if (games >= 0) {
    // An empty range would make the bar a busy indicator.
    AnalizeBar->setRange(0, std::max(games, 1));
    // Held within the range, so with 0 games the bar reads 0 of 1.
    AnalizeBar->setValue(std::min(done, games));
  }
  TimeLabel->setText(Q(time_left));
}

// Reached from the worker's final queued call or from Cancel, whichever comes first; the other
// then finds no matching run_ and does nothing. From Cancel the join blocks the GUI thread until
// the worker notices the flag.
void AnalizePanel::FinishSearch() {
  if (!run_) return;
  if (worker_.joinable()) worker_.join();
  // Empties run_, so the handlers called by LockInputs(false) see no search and queued progress
  // calls are ignored. The local pointer keeps the results alive until this method returns.
  const std::shared_ptr<Run> run = std::move(run_);
  // The dump changed while it was being read, so the new results are dropped and the earlier rows,
  // banks and texts come back. searched_ needs no restoring, as it is only replaced further down.
  if (run->error.empty() && run->result.dump_changed) {
    rows_ = std::move(run->rows_before);
    ShowRows();
    CountLabel->setText(run->count_before);
    banks_ = std::move(run->banks_before);
    ShowBanks(*BanksGrid, banks_);
    HealthLabel->setText(run->health_before);
    TimeLabel->hide();
    LockInputs(false);
    host().ShowError(Q(IoError(run->request.dump, kDumpChanged).what()));
    return;
  }
  // Rows are taken even when the search ended with an error; the count line, the banks and the
  // health then stay cleared, as they were at the start.
  rows_ = std::move(run->result.rows);
  // Changes together with rows_, so a saved list names the inputs its rows came from and not what
  // the edits hold later.
  searched_ = run->request;
  ShowRows();
  if (run->error.empty()) {
    // The range goes first, since the bar ignores a value outside it. After a cancelled search the
    // bar stops at the games done.
    AnalizeBar->setRange(0, std::max(run->result.games, 1));
    AnalizeBar->setValue(run->result.done);
    TimeLabel->hide();
    CountLabel->setText(Q(CountLineText(run->result.counts)));
    banks_ = std::move(run->result.banks);
    ShowBanks(*BanksGrid, banks_);
    HealthLabel->setText(HealthText(run->result.health));
  }
  LockInputs(false);
  if (!run->error.empty()) {
    host().ShowError(Q(run->error));
    return;
  }
  // The search went on past the games it could not read; say which they were.
  const std::vector<GameFailure>& failed = run->result.unreadable;
  if (failed.empty()) return;
  // At most ten messages are shown: with 13 unreadable games, ten of them and then "... and 3
  // more".
  constexpr std::size_t kShown = 10;
  QStringList lines;
  for (std::size_t i = 0; i < failed.size() && i < kShown; ++i) lines << Q(failed[i].message);
  if (failed.size() > kShown)
    lines << QStringLiteral("... and %1 more").arg(static_cast<qsizetype>(failed.size() - kShown));
  host().ShowError(lines.join(QLatin1Char('\n')));
}

// Unlike Closing this waits, so on return no worker is running and run_ is empty.
void AnalizePanel::Cancel() {
  if (!run_) return;
  run_->cancel = true;
  FinishSearch();
}

// Sets the flag without waiting, so the panel closes at once. The worker's final queued call
// collects the rows later, or Cancel does if the panel is opened again sooner.
void AnalizePanel::Closing(QObject*) {
  // The rows of the games done by then still come, ordered, into the hidden grid.
  if (run_) run_->cancel = true;
}

void AnalizePanel::MainControlsDisabled() {
  // This disables Replace and Export as well, as aPopupPopup copies the button's state.
  SaveListButton->setEnabled(false);
}

// ---- The found-games list --------------------------------------------------------------

void AnalizePanel::SaveListButtonClick() {
  if (rows_.empty()) return;
  QFileDialog dialog(box()->window(), QStringLiteral("Save game list"),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, kListFilter, QStringLiteral("txt"), QStringLiteral("gamelist"));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // The dump, part and folder of the search the rows come from, as kestrel-cli saves.
  SaveFoundList(PathOf(chosen), rows_, searched_, LocalDateTimeText(std::time(nullptr)));
}

void AnalizePanel::aPopupPopup(const QPoint* pos) {
  const bool enabled = SaveListButton->isEnabled();
  Replace1->setEnabled(enabled);
  Export1->setEnabled(enabled);
  if (!enabled || !pos) return;
  // rowAt gives -1 below the last row, and the current row then stays as it was.
  const int row = StringGrid1->rowAt(pos->y());
  if (row >= 0 && row < static_cast<int>(rows_.size())) StringGrid1->setCurrentCell(row, 0);
}

void AnalizePanel::Export1Click() {
  const FoundRow* row = SelectedRow();
  if (!row) return;
  QFileDialog dialog(box()->window(), QStringLiteral("Export..."),
                     Q(host().CurrentFolder().string()));
  SetUpSaveDialog(dialog, kBinaryFilter, QStringLiteral("bin"), Q(ExportFileName(*row)));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  ExportStretch(PathOf(Edit1->text()), row->begin, row->end, PathOf(chosen));
}

void AnalizePanel::Replace1Click() {
  const FoundRow* row = SelectedRow();
  if (!row) return;
  // SelectedRow has just checked the current row, so the index is within rows_. It is noted before
  // the dialog opens, so the same row is used afterwards.
  const int index = StringGrid1->currentRow();
  QFileDialog dialog(box()->window(), QStringLiteral("Replace..."),
                     Q(host().CurrentFolder().string()));
  SetUpOpenDialog(dialog, kOpenFilter, 1);
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // On false the user is told the file is too big and the grid row is left as it is.
  if (!ReplaceRow(PathOf(Edit1->text()), rows_[static_cast<std::size_t>(index)], PathOf(chosen))) {
    host().ShowMessage(QLatin1String(kFileTooBig));
    return;
  }
  // Only this row is written again from rows_, so the current row and the scroll position stay
  // put.
  ShowRow(index);
}

}  // namespace kestrel
