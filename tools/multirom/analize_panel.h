#pragma once
// "Analize MultiROM": the analyser's panel and the found-games list. The search runs
// on a worker thread (analyser.h's Analyse); its progress comes back as queued calls,
// and closing the panel cancels it. The rows it leaves are kept beside the grid that
// shows them, for the save, the export and the replacement (found_list.h).

#include <memory>
#include <thread>
#include <vector>

#include "shell/panel.h"
#include "tools/multirom/analyser.h"

class QAction;
class QKeyEvent;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace kestrel {

class ClickLabel;

class AnalizePanel : public Panel {
 public:
  explicit AnalizePanel(PanelHost& host);
  ~AnalizePanel() override;

  PanelBox* const AnalizeBox;
  FlatButton* const AnalizeBoxCloseButton;
  QLabel* ROMpartLabel = nullptr;
  QLineEdit* Edit1 = nullptr;  // the multi-ROM part
  QPushButton* ROMpartButton = nullptr;
  QLabel* MultiROMPathLabel = nullptr;
  QLineEdit* Edit2 = nullptr;  // the ROM folder
  QPushButton* MultiROMButton = nullptr;
  QPushButton* PartButton = nullptr;  // up PRG, down CHR
  QCheckBox* CheckBox1 = nullptr;     // exact matches only
  ClickLabel* FullSearchLabel = nullptr;
  ClickLabel* ToleranceLabel = nullptr;
  QLineEdit* Edit3 = nullptr;  // tolerance in whole percent
  QCheckBox* BanksCheckBox = nullptr;  // banks anywhere too; the panel grows by BanksGrid
  ClickLabel* BanksLabel = nullptr;
  QPushButton* AnalizeMultiROMButton = nullptr;
  QLabel* TimeLabel = nullptr;
  QLabel* FoundedLabel = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QLabel* CountLabel = nullptr;  // what the last search searched and skipped
  QLabel* HealthLabel = nullptr;      // the health of the dump it read
  QTableWidget* BanksGrid = nullptr;  // its games found bank by bank
  QProgressBar* AnalizeBar = nullptr;
  QPushButton* SaveListButton = nullptr;
  QMenu* aPopup = nullptr;
  QAction* Replace1 = nullptr;
  QAction* Export1 = nullptr;

  // The rows the grid shows, in its order.
  const std::vector<FoundRow>& rows() const { return rows_; }
  const std::vector<BankResult>& banks() const { return banks_; }
  bool searching() const { return static_cast<bool>(run_); }

  void AnalizeButtonClick();
  void ROMpartButtonClick();
  void MultiROMButtonClick();
  void Edit1Change();  // also Edit2's and Edit3's
  void PartButtonClick();
  void CheckBox1Click();
  void BanksCheckBoxClick();    // also BanksLabel's
  void FullSearchLabelClick();  // also ToleranceLabel's
  void AnalizeMultiROMButtonClick();
  void SaveListButtonClick();
  // The grid's menu is about to show; `pos` in the grid's viewport, or nullptr over
  // no data row (the title row).
  void aPopupPopup(const QPoint* pos);
  void Export1Click();
  void Replace1Click();

  // The save button counts among the main controls.
  void MainControlsDisabled() override;
  // Any close hides the panel, and a search under way stops.
  void Closing(QObject* sender) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Run;
  void Build();
  // Empties the grid to its title row and one empty row.
  void ClearGrid();
  // No banks and no health shown.
  void ClearBanks();
  void ShowRows();
  void ShowRow(int index);
  // While a search runs its inputs are locked.
  void LockInputs(bool locked);
  void ShowProgress();
  // The search has ended: its rows into the grid, the inputs back.
  void FinishSearch();
  // Waits for a cancelled search to end and takes its rows.
  void Cancel();
  bool Edit3KeyPress(const QKeyEvent& key) const;
  const FoundRow* SelectedRow() const;

  std::vector<FoundRow> rows_;
  std::vector<BankResult> banks_;
  AnalyseRequest searched_;  // the search rows_ come from
  std::shared_ptr<Run> run_;
  std::thread worker_;
};

}  // namespace kestrel
