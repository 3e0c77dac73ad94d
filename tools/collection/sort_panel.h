#pragma once
// "Sort ROM files": the sort panel, and the list export of the context menu. The sort
// runs as a background task: the inputs are locked and the busy label flickers while it
// copies; the close button or Esc stops it after the current copy.

#include <QString>
#include <exception>
#include <memory>
#include <vector>

#include "shell/background_task.h"
#include "shell/panel.h"

class QComboBox;

namespace kestrel {

struct SortResult;
namespace Ui {
class SortRomPanel;
}

// Its controls are the form sort_panel.ui: SortBoxPathEdit (the ROMs' folder) with its
// label and SortBoxPathBrowse, the first step SortBoxCombo1, SortBoxAddButton and
// SortBoxDelButton, SortBoxSortedPathEdit (the target folder) with its label and
// SortBoxSortedPathBrowse, SortBoxSameFolderCheckBox with SortBoxSameFolderCheckLabel,
// SortBoxSortButton and SortBoxSortingLabel. The further steps, SortBoxCombo2 and on,
// are made as they are added.
class SortRomPanel : public Panel {
 public:
  explicit SortRomPanel(PanelHost& host);
  ~SortRomPanel() override;

  PanelBox* const SortBox;
  FlatButton* const SortBoxCloseButton;

  // The step lists from the top: SortBoxCombo1 and the added copies.
  const std::vector<QComboBox*>& steps() const { return steps_; }
  bool sorting() const { return sort_task_.running(); }
  // The list export is writing its file.
  bool exporting() const { return export_task_.running(); }

  void SortButtonClick();
  void SortBoxPathBrowseClick();
  void SortBoxSortedPathBrowseClick();
  void SortBoxSameFolderCheckBoxClick();
  void SortBoxSameFolderCheckLabelClick();
  void SortBoxAddButtonClick();
  void SortBoxDelButtonClick();
  void SortBoxSortButtonClick();
  // "Export list..."
  void Exportlist1Click();
  // What a close by the panel's button or by Esc removes: the extra sort steps.
  void ResetSortSteps();

  bool EscapePressed() override;
  void Closing(QObject* sender) override;

 protected:
  // Keeps the panel's height to its steps when it is expanded again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void Place();
  // The height the steps and the check box call for; a collapsed panel keeps its strip.
  void FitHeight();
  QString BrowseFolder(const QString& title);
  void LockInputs(bool locked);
  // Asks a running sort to stop and waits for the copy in hand.
  void StopSort();
  void SortFinished(std::exception_ptr failure, const SortResult& result);
  void ExportFinished(const std::filesystem::path& folder, std::exception_ptr failure);

  std::unique_ptr<Ui::SortRomPanel> ui_;
  std::vector<QComboBox*> steps_;
  bool stopping_ = false;  // a close or Esc stops the sort: it ends without a word
  BackgroundTask sort_task_;
  BackgroundTask export_task_;
};

}  // namespace kestrel
