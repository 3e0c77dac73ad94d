#pragma once
// TForm1, the main window. Controls keep the names of the window layout, as members and
// as objectNames; handlers are named after a control and its event. The tools fill
// their panels in their own folders: each panel's content() is theirs, and each Build
// hook and opener below is defined in that tool's *_panels.cpp.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "browser/listing.h"
#include "platform/volume_rules.h"
#include "shell/shell_layout.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class QToolButton;

namespace kestrel {
class ClickLabel;
class DriveBox;
class EdgeGrip;
class FileListBox;
class FlatButton;
class HeaderPicture;
class PanelBox;
class WaveLabel;
}  // namespace kestrel

class TForm1;

// Carries the listing run; the one instance is never started as a thread.
class TListThread {
 public:
  explicit TListThread(TForm1& form) : form_(form) {}
  void Execute();

 private:
  TForm1& form_;
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- Shared state -------------------------------------------------------------------
  // The listing of the current folder: dir_list, cur_nes, keep_list, the splice names.
  kestrel::Listing listing;
  std::unique_ptr<TListThread> list_thread;
  std::mt19937 random;  // seeded from the clock at start-up
  int wave_phase = 0;
  bool font_loaded = false;  // the embedded font was found
  QString info_font_family;  // its family, when it registered

  // ---- header and MenuPanel -----------------------------------------------------------
  kestrel::HeaderPicture* header = nullptr;
  QWidget* MenuPanel = nullptr;
  kestrel::FlatButton* BackButton = nullptr;
  kestrel::FlatButton* RootButton = nullptr;
  kestrel::FlatButton* SplitButton = nullptr;
  kestrel::FlatButton* SpliceButton = nullptr;
  kestrel::FlatButton* DelButton = nullptr;
  kestrel::FlatButton* SortButton = nullptr;
  kestrel::FlatButton* MapButton = nullptr;
  kestrel::FlatButton* AnalizeButton = nullptr;
  kestrel::FlatButton* MultiButton = nullptr;
  kestrel::FlatButton* CartDbButton = nullptr;
  kestrel::FlatButton* NotepadButton = nullptr;
  kestrel::FlatButton* CalcButton = nullptr;
  kestrel::FlatButton* TerminalButton = nullptr;
  kestrel::FlatButton* AboutButton = nullptr;
  kestrel::FlatButton* MinimizeButton = nullptr;
  kestrel::FlatButton* CloseButton = nullptr;

  // ---- ListPanel ----------------------------------------------------------------------
  QWidget* ListPanel = nullptr;
  QWidget* SortPanel = nullptr;
  QPushButton* BtnByName = nullptr;
  QPushButton* BtnBySize = nullptr;
  kestrel::FileListBox* ListBox1 = nullptr;
  QProgressBar* LoadingBar = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Split1 = nullptr;
  QAction* Splice1 = nullptr;
  QAction* Delete1 = nullptr;
  QAction* HeaderEdit1 = nullptr;
  QAction* Binarymap1 = nullptr;
  QAction* Refresh1 = nullptr;
  QAction* Exportlist1 = nullptr;

  // ---- rPanel -------------------------------------------------------------------------
  QWidget* rPanel = nullptr;
  kestrel::WaveLabel* hLabel = nullptr;
  QLabel* iLabel = nullptr;
  kestrel::FlatButton* ClearINESButton = nullptr;
  kestrel::ClickLabel* Label32 = nullptr;
  QPushButton* AdvancedButton = nullptr;

  // ---- Panel2 -------------------------------------------------------------------------
  QWidget* Panel2 = nullptr;
  QLabel* Label4 = nullptr;
  kestrel::DriveBox* DiskBox = nullptr;

  // ---- The floating panels ------------------------------------------------------------
  // Header editor (tools/header).
  kestrel::PanelBox* AdvancedBox = nullptr;
  kestrel::FlatButton* AdvancedBoxCloseButton = nullptr;
  QComboBox* ComboBox1 = nullptr;  // the 256 mapper rows
  QCheckBox* CheckBox2 = nullptr;  // battery-backed RAM
  QLineEdit* hdr_box = nullptr;
  QLineEdit* prg_box = nullptr;
  QLineEdit* chr_box = nullptr;
  QLineEdit* ram_box = nullptr;
  QLineEdit* mapp_box = nullptr;
  QGroupBox* MirroringGroup = nullptr;
  QRadioButton* MirroringVertical = nullptr;
  QRadioButton* MirroringHorizontal = nullptr;
  QGroupBox* RegionGroup = nullptr;
  QRadioButton* RegionNtsc = nullptr;
  QRadioButton* RegionPal = nullptr;
  QCheckBox* CheckBox3 = nullptr;  // four-screen VRAM
  QCheckBox* CheckBox4 = nullptr;  // trainer
  QCheckBox* CheckBox5 = nullptr;  // VS-System
  kestrel::ClickLabel* BBRamLabel = nullptr;
  kestrel::ClickLabel* ATrainerLabel = nullptr;
  kestrel::ClickLabel* VRAMLabel = nullptr;
  kestrel::ClickLabel* VSCartridgeLabel = nullptr;
  QLineEdit* hex_box = nullptr;   // the hex record, read-only
  QLineEdit* full_box = nullptr;  // the ASCII record, read-only
  QLabel* ModifiedLabel = nullptr;
  QLabel* HeaderErrorLabel = nullptr;  // why the last change of a number field was not taken
  QPushButton* GenerateHeaderButton = nullptr;
  QPushButton* ReloadHeaderButton = nullptr;
  QPushButton* SaveHeaderButton = nullptr;
  QPushButton* ClearHeaderButton = nullptr;
  // Save to a new header image runs SaveDialog1, made for each save, through this: the
  // chosen path, or empty when cancelled. A modal run unless a test replaces it.
  std::function<QString(QFileDialog& SaveDialog1)> save_header_dialog;
  // Split (tools/header).
  kestrel::PanelBox* SplitBox = nullptr;
  kestrel::FlatButton* SplitBoxCloseButton = nullptr;
  QComboBox* PRT = nullptr;  // PRG chip
  QComboBox* CRT = nullptr;  // CHR chip
  QLabel* Label22 = nullptr;  // PRG multiplier
  QLabel* Label23 = nullptr;  // CHR multiplier, or "ram"
  QCheckBox* CheckBox6 = nullptr;  // the header image too
  kestrel::ClickLabel* separatehLabel = nullptr;
  QPushButton* SplitBoxButton = nullptr;
  // Multi-ROM builder (tools/multirom).
  kestrel::PanelBox* MultiBox = nullptr;
  kestrel::FlatButton* MultiBoxCloseButton = nullptr;
  QComboBox* ComboBox2 = nullptr;  // PRG chip
  QComboBox* ComboBox3 = nullptr;  // CHR chip
  QLabel* MultiImage = nullptr;    // the random dots
  // Multi-ROM analyser (tools/multirom).
  kestrel::PanelBox* AnalizeBox = nullptr;
  kestrel::FlatButton* AnalizeBoxCloseButton = nullptr;
  QPushButton* SaveListButton = nullptr;
  // Bank map (tools/map).
  kestrel::PanelBox* MapBox = nullptr;
  kestrel::FlatButton* MapBoxCloseButton = nullptr;
  QWidget* MapPanel = nullptr;
  QScrollBar* MapScrollBar = nullptr;
  kestrel::PanelBox* GroupBox0001 = nullptr;  // the template page
  // Sort (tools/collection).
  kestrel::PanelBox* SortBox = nullptr;
  kestrel::FlatButton* SortBoxCloseButton = nullptr;
  // About (this folder).
  kestrel::PanelBox* AboutBox = nullptr;
  kestrel::FlatButton* AboutBoxCloseButton = nullptr;
  QLabel* Image7 = nullptr;
  QLabel* VerLabel = nullptr;
  QLabel* FontCreditLabel = nullptr;
  kestrel::ClickLabel* Label1 = nullptr;
  // Delete confirmation (browser/list_view.cpp).
  kestrel::PanelBox* AttentionBox = nullptr;
  QLabel* atIcon = nullptr;
  QLabel* atLabel = nullptr;
  QPushButton* atOkBtn = nullptr;
  QPushButton* atNoBtn = nullptr;

  QTimer* Timer1 = nullptr;

  // ---- Start-up and layout (main_window.cpp) ------------------------------------------
  void FormCreate();
  void FormShow();
  void FormResize();

  // ---- Chrome and the panel protocol (window_chrome.cpp, panels.cpp) -----------------
  void DisableMainControls();
  // Shows `panel` over the list, disables the main controls, focuses the panel.
  void OpenPanel(kestrel::PanelBox* panel);
  void AboutButtonClick();
  void AboutBoxCloseButtonClick(QObject* sender);
  void GroupBoxMouseDown(kestrel::PanelBox* panel, QPoint pos);
  void GroupBoxMouseMove(kestrel::PanelBox* panel, QPoint pos);
  void GroupBoxMouseUp(kestrel::PanelBox* panel);
  void GroupBoxDblClick(kestrel::PanelBox* panel, QPoint pos);
  void headerMouseDown(QPoint pos);
  void headerMouseMove(QPoint global_pos);
  void headerMouseUp();
  void CloseButtonClick();
  void MinimizeButtonClick();
  void FormKeyUp(int key);
  void Timer1Timer();
  // All eight panels, in the order the listing hides them.
  std::vector<kestrel::PanelBox*> Panels() const;

  // ---- List view, drives and navigation (browser/list_view.cpp) -----------------------
  void ListBox1DrawItem(QPainter& painter, int index, const QRect& rect);
  void DiskBoxDrawItem(QPainter& painter, int index, const QRect& rect);
  void ListBox1KeyDown(int key);
  void ListBox1KeyUp(int key, Qt::KeyboardModifiers shift);
  void ListBox1DblClick();
  void ListBox1MouseDown(Qt::MouseButton button, QPoint pos);
  void ListBox1MouseUp(Qt::MouseButton button, QPoint pos);
  void BackButtonClick();
  void RootButtonClick();
  void DiskBoxChange();
  void BtnByNameClick();
  void BtnBySizeClick();
  void DelButtonClick();
  void atOkBtnClick();
  void atNoBtnClick();
  void PopupMenu1Popup();

  // ---- Tools (tools/*/..._panels.cpp) ---------------------------------------------------
  void SplitButtonClick();
  void SpliceButtonClick();
  void AdvancedButtonClick();
  void HeaderEdit1Click();
  void ClearINESButtonClick();
  void hdr_boxChange();
  void VSCartridgeLabelClick();
  void ATrainerLabelClick();
  void VRAMLabelClick();
  void BBRamLabelClick();
  void GenerateHeaderButtonClick();
  void ReloadHeaderButtonClick();
  void SaveHeaderButtonClick();
  void ClearHeaderButtonClick();
  void PRTChange();
  void separatehLabelClick();
  void SplitBoxButtonClick();
  void MultiButtonClick();
  void AnalizeButtonClick();
  void MapButtonClick();
  void Binarymap1Click();
  void SortButtonClick();
  void Exportlist1Click();

  // ---- External tools and links (external_tools.cpp) ----------------------------------
  void TerminalButtonClick();
  void CalcButtnClick();
  void adn2Click();
  void CartDbButtonClick();
  void Label1Click();

  // ---- Current folder -----------------------------------------------------------------
  const std::filesystem::path& CurrentFolder() const { return listing.folder; }
  // Makes `folder` the process's working folder and the listed one; throws IoError
  // (and changes nothing) when it cannot be entered.
  void SetCurrentFolder(const std::filesystem::path& folder);
  // Label4 shows the current folder, shortened to fit.
  void ShowCurrentFolder();
  // Runs the listing; `keep` keeps dir_list and refreshes the details only.
  void RunListing(bool keep);

  // Where ListBox1 lies in window coordinates.
  kestrel::layout::ListArea ListArea() const;
  // The widget the regions and panels sit in; its coordinates are the window's.
  QWidget* client() const { return client_; }

  // What the guard does with a failed handler; a message box unless a test replaces it.
  std::function<void(const QString&)> error_sink;
  void ShowError(const QString& message);
  // Runs a handler; an exception becomes a message.
  void Guarded(const std::function<void()>& handler);

 protected:
  // ---- Panel contents, one hook per panel, defined in the tool's folder ---------------
  void BuildAdvancedBox();
  void BuildSplitBox();
  void BuildMultiBox();
  void BuildAnalizeBox();
  void BuildMapBox();
  void BuildSortBox();
  // What a close removes before the listing runs: the map pages, the extra sort steps.
  void ClearMapPages();
  void ResetSortSteps();

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildWindow();
  void BuildToolbar();
  void BuildListPanel();
  void BuildInfoPanel();
  void BuildStatusPanel();
  void BuildPanels();
  void BuildAboutBox();
  void BuildAttentionBox();
  void BuildPopupMenu();
  kestrel::PanelBox* MakePanel(const char* name, const QString& caption, const QColor& colour,
                               QSize size, bool small_caption, bool close_button,
                               kestrel::FlatButton** close);
  void LayoutRegions();
  void FillDriveBox();
  // Wraps a member handler for a signal.
  std::function<void()> Handler(void (TForm1::*handler)());

  QWidget* client_ = nullptr;
  std::vector<kestrel::EdgeGrip*> grips_;
  std::vector<kestrel::DriveItem> drives_;

  bool window_drag_ = false;
  QPoint window_press_;
  bool panel_drag_ = false;
  QPoint panel_press_;
  int saved_height_ = 0;
  bool shown_once_ = false;
};
