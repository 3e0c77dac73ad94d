// The sort panel and the list export: each handler reads its controls and calls the
// core (sort.h, csv.h); the layout numbers come from sort_layout.h.

#include "tools/collection/sort_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <exception>
#include <memory>

#include "shell/control_text.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"
#include "tools/collection/csv.h"
#include "tools/collection/sort.h"
#include "tools/collection/sort_layout.h"
#include "ui_sort_panel.h"

namespace kestrel {
namespace fs = std::filesystem;

namespace {

QRect R(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }

}  // namespace

SortRomPanel::SortRomPanel(PanelHost& host)
    : Panel(host, {"SortBox", QStringLiteral("Sort ROM files"), QColor(255, 255, 255),
                   {kSortBoxWidth, kSortBoxHeight}}),
      SortBox(box()),
      SortBoxCloseButton(close_button()),
      ui_(std::make_unique<Ui::SortRomPanel>()) {
  // Build comes before the commands are registered, since both handlers work on controls that
  // setupUi creates.
  Build();
  host.OnCommand(WindowCommand::Sort, [this] { SortButtonClick(); });
  host.OnCommand(WindowCommand::ExportList, [this] { Exportlist1Click(); });
}

// A sort still running is stopped and waited for by its task.
SortRomPanel::~SortRomPanel() = default;

// setupUi has to run before anything else here, because it sets the control pointers that the rest
// of the function uses. Place needs steps_ to hold the first combo, so it comes after that, and
// the resize filter goes on last, when FitHeight has everything it reads.
void SortRomPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());
  ui_->setupUi(c);
  Ui::SortRomPanel& f = *ui_;
  // What the form leaves to the code: the step rows, the look, the handlers.
  for (const std::string_view item : kSortStepItems) f.SortBoxCombo1->addItem(Q(item));
  f.SortBoxCombo1->setCurrentIndex(0);
  // Element 0 is the form's own combo and stays for the life of the panel. Only the combos behind
  // it are created and deleted here, so steps_ is not empty once Build has run.
  steps_ = {f.SortBoxCombo1};
  for (QLabel* label : {f.SortBoxPathLabel, f.SortBoxSortedPathLabel,
                        static_cast<QLabel*>(f.SortBoxSameFolderCheckLabel)})
    SetTextColour(label, kLabelText);
  SetTextColour(f.SortBoxSortingLabel, QColor(255, 255, 255));
  for (QLineEdit* edit : {f.SortBoxPathEdit, f.SortBoxSortedPathEdit})
    edit->setTextMargins(1, 0, 1, 0);
  for (QPushButton* button : {f.SortBoxPathBrowse, f.SortBoxAddButton, f.SortBoxDelButton,
                              f.SortBoxSortedPathBrowse, f.SortBoxSortButton})
    button->setStyleSheet(kButtonStyle);
  f.SortBoxSameFolderCheckBox->setStyleSheet(kCheckBoxStyle);
  f.SortBoxSortingLabel->hide();

  connect(f.SortBoxPathBrowse, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxPathBrowseClick));
  connect(f.SortBoxSortedPathBrowse, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxSortedPathBrowseClick));
  connect(f.SortBoxAddButton, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxAddButtonClick));
  connect(f.SortBoxDelButton, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxDelButtonClick));
  connect(f.SortBoxSortButton, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxSortButtonClick));
  // QCheckBox::clicked comes from the user's click and not from toggle() or setChecked(), so code
  // that changes the box must call the handler or Place itself.
  connect(f.SortBoxSameFolderCheckBox, &QCheckBox::clicked, this,
          Handler(&SortRomPanel::SortBoxSameFolderCheckBoxClick));
  f.SortBoxSameFolderCheckLabel->on_click =
      Handler(&SortRomPanel::SortBoxSameFolderCheckLabelClick);
  Place();
  SortBox->installEventFilter(this);
}

// Every control where the number of steps and the check box put it.
void SortRomPanel::Place() {
  Ui::SortRomPanel& f = *ui_;
  const bool same_folder = f.SortBoxSameFolderCheckBox->isChecked();
  // The layout has to give one rectangle per step, because p.steps is indexed with the positions
  // of steps_ below.
  const SortBoxPlaces p = SortBoxLayout(static_cast<int>(steps_.size()), same_folder);
  FitHeight();
  for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i]->setGeometry(R(p.steps[i]));
  f.SortBoxAddButton->setGeometry(R(p.add_button));
  f.SortBoxDelButton->setGeometry(R(p.del_button));
  f.SortBoxAddButton->setVisible(p.add_visible);
  f.SortBoxDelButton->setVisible(p.del_visible);
  f.SortBoxSortedPathLabel->setGeometry(R(p.target_label));
  f.SortBoxSortedPathEdit->setGeometry(R(p.target_edit));
  f.SortBoxSortedPathBrowse->setGeometry(R(p.target_browse));
  for (QWidget* w : std::initializer_list<QWidget*>{f.SortBoxSortedPathLabel,
                                                    f.SortBoxSortedPathEdit,
                                                    f.SortBoxSortedPathBrowse})
    w->setVisible(p.target_visible);
  f.SortBoxSortButton->setGeometry(R(p.sort_button));
  f.SortBoxSameFolderCheckBox->setGeometry(R(p.check_box));
  f.SortBoxSameFolderCheckLabel->setGeometry(R(p.check_label));
  // The busy label is only moved, never sized. It hangs on the sort button and so follows it down
  // as steps are added: a button at left 300, top 80 puts the label at 238, 83.
  f.SortBoxSortingLabel->move(p.sort_button.left - 62, p.sort_button.top + 3);
}

// The comparison with the wanted height also ends a recursion: resize() sends a Resize event,
// eventFilter calls this again, and the second call finds the height right and does nothing. By
// the rule in sort_layout.h, three steps with the target folder shown need 110 + 2 * 20 + 30 = 180
// pixels.
void SortRomPanel::FitHeight() {
  const int height = SortBoxLayout(static_cast<int>(steps_.size()),
                                   ui_->SortBoxSameFolderCheckBox->isChecked())
                         .height;
  if (SortBox->height() != layout::kCollapsedHeight && SortBox->height() != height)
    SortBox->resize(SortBox->width(), height);
}

bool SortRomPanel::eventFilter(QObject* watched, QEvent* event) {
  // Steps removed while the panel was collapsed (Esc, the close button) would leave it
  // expanding to the old height.
  if (watched == SortBox && event->type() == QEvent::Resize) FitHeight();
  // False lets the event go on to SortBox, which still has to handle its own resize.
  return false;
}

// ---- Open, browse, steps -------------------------------------------------------------

void SortRomPanel::SortButtonClick() {
  Open();
  // Each use of the command overwrites both paths and drops the added steps. The choice in the
  // first list and the state of the check box are not touched here.
  const QString folder = Q(host().CurrentFolder().string());
  ui_->SortBoxPathEdit->setText(folder);
  ui_->SortBoxSortedPathEdit->setText(folder);
  ResetSortSteps();
}

// The dialog starts in the host's current folder, not in the path typed in the field. Both callers
// take an empty string as no choice and keep the field's text.
QString SortRomPanel::BrowseFolder(const QString& title) {
  QFileDialog dialog(box()->window(), title, Q(host().CurrentFolder().string()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  return host().RunFileDialog(dialog);
}

void SortRomPanel::SortBoxPathBrowseClick() {
  const QString chosen = BrowseFolder(QStringLiteral("Select Path of ROMs"));
  if (!chosen.isEmpty()) ui_->SortBoxPathEdit->setText(chosen);
}

void SortRomPanel::SortBoxSortedPathBrowseClick() {
  const QString chosen = BrowseFolder(QStringLiteral("Select Path of Sorted ROMs"));
  if (!chosen.isEmpty()) ui_->SortBoxSortedPathEdit->setText(chosen);
}

void SortRomPanel::SortBoxSameFolderCheckBoxClick() { Place(); }

void SortRomPanel::SortBoxSameFolderCheckLabelClick() {
  // toggle() does not emit clicked, so the connection made in Build stays silent and the handler
  // is called by hand. Without that call the target folder's controls would keep their old
  // visibility.
  ui_->SortBoxSameFolderCheckBox->toggle();
  SortBoxSameFolderCheckBoxClick();
}

void SortRomPanel::SortBoxAddButtonClick() {
  // The same limit that SortRoms enforces with an exception, so the panel cannot build a request
  // with too many steps.
  if (steps_.size() >= static_cast<std::size_t>(kMaxSortSteps)) return;
  // The content widget owns the combo as its Qt parent; steps_ only points to it.
  auto* step = new QComboBox(content());
  TextToControl(*step, ControlToText(*ui_->SortBoxCombo1));
  // The number is taken before the push: with two steps present, the new one becomes
  // SortBoxCombo3.
  step->setObjectName(QStringLiteral("SortBoxCombo%1").arg(steps_.size() + 1));
  steps_.push_back(step);
  Place();
  // A child added to a parent already on screen stays hidden until it is shown. Showing it after
  // Place means it does not flash up at the default position.
  step->show();
}

void SortRomPanel::SortBoxDelButtonClick() {
  if (steps_.size() < 2) return;
  // Deleting a child widget also takes it off its parent, so it is not freed twice. The pointer
  // must leave steps_ before Place, which goes through all of them.
  delete steps_.back();
  steps_.pop_back();
  Place();
}

// Place runs even if there was nothing to remove. When the panel is collapsed the height stays at
// the strip, and eventFilter corrects it on expanding.
void SortRomPanel::ResetSortSteps() {
  while (steps_.size() > 1) {
    delete steps_.back();
    steps_.pop_back();
  }
  Place();
}

// ---- Sort ------------------------------------------------------------------------------

void SortRomPanel::LockInputs(bool locked) {
  Ui::SortRomPanel& f = *ui_;
  for (QWidget* w : std::initializer_list<QWidget*>{
           f.SortBoxPathBrowse, f.SortBoxAddButton, f.SortBoxDelButton, f.SortBoxSortedPathEdit,
           f.SortBoxSortedPathBrowse, f.SortBoxSameFolderCheckBox, f.SortBoxSameFolderCheckLabel,
           f.SortBoxSortButton})
    w->setEnabled(!locked);
  for (QComboBox* step : steps_) step->setEnabled(!locked);
}

void SortRomPanel::SortBoxSortButtonClick() {
  if (sort_task_.running()) return;
  SortRequest request;
  request.source = PathOf(ui_->SortBoxPathEdit->text());
  request.target = ui_->SortBoxSameFolderCheckBox->isChecked()
                       ? request.source
                       : PathOf(ui_->SortBoxSortedPathEdit->text());
  // A list with nothing chosen has index -1 and adds no level. Rows 2, -1 and 0 give Mirroring,
  // then MapperName, so a file lands in a mapper folder inside a mirroring folder. If no step is
  // left, SortRoms refuses the request and the error arrives in SortFinished.
  for (QComboBox* step : steps_)
    if (const auto found = SortStepAt(step->currentIndex())) request.steps.push_back(*found);

  LockInputs(true);
  ui_->SortBoxSortingLabel->setText(QStringLiteral("sorting..."));
  ui_->SortBoxSortingLabel->show();
  // The work and the completion handler share the result, so it lives until both are done with it.
  // The request is captured by value, so later edits in the panel do not reach a running sort.
  auto result = std::make_shared<SortResult>();
  sort_task_.Start(
      [request, result](Progress& progress) { SortRoms(request, *result, &progress); },
      [this, result](std::exception_ptr failure) { SortFinished(failure, *result); },
      [this](const TaskState& state) {
        // A state without text leaves the label alone, so the first "sorting..." stands until
        // SortRoms reports a file.
        if (!state.text.empty()) ui_->SortBoxSortingLabel->setText(Q(state.text));
      });
}

void SortRomPanel::StopSort() {
  if (!sort_task_.running()) return;
  // The flag is set before Cancel and held until Wait returns, so a SortFinished delivered in
  // between shows no message. The wait covers more than the copy in hand: after leaving its loop,
  // SortRoms still flushes the copies already made and puts them in place.
  stopping_ = true;
  sort_task_.Cancel();
  sort_task_.Wait();
  stopping_ = false;
}

// The inputs are unlocked before the outcome is looked at, so failure, cancel and success all
// leave a usable panel. A failure is reported even while stopping. Both flags are tested because a
// sort may finish its last file before it sees the cancel: result.cancelled is then false, and
// only stopping_ keeps the message back.
void SortRomPanel::SortFinished(std::exception_ptr failure, const SortResult& result) {
  ui_->SortBoxSortingLabel->hide();
  LockInputs(false);
  if (failure)
    host().Guarded([failure] { std::rethrow_exception(failure); });
  else if (!stopping_ && !result.cancelled)
    host().ShowMessage(Q(SortDoneText(result)));
}

bool SortRomPanel::EscapePressed() {
  StopSort();
  ResetSortSteps();
  return false;
}

void SortRomPanel::Closing(QObject* sender) {
  // Whatever closes the panels stops a sort first: the listing must see a still tree.
  StopSort();
  // Only this panel's own close button drops the added steps here; Esc does it in EscapePressed. A
  // close from another sender keeps them.
  if (sender == SortBoxCloseButton) ResetSortSteps();
  // Esc while the list is written stops it: no file, the old one as it was.
  export_task_.Cancel();
}

// ---- Export list -------------------------------------------------------------------------

void SortRomPanel::Exportlist1Click() {
  // Taken once, before the dialog, and passed on to the export and to ExportFinished, so the
  // headers read and the folder listed afterwards belong together.
  const fs::path folder = host().CurrentFolder();
  QFileDialog dialog(box()->window(), Q(kCsvDialogTitle), Q(folder.string()));
  SetUpSaveDialog(dialog, kCsvDialogFilter, Q(kCsvDefaultSuffix), Q(kCsvProposedName));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;

  // The user's formats: the application took LC_TIME from the environment at start.
  const std::string moment = CsvMomentAt(std::time(nullptr));
  // The rows follow the list as it is shown; the headers come from the listed folder.
  // Only the games are taken along, so the listing may be read again meanwhile.
  auto games = std::make_shared<std::vector<tf_list>>();
  for (const tf_list& entry : host().CurrentListing().dir_list.items)
    if (entry.kind == EntryKind::Nes) games->push_back(entry);
  const fs::path out = PathOf(chosen);
  // The list and the buttons wait for the file; the listing that follows gives them back.
  host().DisableMainControls();
  export_task_.Start(
      [folder, games, moment, out](Progress& progress) {
        ExportRomList(folder, *games, moment, out, &progress);
      },
      [this, folder](std::exception_ptr failure) { ExportFinished(folder, failure); },
      [this](const TaskState& state) { host().ShowWorkProgress(state); });
}

void SortRomPanel::ExportFinished(const fs::path& folder, std::exception_ptr failure) {
  host().ShowWorkProgress(TaskState());
  host().Guarded([&] {
    // The listing runs whatever came of it, so the list is given back before the error.
    try {
      host().SetCurrentFolder(folder);
      host().RunListing(false);
    } catch (...) {
      // If both the export and the listing fail, the listing's error is dropped here and the
      // export's is thrown below. A listing error goes out by itself only when the export
      // succeeded.
      if (!failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
  });
}

}  // namespace kestrel
