#pragma once
// "Analize MultiROM": the analyser's panel and the found-games list. The search runs as
// a background task (analyser.h's Analyse): the inputs are locked and the bar and the
// time left follow it while it runs, and any close of the panel cancels it. The rows it
// leaves are kept beside the grid that shows them, for the save, the export and the
// replacement (found_list.h).
//
// The controls keep their layout names as objectNames ("Edit3" is tolerance_edit_);
// tests find them by those.

#include <QString>
#include <exception>
#include <memory>
#include <vector>

#include "shell/background_task.h"
#include "shell/panel.h"
#include "tools/multirom/analyser.h"

class QAction;
class QKeyEvent;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QTableView;

namespace kestrel {

class BanksModel;
class ClickLabel;
class FoundRowsModel;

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
  // rows_ into the grid (one empty row when there are none), the first one current.
  void ShowRows();
  const FoundRow* SelectedRow() const;
  void SaveList();
  // The grid's menu is about to show; `pos` in the grid's viewport, or nullptr over
  // no data row (the title row).
  void PrepareGridMenu(const QPoint* pos);
  void ExportSelectedRow();
  void ReplaceSelectedRow();

  QLabel* dump_label_ = nullptr;                 // ROMpartLabel
  QLineEdit* dump_edit_ = nullptr;               // Edit1: the multi-ROM part
  QPushButton* dump_browse_button_ = nullptr;    // ROMpartButton
  QLabel* folder_label_ = nullptr;               // MultiROMPathLabel
  QLineEdit* folder_edit_ = nullptr;             // Edit2: the ROM folder
  QPushButton* folder_browse_button_ = nullptr;  // MultiROMButton
  QPushButton* part_button_ = nullptr;           // PartButton: up PRG, down CHR
  QCheckBox* full_search_check_ = nullptr;       // CheckBox1: exact matches only
  ClickLabel* full_search_label_ = nullptr;      // FullSearchLabel
  ClickLabel* tolerance_label_ = nullptr;        // ToleranceLabel
  QLineEdit* tolerance_edit_ = nullptr;          // Edit3: whole percent
  QCheckBox* banks_check_ = nullptr;             // BanksCheckBox: banks anywhere too
  ClickLabel* banks_label_ = nullptr;            // BanksLabel
  QPushButton* search_button_ = nullptr;         // AnalizeMultiROMButton
  QLabel* time_left_label_ = nullptr;            // TimeLabel
  QLabel* found_label_ = nullptr;                // FoundedLabel
  QTableView* found_grid_ = nullptr;             // StringGrid1
  FoundRowsModel* found_rows_ = nullptr;         // its rows
  QLabel* count_label_ = nullptr;                // CountLabel: searched and skipped
  QLabel* health_label_ = nullptr;               // HealthLabel: the dump's health
  QTableView* banks_grid_ = nullptr;             // BanksGrid: the games bank by bank
  BanksModel* banks_rows_ = nullptr;             // its rows
  QProgressBar* progress_bar_ = nullptr;         // AnalizeBar
  QPushButton* save_list_button_ = nullptr;      // SaveListButton
  QMenu* grid_menu_ = nullptr;                   // aPopup
  QAction* replace_action_ = nullptr;            // Replace1
  QAction* export_action_ = nullptr;             // Export1

  std::vector<FoundRow> rows_;
  std::vector<BankResult> banks_;
  AnalyseRequest searched_;  // the search rows_ come from
  BackgroundTask search_task_;
};

}  // namespace kestrel
