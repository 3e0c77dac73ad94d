#pragma once
// "Analize MultiROM": the analyser's panel and the found-games list. The search runs as
// a background task (analyser.h's Analyse): the inputs are locked and the bar and the
// time left follow it while it runs, and any close of the panel cancels it. The rows it
// leaves are kept beside the grid that shows them, for the save, the export and the
// replacement (found_list.h).
//
// The controls keep their layout names as objectNames, by which tests find them.

#include <QString>
#include <exception>
#include <memory>
#include <vector>

#include "shell/background_task.h"
#include "shell/panel.h"
#include "tools/multirom/analyser.h"

class QKeyEvent;
class QMenu;
class QPoint;

namespace kestrel {

namespace Ui {
class AnalizePanel;
}

class BanksModel;
class FoundRowsModel;

// Its controls are the form analyser_panel.ui: Edit1 (the multi-ROM part) with
// ROMpartLabel and ROMpartButton; Edit2 (the ROM folder) with MultiROMPathLabel and
// MultiROMButton; PartButton (up PRG, down CHR); CheckBox1 (exact matches only, "Full ROM
// search") with FullSearchLabel; Edit3 (the tolerance, whole percent) with ToleranceLabel;
// BanksCheckBox (banks anywhere too) with BanksLabel; AnalizeMultiROMButton and TimeLabel
// (the time left); FoundedLabel over StringGrid1 (the found games, with its menu aPopup:
// Replace1, Export1); CountLabel (searched and skipped); AnalizeBar; SaveListButton;
// HealthLabel (the dump's health) in HealthArea; BanksGrid (the games bank by bank).
class AnalizePanel : public Panel {
 public:
  explicit AnalizePanel(PanelHost& host);
  ~AnalizePanel() override;

  // The rows the grid shows, in its order.
  const std::vector<FoundRow>& rows() const { return rows_; }
  // The games of the last search found bank by bank, in name order.
  const std::vector<BankResult>& banks() const { return banks_; }
  bool searching() const { return search_task_.running(); }
  // The search runs off the GUI thread; tests hold it at a known point through this.
  BackgroundTask& SearchTask() { return search_task_; }

  // The save button counts among the main controls.
  void MainControlsDisabled() override;
  // Any close hides the panel, and a search under way stops.
  void Closing(QObject* sender) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct SearchJob;
  void Build();
  void Connect();

  // The window's Analize button: the panel opens empty on the current folder.
  void OpenEmpty();
  void BrowseDump();
  void BrowseFolder();
  // The search button is enabled once the dump, the folder and the tolerance are there.
  void UpdateSearchButton();
  void ShowPart();
  // The tolerance is typed only without "Full ROM search", and not while searching.
  void UpdateToleranceInputs();
  void ToggleFullSearch();
  // "Banks anywhere" grows the panel by the banks grid under the save button.
  void ShowBanksGrid();
  bool ToleranceKeyAccepted(const QKeyEvent& key) const;
  // What the controls ask for.
  AnalyseRequest Request() const;

  void StartSearch();
  void ShowProgress(const TaskState& state);
  // The search has ended: its rows into the grid, the inputs back.
  void SearchEnded(SearchJob& job, std::exception_ptr failure);
  // Cancels a search under way and waits for it to end, its rows taken.
  void StopSearch();
  // While a search runs its inputs are locked.
  void LockInputs(bool locked);

  // No banks and no health shown.
  void ClearBanks();
  void ClearResults();
  // Shows `text` (lines joined by line feeds) in HealthLabel one line a row: in a narrower
  // face where a line is wider than HealthArea, cut with "…" only where even that face is
  // too wide. The hint holds the whole text.
  void ShowHealth(const QString& text);
  // rows_ into the grid (one empty row when there are none), the first one current.
  void ShowRows();
  const FoundRow* SelectedRow() const;
  void SaveList();
  // The grid's menu is about to show; `pos` in the grid's viewport, or nullptr over
  // no data row (the title row).
  void PrepareGridMenu(const QPoint* pos);
  void ExportSelectedRow();
  void ReplaceSelectedRow();

  std::unique_ptr<Ui::AnalizePanel> ui_;
  FoundRowsModel* found_rows_ = nullptr;  // StringGrid1's
  BanksModel* banks_rows_ = nullptr;      // BanksGrid's
  QMenu* grid_menu_ = nullptr;            // aPopup: Replace1 and Export1 over StringGrid1

  std::vector<FoundRow> rows_;
  std::vector<BankResult> banks_;
  AnalyseRequest searched_;  // the search rows_ come from
  BackgroundTask search_task_;
};

}  // namespace kestrel
