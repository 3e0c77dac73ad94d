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

namespace kestrel {
namespace fs = std::filesystem;

namespace {

QRect R(const layout::Rect& r) { return {r.left, r.top, r.width, r.height}; }


}  // namespace

SortRomPanel::SortRomPanel(PanelHost& host)
    : Panel(host, {"SortBox", QStringLiteral("Sort ROM files"), QColor(255, 255, 255),
                   {kSortBoxWidth, kSortBoxHeight}}),
      SortBox(box()),
      SortBoxCloseButton(close_button()) {
  Build();
  host.OnCommand(WindowCommand::Sort, [this] { SortButtonClick(); });
  host.OnCommand(WindowCommand::ExportList, [this] { Exportlist1Click(); });
}

// A sort still running is stopped and waited for by its task.
SortRomPanel::~SortRomPanel() = default;

void SortRomPanel::Build() {
  QWidget* c = content();
  c->setFont(PanelFont());

  SortBoxPathLabel = AddLabel(c, QStringLiteral("ROM files path:"), R(kSourceLabelPlace));
  SortBoxPathLabel->setObjectName(QStringLiteral("SortBoxPathLabel"));
  SortBoxPathEdit = AddEdit(c, "SortBoxPathEdit", R(kSourceEditPlace), 0);
  SortBoxPathEdit->setReadOnly(true);
  SortBoxPathBrowse = AddButton(c, "SortBoxPathBrowse", QStringLiteral("..."),
                                QStringLiteral("Browse"), R(kSourceBrowsePlace));

  const SortBoxPlaces one = SortBoxLayout(1, true);
  SortBoxCombo1 = new QComboBox(c);
  SortBoxCombo1->setObjectName(QStringLiteral("SortBoxCombo1"));
  SortBoxCombo1->setGeometry(R(one.steps[0]));
  for (const std::string_view item : kSortStepItems) SortBoxCombo1->addItem(Q(item));
  SortBoxCombo1->setCurrentIndex(0);
  steps_ = {SortBoxCombo1};

  SortBoxAddButton = AddButton(c, "SortBoxAddButton", QStringLiteral("+"),
                               QStringLiteral("Add Sort Step"), R(one.add_button));
  SortBoxDelButton = AddButton(c, "SortBoxDelButton", QStringLiteral("-"),
                               QStringLiteral("Delete Sort Step"), R(one.del_button));

  SortBoxSortedPathLabel =
      AddLabel(c, QStringLiteral("Sorted ROM files path:"), R(one.target_label));
  SortBoxSortedPathLabel->setObjectName(QStringLiteral("SortBoxSortedPathLabel"));
  SortBoxSortedPathEdit = AddEdit(c, "SortBoxSortedPathEdit", R(one.target_edit), 0);
  SortBoxSortedPathBrowse = AddButton(c, "SortBoxSortedPathBrowse", QStringLiteral("..."),
                                      QStringLiteral("Browse"), R(one.target_browse));

  SortBoxSameFolderCheckBox = AddCheckBox(c, nullptr, "SortBoxSameFolderCheckBox", R(one.check_box));
  SetChecked(SortBoxSameFolderCheckBox, true);
  SortBoxSameFolderCheckLabel =
      AddClickLabel(c, "SortBoxSameFolderCheckLabel",
                    QStringLiteral("Sorted ROM files in the same folder"), R(one.check_label));
  SortBoxSortButton = AddButton(c, "SortBoxSortButton", QStringLiteral("Sort"), QString(),
                                R(one.sort_button));

  SortBoxSortingLabel = AddLabel(c, QStringLiteral("sorting..."),
                                 {one.sort_button.left - 62, one.sort_button.top + 3, 58, 13});
  SortBoxSortingLabel->setObjectName(QStringLiteral("SortBoxSortingLabel"));
  SortBoxSortingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetTextColour(SortBoxSortingLabel, QColor(255, 255, 255));
  SortBoxSortingLabel->hide();

  connect(SortBoxPathBrowse, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxPathBrowseClick));
  connect(SortBoxSortedPathBrowse, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxSortedPathBrowseClick));
  connect(SortBoxAddButton, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxAddButtonClick));
  connect(SortBoxDelButton, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxDelButtonClick));
  connect(SortBoxSortButton, &QPushButton::clicked, this,
          Handler(&SortRomPanel::SortBoxSortButtonClick));
  connect(SortBoxSameFolderCheckBox, &QCheckBox::clicked, this,
          Handler(&SortRomPanel::SortBoxSameFolderCheckBoxClick));
  SortBoxSameFolderCheckLabel->on_click = Handler(&SortRomPanel::SortBoxSameFolderCheckLabelClick);
  Place();
  SortBox->installEventFilter(this);
}

// Every control where the number of steps and the check box put it.
void SortRomPanel::Place() {
  const bool same_folder = SortBoxSameFolderCheckBox->isChecked();
  const SortBoxPlaces p = SortBoxLayout(static_cast<int>(steps_.size()), same_folder);
  FitHeight();
  for (std::size_t i = 0; i < steps_.size(); ++i) steps_[i]->setGeometry(R(p.steps[i]));
  SortBoxAddButton->setGeometry(R(p.add_button));
  SortBoxDelButton->setGeometry(R(p.del_button));
  SortBoxAddButton->setVisible(p.add_visible);
  SortBoxDelButton->setVisible(p.del_visible);
  SortBoxSortedPathLabel->setGeometry(R(p.target_label));
  SortBoxSortedPathEdit->setGeometry(R(p.target_edit));
  SortBoxSortedPathBrowse->setGeometry(R(p.target_browse));
  for (QWidget* w : std::initializer_list<QWidget*>{SortBoxSortedPathLabel, SortBoxSortedPathEdit,
                                                    SortBoxSortedPathBrowse})
    w->setVisible(p.target_visible);
  SortBoxSortButton->setGeometry(R(p.sort_button));
  SortBoxSameFolderCheckBox->setGeometry(R(p.check_box));
  SortBoxSameFolderCheckLabel->setGeometry(R(p.check_label));
  SortBoxSortingLabel->move(p.sort_button.left - 62, p.sort_button.top + 3);
}

void SortRomPanel::FitHeight() {
  const int height = SortBoxLayout(static_cast<int>(steps_.size()),
                                   SortBoxSameFolderCheckBox->isChecked())
                         .height;
  if (SortBox->height() != layout::kCollapsedHeight && SortBox->height() != height)
    SortBox->resize(SortBox->width(), height);
}

bool SortRomPanel::eventFilter(QObject* watched, QEvent* event) {
  // Steps removed while the panel was collapsed (Esc, the close button) would leave it
  // expanding to the old height.
  if (watched == SortBox && event->type() == QEvent::Resize) FitHeight();
  return false;
}

// ---- Open, browse, steps -------------------------------------------------------------

void SortRomPanel::SortButtonClick() {
  Open();
  const QString folder = Q(host().CurrentFolder().string());
  SortBoxPathEdit->setText(folder);
  SortBoxSortedPathEdit->setText(folder);
  ResetSortSteps();
}

QString SortRomPanel::BrowseFolder(const QString& title) {
  QFileDialog dialog(box()->window(), title, Q(host().CurrentFolder().string()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  return host().RunFileDialog(dialog);
}

void SortRomPanel::SortBoxPathBrowseClick() {
  const QString chosen = BrowseFolder(QStringLiteral("Select Path of ROMs"));
  if (!chosen.isEmpty()) SortBoxPathEdit->setText(chosen);
}

void SortRomPanel::SortBoxSortedPathBrowseClick() {
  const QString chosen = BrowseFolder(QStringLiteral("Select Path of Sorted ROMs"));
  if (!chosen.isEmpty()) SortBoxSortedPathEdit->setText(chosen);
}

void SortRomPanel::SortBoxSameFolderCheckBoxClick() { Place(); }

void SortRomPanel::SortBoxSameFolderCheckLabelClick() {
  SortBoxSameFolderCheckBox->toggle();
  SortBoxSameFolderCheckBoxClick();
}

void SortRomPanel::SortBoxAddButtonClick() {
  if (steps_.size() >= static_cast<std::size_t>(kMaxSortSteps)) return;
  auto* step = new QComboBox(content());
  TextToControl(*step, ControlToText(*SortBoxCombo1));
  step->setObjectName(QStringLiteral("SortBoxCombo%1").arg(steps_.size() + 1));
  steps_.push_back(step);
  Place();
  step->show();
}

void SortRomPanel::SortBoxDelButtonClick() {
  if (steps_.size() < 2) return;
  delete steps_.back();
  steps_.pop_back();
  Place();
}

void SortRomPanel::ResetSortSteps() {
  while (steps_.size() > 1) {
    delete steps_.back();
    steps_.pop_back();
  }
  Place();
}

// ---- Sort ------------------------------------------------------------------------------

void SortRomPanel::LockInputs(bool locked) {
  for (QWidget* w : std::initializer_list<QWidget*>{
           SortBoxPathBrowse, SortBoxAddButton, SortBoxDelButton, SortBoxSortedPathEdit,
           SortBoxSortedPathBrowse, SortBoxSameFolderCheckBox, SortBoxSameFolderCheckLabel,
           SortBoxSortButton})
    w->setEnabled(!locked);
  for (QComboBox* step : steps_) step->setEnabled(!locked);
}

void SortRomPanel::SortBoxSortButtonClick() {
  if (sort_task_.running()) return;
  SortRequest request;
  request.source = PathOf(SortBoxPathEdit->text());
  request.target = SortBoxSameFolderCheckBox->isChecked() ? request.source
                                                          : PathOf(SortBoxSortedPathEdit->text());
  for (QComboBox* step : steps_)
    if (const auto found = SortStepAt(step->currentIndex())) request.steps.push_back(*found);

  LockInputs(true);
  SortBoxSortingLabel->setText(QStringLiteral("sorting..."));
  SortBoxSortingLabel->show();
  auto result = std::make_shared<SortResult>();
  sort_task_.Start(
      [request, result](Progress& progress) { SortRoms(request, *result, &progress); },
      [this, result](std::exception_ptr failure) { SortFinished(failure, *result); },
      [this](const TaskState& state) {
        if (!state.text.empty()) SortBoxSortingLabel->setText(Q(state.text));
      });
}

void SortRomPanel::StopSort() {
  if (!sort_task_.running()) return;
  stopping_ = true;
  sort_task_.Cancel();
  sort_task_.Wait();
  stopping_ = false;
}

void SortRomPanel::SortFinished(std::exception_ptr failure, const SortResult& result) {
  SortBoxSortingLabel->hide();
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
  if (sender == SortBoxCloseButton) ResetSortSteps();
  // Esc while the list is written stops it: no file, the old one as it was.
  export_task_.Cancel();
}

// ---- Export list -------------------------------------------------------------------------

void SortRomPanel::Exportlist1Click() {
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
      if (!failure) throw;
    }
    if (failure) std::rethrow_exception(failure);
  });
}

}  // namespace kestrel
