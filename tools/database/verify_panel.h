#pragma once
// "Verify folder": the current folder checked against the databases in use, a row per
// ROM as the check reaches it; the headers of chosen rows fixed after a look at their
// bytes, and ROMs renamed to a DAT's names after a preview. The check runs as a
// background task on the window's loading bar; the Stop button (the Verify button
// while it runs), Esc or a close stops it.

#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "shell/background_task.h"
#include "shell/panel.h"

class QModelIndex;
class QStringListModel;

namespace kestrel {

class PreviewDialog;
namespace db {
struct DatSummary;
}
class VerifyFilterModel;
class VerifyRowsModel;
struct VerifyFeed;
namespace Ui {
class VerifyPanel;
}

// Its controls are the form verify_panel.ui: VerifyDbList with VerifyDbAddButton and
// VerifyDbRemoveButton, VerifySubfoldersCheckBox, VerifyArchivesCheckBox,
// VerifyStartButton, VerifyFilterCombo, VerifyCountsLabel, VerifyGrid, VerifyFixButton,
// VerifyRenameButton and VerifyMissingButton (the games of the DATs the folder lacks).
class VerifyPanel : public Panel {
 public:
  explicit VerifyPanel(PanelHost& host);
  ~VerifyPanel() override;

  PanelBox* const VerifyBox;
  FlatButton* const VerifyBoxCloseButton;

  // The opener ("Verify folder", Ctrl+D, VerifyButton): opens the panel and checks the
  // current folder.
  void VerifyFolderClick();
  // Checks the folder, or stops the check that runs.
  void VerifyStartButtonClick();
  void VerifyFixButtonClick();
  void VerifyRenameButtonClick();
  // The games of each DAT in use that the check did not find, and "Save fixdat".
  void VerifyMissingButtonClick();
  void VerifyDbAddButtonClick();
  void VerifyDbRemoveButtonClick();
  void VerifyFilterComboChange();
  // Adds a database file to those in use (kept in the settings); false, with a message,
  // while KESTREL_DATABASES decides them.
  bool AddDatabase(const std::filesystem::path& path);

  bool verifying() const { return task_.running(); }
  BackgroundTask& VerifyTask() { return task_; }
  const VerifyRowsModel& rows() const { return *model_; }
  // The databases the next check uses.
  std::vector<std::filesystem::path> databases() const;

  // Answers the preview dialogs (fix, rename) instead of running them modally: true is
  // OK. Tests set it; unset, the dialog runs.
  std::function<bool(PreviewDialog& dialog)> preview_hook;

  bool PathsDropped(const std::vector<std::filesystem::path>& paths) override;
  bool EscapePressed() override;
  void Closing(QObject* sender) override;

 private:
  void Build();
  void StartCheck();
  void StopCheck();
  void Drain();
  void CheckFinished(std::exception_ptr failure);
  void LockInputs(bool locked);
  void ShowDatabases();
  void KeepDatabases(const std::vector<std::filesystem::path>& paths);
  void ShowCounts();
  void UpdateButtons();
  // What the last check found of the DATs in use (none without a DAT).
  const std::vector<db::DatSummary>* Dats() const;
  // The model rows the selection names, or none.
  std::vector<int> SelectedRows() const;
  bool RunPreview(PreviewDialog& dialog);
  // Identifies the row's file again and shows what it is now.
  void CheckAgain(int row);

  std::unique_ptr<Ui::VerifyPanel> ui_;
  VerifyRowsModel* model_ = nullptr;
  VerifyFilterModel* filter_ = nullptr;
  QStringListModel* db_model_ = nullptr;
  std::shared_ptr<VerifyFeed> feed_;  // the last check's databases and its pending rows
  std::filesystem::path folder_;      // the folder it checked
  bool recursive_ = false;            // and whether its subfolders too
  bool stopping_ = false;
  BackgroundTask task_;
};

}  // namespace kestrel
