// The verify panel: each handler reads its controls and calls the core (verify.h,
// header_fix.h, rename.h, databases_in_use.h); the grid is VerifyRowsModel.

#include "tools/database/verify_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTableView>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/io_error.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/database/database.h"
#include "tools/database/databases_in_use.h"
#include "tools/database/header_fix.h"
#include "tools/database/missing.h"
#include "tools/database/preview_dialog_panel.h"
#include "tools/database/rename.h"
#include "tools/database/verify.h"
#include "tools/database/verify_grid_panel.h"
#include "ui_verify_panel.h"

namespace kestrel {
namespace fs = std::filesystem;

// What the check shares with the GUI thread: the databases it loaded (the rows point
// into them) and the rows found since the last time the panel took them.
struct VerifyFeed {
  // Assigned on the check's side without the mutex, so the handlers that use it first test that no
  // check is running.
  std::shared_ptr<const db::DbSet> set;
  std::mutex mutex;
  // Filled by FeedSink and emptied by Drain, both under the mutex.
  std::vector<VerifyRow> pending;
  // Stays empty until VerifyFolder has returned. After a check that threw, Dats() therefore finds
  // nothing and the missing games stay out of reach.
  db::VerifyCounts counts;
};

namespace {

constexpr int kVerifyBoxWidth = 420;
constexpr int kVerifyBoxHeight = 342;
// The user's list of databases; absent until the user changes it.
const QString kDatabasesKey = QStringLiteral("VerifyDatabases");

// Turns the core's results into grid rows on the check's thread and queues them for the GUI. Each
// row is built before the lock is taken, so Drain waits at most for a push.
class FeedSink : public db::VerifySink {
 public:
  FeedSink(VerifyFeed& feed, std::string folder) : feed_(feed), folder_(std::move(folder)) {}
  void Row(const std::string& file, const db::Identification& id) override {
    VerifyRow row = RowOf(file, folder_, id);
    const std::lock_guard lock(feed_.mutex);
    feed_.pending.push_back(std::move(row));
  }
  void Problem(const std::string& file, const std::string& message) override {
    VerifyRow row = ProblemRow(file, folder_, message);
    const std::lock_guard lock(feed_.mutex);
    feed_.pending.push_back(std::move(row));
  }

 private:
  VerifyFeed& feed_;
  std::string folder_;
};

// For names and messages that go into the previews' HTML: a & or < in a file name or title would
// otherwise be read as markup.
QString Escaped(const std::string& text) { return Q(text).toHtmlEscaped(); }

QString GamesText(std::size_t n) {
  return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("game") : QStringLiteral("games"));
}

// The two rows of bytes, the changed ones marked in colour and bold and, for a reader
// without colour, by carets under them.
QString BytesHtml(const db::HeaderFix& fix) {
  // HexBytes gives each byte two digits and a space; the changed ones of `after` stand out.
  const std::string new_bytes = db::HexBytes(fix.after);
  // Padded to eight characters like "before  ", and `marks` starts with eight spaces, so the bytes
  // and carets line up in the fixed-width block.
  QString after = QStringLiteral("after   ");
  for (std::size_t i = 0; i < fix.after.size(); ++i) {
    if (i) after += QLatin1Char(' ');
    // Byte i starts at character 3 * i: in "4E 45 53 1A" byte 2 starts at 6 and gives "53".
    // `before` is read at the same index, so it must be as long as `after`.
    const QString new_byte = Q(std::string_view(new_bytes).substr(3 * i, 2));
    after += fix.before[i] != fix.after[i]
                 ? QStringLiteral("<b><u><span style=\"color:#d04000\">") + new_byte +
                       QStringLiteral("</span></u></b>")
                 : new_byte;
  }
  QString marks = QStringLiteral("        ") + Q(db::ChangedMarks(fix.before, fix.after));
  while (marks.endsWith(QLatin1Char(' '))) marks.chop(1);
  return QStringLiteral("<pre>before  ") + Q(db::HexBytes(fix.before)) + QLatin1Char('\n') + after +
         QLatin1Char('\n') + marks + QStringLiteral("</pre>");
}

// No value and an empty list differ: the first means the user never chose, the second that the
// user removed every database. ChooseDatabases is given that difference.
std::optional<std::vector<fs::path>> KeptDatabases() {
  const QSettings settings;
  if (!settings.contains(kDatabasesKey)) return std::nullopt;
  std::vector<fs::path> paths;
  for (const QString& path : settings.value(kDatabasesKey).toStringList())
    paths.push_back(PathOf(path));
  return paths;
}

// The first DAT in the set's order, or null; a null set is allowed because a feed has none until
// its databases are loaded. The pointer lives only as long as the set.
const db::Database* FirstDat(const db::DbSet* set) {
  if (!set) return nullptr;
  for (const db::Database& d : set->databases())
    if (db::IsDat(d.format())) return &d;
  return nullptr;
}

// Serves both passes of a rename: first it gathers what the trial run would do for the preview,
// then what the real run did.
class CollectRenames : public db::RenameSink {
 public:
  void Renamed(const fs::path& from, const fs::path& to) override { renamed.push_back({from, to}); }
  void Problem(const fs::path& file, const std::string& message) override {
    problems.push_back({file, message});
  }
  std::vector<std::pair<fs::path, fs::path>> renamed;
  std::vector<std::pair<fs::path, std::string>> problems;
};

}  // namespace

// The base class is built first, so box() and close_button() can be used for the members here.
// Build runs before the command is registered, so the command finds finished controls.
VerifyPanel::VerifyPanel(PanelHost& host)
    : Panel(host, {"VerifyBox", QStringLiteral("Verify folder"), QColor(255, 255, 255),
                   {kVerifyBoxWidth, kVerifyBoxHeight}}),
      VerifyBox(box()),
      VerifyBoxCloseButton(close_button()),
      ui_(std::make_unique<Ui::VerifyPanel>()) {
  Build();
  host.OnCommand(WindowCommand::Verify, [this] { VerifyFolderClick(); });
}

// A check still running is stopped and waited for by its task.
VerifyPanel::~VerifyPanel() = default;

void VerifyPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());
  ui_->setupUi(c);
  Ui::VerifyPanel& f = *ui_;
  // What the form leaves to the code: the models, the rows of the filter, the look and
  // the handlers.
  model_ = new VerifyRowsModel(this);
  filter_ = new VerifyFilterModel(this);
  // The view sees only the proxy, so its row numbers are the sorted and filtered ones;
  // SelectedRows maps them back before the model is touched.
  filter_->setSourceModel(model_);
  f.VerifyGrid->setModel(filter_);
  f.VerifyGrid->verticalHeader()->hide();
  f.VerifyGrid->verticalHeader()->setDefaultSectionSize(16);
  f.VerifyGrid->horizontalHeader()->setStretchLastSection(true);
  f.VerifyGrid->sortByColumn(VerifyRowsModel::kName, Qt::AscendingOrder);
  // Widths of the first four columns; the fifth takes the rest through setStretchLastSection.
  const int widths[] = {130, 80, 110, 70};
  for (int i = 0; i < 4; ++i) f.VerifyGrid->setColumnWidth(i, widths[i]);
  db_model_ = new QStringListModel(this);
  f.VerifyDbList->setModel(db_model_);

  // Entry 0 is "all" and status i stands at entry i + 1; VerifyFilterComboChange relies on this
  // shift. The statuses must be numbered from 0 without gaps.
  f.VerifyFilterCombo->addItem(QStringLiteral("all"));
  for (int i = 0; i < kVerifyStatusCount; ++i)
    f.VerifyFilterCombo->addItem(QString::fromLatin1(StatusWord(static_cast<VerifyStatus>(i))));

  for (QLabel* label : {f.VerifyDbLabel, f.VerifyFilterLabel, f.VerifyCountsLabel})
    SetTextColour(label, kLabelText);
  for (QPushButton* button : {f.VerifyDbAddButton, f.VerifyDbRemoveButton, f.VerifyStartButton,
                              f.VerifyFixButton, f.VerifyRenameButton, f.VerifyMissingButton})
    button->setStyleSheet(kButtonStyle);
  for (QCheckBox* box : {f.VerifySubfoldersCheckBox, f.VerifyArchivesCheckBox})
    box->setStyleSheet(kCheckBoxStyle);

  connect(f.VerifyStartButton, &QPushButton::clicked, this,
          Handler(&VerifyPanel::VerifyStartButtonClick));
  connect(f.VerifyFixButton, &QPushButton::clicked, this, Handler(&VerifyPanel::VerifyFixButtonClick));
  connect(f.VerifyRenameButton, &QPushButton::clicked, this,
          Handler(&VerifyPanel::VerifyRenameButtonClick));
  connect(f.VerifyMissingButton, &QPushButton::clicked, this,
          Handler(&VerifyPanel::VerifyMissingButtonClick));
  connect(f.VerifyDbAddButton, &QPushButton::clicked, this, Handler(&VerifyPanel::VerifyDbAddButtonClick));
  connect(f.VerifyDbRemoveButton, &QPushButton::clicked, this,
          Handler(&VerifyPanel::VerifyDbRemoveButtonClick));
  // Connected after the entries are added, as the first one added already changes the current
  // index and would run the handler.
  connect(f.VerifyFilterCombo, &QComboBox::currentIndexChanged, this,
          Handler(&VerifyPanel::VerifyFilterComboChange));
  ShowDatabases();
  UpdateButtons();
}

// ---- Databases -------------------------------------------------------------------------

std::vector<fs::path> VerifyPanel::databases() const { return db::ChooseDatabases(KeptDatabases()).paths; }

// Shows the paths in the order ChooseDatabases gives them; VerifyDbRemoveButtonClick uses a row
// number of this list as an index into those paths. Adding and removing are off while a check runs
// or while the environment names the databases.
void VerifyPanel::ShowDatabases() {
  const db::DatabasesInUse in_use = db::ChooseDatabases(KeptDatabases());
  QStringList rows;
  for (const fs::path& path : in_use.paths) rows << Q(path.string());
  db_model_->setStringList(rows);
  const bool choosable = !in_use.from_environment && !verifying();
  ui_->VerifyDbAddButton->setEnabled(choosable);
  ui_->VerifyDbRemoveButton->setEnabled(choosable && !rows.isEmpty());
  ui_->VerifyDbList->setToolTip(
      in_use.from_environment
          ? QStringLiteral("KESTREL_DATABASES names the databases; unset it to choose them here")
          : QStringLiteral("The databases the folder is checked against; the first that knows a ROM decides"));
}

// Once this has run, the user's own list exists and KeptDatabases returns it from then on. The
// list on screen is rebuilt from the settings, not from `paths`.
void VerifyPanel::KeepDatabases(const std::vector<fs::path>& paths) {
  QStringList list;
  for (const fs::path& path : paths) list << Q(path.string());
  QSettings().setValue(kDatabasesKey, list);
  ShowDatabases();
}

// Returns false when the environment fixes the list. If Load throws, the exception leaves before
// KeepDatabases and the kept list stays as it was.
bool VerifyPanel::AddDatabase(const fs::path& path) {
  const db::DatabasesInUse in_use = db::ChooseDatabases(KeptDatabases());
  if (in_use.from_environment) {
    host().ShowMessage(QStringLiteral(
        "KESTREL_DATABASES names the databases in use: unset it to choose them here."));
    return false;
  }
  // Read once now, so a file that is no database is named at once, not at the check.
  (void)db::Database::Load(path);
  // Builds on the databases in use, not on the kept ones: the first time the user adds one, those
  // in use by default are kept along with it.
  KeepDatabases(db::WithDatabase(in_use.paths, path));
  return true;
}

void VerifyPanel::VerifyDbAddButtonClick() {
  QFileDialog dialog(box()->window(), QStringLiteral("Add a database"),
                     Q(host().CurrentFolder().string()));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Databases (*.xml *.dat *.hsi)"), QStringLiteral("All files (*)")});
  const QString chosen = host().RunFileDialog(dialog);
  if (!chosen.isEmpty()) AddDatabase(PathOf(chosen));
}

void VerifyPanel::VerifyDbRemoveButtonClick() {
  const db::DatabasesInUse in_use = db::ChooseDatabases(KeptDatabases());
  if (in_use.from_environment) return;
  const QModelIndex current = ui_->VerifyDbList->currentIndex();
  // The paths were read afresh, so the row picked on screen may lie beyond them.
  if (!current.isValid() || current.row() >= static_cast<int>(in_use.paths.size())) return;
  std::vector<fs::path> paths = in_use.paths;
  paths.erase(paths.begin() + current.row());
  KeepDatabases(paths);
}

// True means that some path looked like a database and was dealt with here, even if adding it
// failed. Each path is guarded by itself, so one failure does not keep the others from being
// tried.
bool VerifyPanel::PathsDropped(const std::vector<fs::path>& paths) {
  bool taken = false;
  for (const fs::path& path : paths)
    if (db::LooksLikeDatabase(path)) {
      host().Guarded([&] { AddDatabase(path); });
      taken = true;
    }
  return taken;
}

// ---- The check -------------------------------------------------------------------------

void VerifyPanel::VerifyFolderClick() {
  // The host's command opens the panel and leaves a running check alone; only the panel's own
  // button stops one.
  Open();
  ui_->VerifyGrid->setFocus();
  if (!verifying()) StartCheck();
}

void VerifyPanel::VerifyStartButtonClick() {
  if (verifying())
    StopCheck();
  else
    StartCheck();
}

// Unlocking first enables all the controls, then UpdateButtons turns off those the rows and
// databases do not support; the other way round the loop would undo its work.
void VerifyPanel::LockInputs(bool locked) {
  Ui::VerifyPanel& f = *ui_;
  for (QWidget* w : std::initializer_list<QWidget*>{f.VerifySubfoldersCheckBox,
                                                    f.VerifyArchivesCheckBox, f.VerifyFixButton,
                                                    f.VerifyRenameButton, f.VerifyMissingButton})
    w->setEnabled(!locked);
  f.VerifyStartButton->setText(locked ? QStringLiteral("&Stop") : QStringLiteral("&Verify"));
  ShowDatabases();
  if (!locked) UpdateButtons();
}

void VerifyPanel::StartCheck() {
  // The folder and the recursive flag are kept as they are at the start. Later fixes, renames and
  // the fixdat refer to this check, even if the host has moved to another folder or the box has
  // been changed.
  const std::vector<fs::path> paths = databases();
  folder_ = host().CurrentFolder();
  // The old rows go before the old feed is dropped, because their identifications point into its
  // set.
  model_->Clear();
  feed_ = std::make_shared<VerifyFeed>();
  if (paths.empty()) {
    ShowCounts();
    host().ShowMessage(QStringLiteral(
        "No database in use: add one with + (or install nestopia or mame-data)."));
    return;
  }
  db::VerifyOptions options;
  options.recursive = ui_->VerifySubfoldersCheckBox->isChecked();
  options.archives = ui_->VerifyArchivesCheckBox->isChecked();
  recursive_ = options.recursive;
  LockInputs(true);
  ui_->VerifyCountsLabel->setText(QStringLiteral("reading the databases..."));
  // The work takes copies and its own share of the feed, so it reads none of the panel's members
  // while it runs.
  const fs::path folder = folder_;
  std::shared_ptr<VerifyFeed> feed = feed_;
  task_.Start(
      [paths, folder, options, feed](Progress& progress) {
        FeedSink sink(*feed, folder.string());
        // The databases are read while the folder is walked, as the command line does.
        const db::VerifyCounts counts = db::VerifyFolder(
            folder,
            [&]() -> const db::DbSet& {
              // Kept in the feed rather than in a local: the rows' identifications point into the
              // set long after VerifyFolder has returned.
              feed->set = std::make_shared<const db::DbSet>(db::DbSet::Load(paths));
              return *feed->set;
            },
            options, sink, &progress);
        // Stored in one step at the end, under the mutex that Dats() takes. A stopped check gets
        // here too, with the counts of the rows that reached the sink.
        const std::lock_guard lock(feed->mutex);
        feed->counts = counts;
      },
      [this](std::exception_ptr failure) { CheckFinished(failure); },
      [this](const TaskState& state) {
        host().ShowWorkProgress(state);
        Drain();
      });
}

// Moves the waiting rows into the grid. It runs with each progress report and once more at the
// end.
void VerifyPanel::Drain() {
  if (!feed_) return;
  std::vector<VerifyRow> rows;
  {
    const std::lock_guard lock(feed_->mutex);
    // The swap leaves an empty vector for the sink and holds the lock only briefly; Append, which
    // makes the proxy and view work, runs without it.
    rows.swap(feed_->pending);
  }
  model_->Append(std::move(rows));
  ShowCounts();
}

// Does nothing when no check runs, so Closing can call it freely. Cancel only asks; the check
// looks between files, so Wait can last as long as the file in hand.
void VerifyPanel::StopCheck() {
  if (!verifying()) return;
  stopping_ = true;
  task_.Cancel();
  task_.Wait();
  stopping_ = false;
}

void VerifyPanel::CheckFinished(std::exception_ptr failure) {
  // Rows may have arrived since the last progress report; without this they would never reach the
  // grid.
  Drain();
  host().ShowWorkProgress(TaskState());
  LockInputs(false);
  ShowCounts();
  // Reported last, when the controls are usable again. Rethrowing inside Guarded sends a failure
  // of the check the same way as an exception from a handler's own work.
  if (failure) host().Guarded([failure] { std::rethrow_exception(failure); });
}

// Counts the grid's rows rather than using the feed's counts, so the line is right during a check
// and also after CheckAgain has changed a row's status.
void VerifyPanel::ShowCounts() {
  int counts[kVerifyStatusCount] = {};
  for (const VerifyRow& row : model_->rows()) ++counts[static_cast<int>(row.status)];
  QStringList parts;
  for (int i = 0; i < kVerifyStatusCount; ++i)
    if (counts[i] > 0)
      parts << QStringLiteral("%1 %2").arg(counts[i]).arg(QString::fromLatin1(StatusWord(static_cast<VerifyStatus>(i))));
  // Problem rows could not be verified and are left out of the total: of 5 rows with 3 ok, 1
  // unknown and 1 problem, 4 count as checked, though the problem is still listed.
  const int checked = static_cast<int>(model_->rows().size()) - counts[static_cast<int>(VerifyStatus::Problem)];
  ui_->VerifyCountsLabel->setText(
      parts.isEmpty() ? QStringLiteral("nothing checked")
                      : QStringLiteral("%1 checked: ").arg(checked) + parts.join(QStringLiteral(", ")));
}

void VerifyPanel::UpdateButtons() {
  const bool any_rows = !model_->rows().empty();
  ui_->VerifyFixButton->setEnabled(any_rows && !verifying());
  // The order of the tests matters: the set is looked at only after verifying() has ruled out a
  // check that may still be assigning it.
  ui_->VerifyRenameButton->setEnabled(any_rows && !verifying() && feed_ && FirstDat(feed_->set.get()));
  // The count of missing games on the button, once a check with a DAT has finished.
  const std::vector<db::DatSummary>* dats = verifying() ? nullptr : Dats();
  // Summed over the databases, so a game missing from two of them counts twice.
  std::size_t missing = 0;
  if (dats)
    for (const db::DatSummary& s : *dats) missing += s.missing;
  ui_->VerifyMissingButton->setEnabled(dats != nullptr);
  ui_->VerifyMissingButton->setText(dats ? QStringLiteral("&Missing games: %1...").arg(missing)
                                         : QStringLiteral("&Missing games..."));
}

// Null until a finished check has a summary. The lock covers only the test, and the pointer is
// used after it, so callers ask only when no check runs and must drop it before StartCheck
// replaces the feed.
const std::vector<db::DatSummary>* VerifyPanel::Dats() const {
  if (!feed_) return nullptr;
  const std::lock_guard lock(feed_->mutex);
  return feed_->counts.dats.empty() ? nullptr : &feed_->counts.dats;
}

void VerifyPanel::VerifyFilterComboChange() {
  const int index = ui_->VerifyFilterCombo->currentIndex();
  // Both 0 ("all") and -1 (no entry) show every row; entry 1 is status 0.
  filter_->ShowOnly(index <= 0 ? std::nullopt
                               : std::optional<VerifyStatus>(static_cast<VerifyStatus>(index - 1)));
}

// Returns row numbers of the model, in its order rather than the grid's. They stay valid while
// rows are replaced, since re-sorting moves only the proxy's rows.
std::vector<int> VerifyPanel::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui_->VerifyGrid->selectionModel()->selectedRows())
    rows.push_back(filter_->mapToSource(index).row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool VerifyPanel::RunPreview(PreviewDialog& dialog) {
  // When set, the hook takes the place of the modal dialog and its result counts as the user's
  // answer.
  if (preview_hook) return preview_hook(dialog);
  return dialog.exec() == QDialog::Accepted;
}

// Identifies one file again and puts the result in the same row. An archive member is left as it
// was, because the file is read here by its path alone. A file that can no longer be read becomes
// a problem row.
void VerifyPanel::CheckAgain(int row) {
  const VerifyRow& old = model_->rows()[static_cast<std::size_t>(row)];
  if (old.rom.member || !feed_ || !feed_->set) return;
  const std::string file = old.rom.path.string();
  try {
    model_->Replace(row, RowOf(file, folder_.string(), db::IdentifyFile(old.rom.path, *feed_->set)));
  } catch (const IoError& e) {
    model_->Replace(row, ProblemRow(file, folder_.string(), e.ReasonWithDetail()));
  }
}

// ---- Fix headers -----------------------------------------------------------------------

void VerifyPanel::VerifyFixButtonClick() {
  if (verifying()) return;
  std::vector<int> rows = SelectedRows();
  // With nothing selected, all rows whose header differs are taken, from the model and not the
  // proxy, so rows hidden by the filter are included. A selection is taken as it is, whatever the
  // status.
  if (rows.empty())
    for (int i = 0; i < static_cast<int>(model_->rows().size()); ++i)
      if (model_->rows()[static_cast<std::size_t>(i)].status == VerifyStatus::HeaderDiffers)
        rows.push_back(i);
  if (rows.empty()) {
    host().ShowMessage(QStringLiteral("No row's header differs from its database's."));
    return;
  }
  std::vector<db::HeaderFix> fixes;
  QString html;
  int writable = 0;
  for (int row : rows) {
    const VerifyRow& r = model_->rows()[static_cast<std::size_t>(row)];
    fixes.push_back(db::PlanHeaderFix(r.rom, r.id));
    // Refers to the element just added and holds only until the next push_back, so it is not used
    // beyond this round.
    const db::HeaderFix& fix = fixes.back();
    html += QStringLiteral("<p><b>") + Escaped(r.name) + QStringLiteral("</b>");
    // A header that is already right shows only its refusal text, without a list of differences.
    if (!fix.differences.empty() && fix.refusal != db::kHeaderAlreadyRightText)
      html += QStringLiteral("<br>") + Escaped(db::DifferencesText(fix.differences));
    if (fix.Writable()) {
      ++writable;
      html += BytesHtml(fix);
    } else {
      html += QStringLiteral("<br><i>not written: ") + Escaped(fix.refusal) + QStringLiteral("</i>");
    }
    html += QStringLiteral("</p>");
  }
  PreviewDialog dialog(box()->window());
  dialog.Show(QStringLiteral("Fix headers"),
              QStringLiteral("%1 of %2 headers will be written as the databases imply:")
                  .arg(writable)
                  .arg(fixes.size()),
              html, writable > 0);
  // Nothing has been written up to here; the plans shown in the preview are the very ones applied
  // below.
  if (!RunPreview(dialog)) return;

  QStringList failed;
  for (const db::HeaderFix& fix : fixes) {
    if (!fix.Writable()) {
      // A header that was already right needs no writing, so it is not reported as a failure.
      if (fix.refusal != db::kHeaderAlreadyRightText)
        failed << Q(fix.path.string()) + QStringLiteral(": ") + Q(fix.refusal);
      continue;
    }
    try {
      db::ApplyHeaderFix(fix);
    } catch (const IoError& e) {
      // A file that cannot be written is noted and the next one is still tried.
      failed << Q(fix.path.string()) + QStringLiteral(": ") + Q(e.reason());
    }
  }
  // All the chosen rows are read again, also those not written, so the grid shows what the files
  // now hold.
  for (int row : rows) CheckAgain(row);
  ShowCounts();
  if (!failed.isEmpty())
    host().ShowMessage(QStringLiteral("Not written:\n") + failed.join(QLatin1Char('\n')));
}

// ---- Rename ----------------------------------------------------------------------------

void VerifyPanel::VerifyRenameButtonClick() {
  if (verifying()) return;
  const db::Database* dat = feed_ ? FirstDat(feed_->set.get()) : nullptr;
  if (!dat) {
    host().ShowMessage(QStringLiteral("Renaming takes a Logiqx or clrmamepro DAT among the databases in use."));
    return;
  }
  // Unlike the header fix, renaming has no default choice: without a selection it stops with a
  // message.
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) {
    host().ShowMessage(QStringLiteral("Select the rows to rename."));
    return;
  }
  QStringList refused;
  std::vector<fs::path> files;
  for (int row : rows) {
    const VerifyRow& r = model_->rows()[static_cast<std::size_t>(row)];
    if (r.rom.member)
      refused << Escaped(r.name) + QStringLiteral(": not renamed: ") + Escaped(db::kArchiveMemberText);
    else
      files.push_back(r.rom.path);
  }
  CollectRenames preview;
  // The trial run: with true the files keep their names, and `preview` receives the renames that
  // would be made and the reasons against the others.
  db::RenameFilesFromDat(files, *dat, true, preview);
  QString html = QStringLiteral("<p>");
  for (const auto& [from, to] : preview.renamed)
    html += Escaped(from.filename().string()) + QStringLiteral(" &rarr; ") +
            Escaped(to.filename().string()) + QStringLiteral("<br>");
  for (const auto& [file, message] : preview.problems)
    refused << Escaped(file.filename().string()) + QStringLiteral(": ") + Escaped(message);
  // Ends the open paragraph and starts one for the refusals; the line after closes whichever is
  // open.
  if (!refused.isEmpty())
    html += QStringLiteral("</p><p><i>") + refused.join(QStringLiteral("<br>")) + QStringLiteral("</i>");
  html += QStringLiteral("</p>");
  PreviewDialog dialog(box()->window());
  // The total counts archive members too: of 5 rows with 1 member and 1 refused file, it reads "3
  // of 5".
  dialog.Show(QStringLiteral("Rename to DAT names"),
              QStringLiteral("%1 of %2 files will be renamed to their names in %3 (none replaces a file):")
                  .arg(preview.renamed.size())
                  .arg(rows.size())
                  .arg(Q(db::SourceOf(*dat))),
              html, !preview.renamed.empty());
  if (!RunPreview(dialog)) return;

  std::vector<fs::path> renaming;
  // Only files the preview accepted go into the real run, so refusals already shown are not
  // reported again. Whatever goes wrong since then ends up in done.problems.
  for (const auto& change : preview.renamed) renaming.push_back(change.first);
  CollectRenames done;
  db::RenameFilesFromDat(renaming, *dat, false, done);
  for (const auto& [from, to] : done.renamed)
    for (int row : rows)
      if (model_->rows()[static_cast<std::size_t>(row)].rom.path == from) {
        // A copy, because the new row is built from the old one's identification. Renaming leaves
        // the contents alone, so the file is not read again; only what follows from its path
        // changes.
        VerifyRow moved = model_->rows()[static_cast<std::size_t>(row)];
        moved = RowOf(to.string(), folder_.string(), moved.id);
        model_->Replace(row, std::move(moved));
      }
  QStringList failed;
  for (const auto& [file, message] : done.problems)
    failed << Q(file.string()) + QStringLiteral(": ") + Q(message);
  if (!failed.isEmpty())
    host().ShowMessage(QStringLiteral("Not renamed:\n") + failed.join(QLatin1Char('\n')));
}

// ---- Missing games ---------------------------------------------------------------------

void VerifyPanel::VerifyMissingButtonClick() {
  const std::vector<db::DatSummary>* dats = verifying() ? nullptr : Dats();
  if (!dats) {
    host().ShowMessage(QStringLiteral("Missing games take a DAT or nes20db among the databases in use, and a check."));
    return;
  }
  std::size_t missing = 0;
  QString html;
  for (const db::DatSummary& s : *dats) {
    missing += s.missing;
    // The summary points to its database, which the feed's set must still hold.
    html += QStringLiteral("<p><b>") + Escaped(db::SourceOf(*s.db)) + QStringLiteral("</b>: ") +
            Escaped(db::DatCountsText(s));
    for (const db::DatGame& game : s.missing_games) html += QStringLiteral("<br>") + Escaped(game.name);
    html += QStringLiteral("</p>");
  }
  PreviewDialog dialog(box()->window());
  dialog.Show(QStringLiteral("Missing games"),
              GamesText(missing) + QStringLiteral(" of the DATs in use ") +
                  (missing == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
                  QStringLiteral(" not in %1:").arg(Q(folder_.string())),
              html, missing > 0);
  // Accepting this preview leads on to the save dialog, so its OK button says so; Show was told to
  // allow it only when a game is missing.
  dialog.ok_button()->setText(QStringLiteral("&Save fixdat..."));
  if (!RunPreview(dialog)) return;

  QFileDialog save(box()->window(), QStringLiteral("Save fixdat"), Q(folder_.string()));
  SetUpSaveDialog(save, "DAT files|*.dat|All files|*.*", QStringLiteral("dat"),
                  QStringLiteral("fixdat.dat"));
  const QString chosen = host().RunFileDialog(save);
  if (chosen.isEmpty()) return;
  const fs::path target = PathOf(chosen);
  std::vector<fs::path> paths;
  // Taken from the set the check loaded, not from the list on screen, which may have been edited
  // since.
  for (const db::Database& d : feed_->set->databases()) paths.push_back(d.path());
  // An exception here skips the message below, so success is reported only after the write has
  // returned.
  db::WriteFixdat(target, *dats, paths, folder_, recursive_);
  host().ShowMessage(GamesText(missing) + QStringLiteral(" written to ") + chosen);
}

// ---- Protocol --------------------------------------------------------------------------

bool VerifyPanel::EscapePressed() {
  // Esc first stops a check; the next closes the panel.
  if (!verifying()) return false;
  // Returning true tells the caller that the key has been used; rows already found stay in the
  // grid.
  StopCheck();
  return true;
}

// A check does not go on behind a closed panel. VerifyFolderClick then finds none running and
// starts a new one.
void VerifyPanel::Closing(QObject*) { StopCheck(); }

}  // namespace kestrel
