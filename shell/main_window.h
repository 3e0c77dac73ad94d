#pragma once
// TForm1, the main window. Its controls are the Qt Designer form main_window.ui, kept
// private behind the generated Ui::TForm1; each keeps the name of the window layout as
// its objectName, and handlers are named after a control and its event. The tool panels
// are Panels of their own folders (app/tool_panels.cpp makes them); the window
// reaches them through the Panel hooks and they reach it through PanelHost.

#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "browser/listing.h"
#include "platform/volume_rules.h"
#include "shell/background_task.h"
#include "shell/panel_host.h"
#include "shell/shell_layout.h"

class QTimer;

namespace kestrel {
class FlatButton;
class ListingModel;
class Panel;
class PanelBox;
namespace Ui {
class AboutBox;
class AttentionBox;
}  // namespace Ui
}  // namespace kestrel
namespace Ui {
class TForm1;
}

namespace kestrel {
// Makes the tool panels on `host`, in the order they stack (the last on top). The
// program passes app/tool_panels.h's MakeToolPanels; the window itself knows no tool.
using ToolPanelMaker = std::function<std::vector<std::unique_ptr<Panel>>(PanelHost&)>;

// Where the window starts: in the program's own folder, beside the demo files (run from
// its build folder), or in the folder it showed when last closed, which it keeps in the
// settings (installed).
enum class StartPlace { OwnFolder, LastShown };
}  // namespace kestrel

class TForm1;

// Carries the listing run. A rebuild reads the folder through a BackgroundTask and is
// waited for with the window's events served; a refresh of the selection runs at once.
class TListThread {
 public:
  explicit TListThread(TForm1& form);
  ~TListThread();
  // Runs the listing; asked again while a rebuild runs, it runs once more after it.
  void Execute();
  // A rebuild is reading the folder.
  bool running() const;

 private:
  // One run; false when the program ended it before the rows were read.
  bool Run();

  TForm1& form_;
  kestrel::BackgroundTask task_;
  bool busy_ = false;
  bool pending_ = false;
  bool pending_keep_ = true;
};

class TForm1 : public QWidget, public kestrel::PanelHost {
  Q_OBJECT

 public:
  explicit TForm1(const kestrel::ToolPanelMaker& make_panels,
                  kestrel::StartPlace start = kestrel::StartPlace::OwnFolder,
                  QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- Shared state -------------------------------------------------------------------
  // The listing of the current folder: dir_list, cur_nes, keep_list, the splice names.
  kestrel::Listing listing;
  // ListBox1's rows: the listing's own, and the order its next rebuild puts files in.
  kestrel::ListingModel* listing_model = nullptr;
  std::unique_ptr<TListThread> list_thread;
  std::mt19937 random;  // seeded from the clock at start-up
  // Answers for the dialogs and message boxes; tests set them.
  kestrel::DialogHooks dialogs;
  int wave_phase = 0;
  bool font_loaded = false;  // the embedded font was found
  QString info_font_family;  // its family, when it registered

  // The controls are private (ui_); tests find them by objectName
  // (tests/support/main_controls.h).

  // ---- Start-up and layout (main_window.cpp) ------------------------------------------
  void FormCreate();
  void FormShow();
  void FormResize();

  // ---- Chrome and the panel protocol (window_chrome.cpp, panels.cpp) -----------------
  void DisableMainControls() override;
  void ShowWorkProgress(const kestrel::TaskState& state) override;
  // Shows `panel` over the list, disables the main controls, focuses the panel.
  void OpenPanel(kestrel::PanelBox* panel) override;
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
  // Every panel's box: the tool panels', About, the delete confirmation.
  std::vector<kestrel::PanelBox*> Panels() const;
  // The tool panels, in the order they were made.
  const std::vector<kestrel::Panel*>& panels() const { return panel_list_; }
  // Takes `panel` among the tool panels (start-up adds those `make_panels` made).
  kestrel::Panel& AddPanel(std::unique_ptr<kestrel::Panel> panel);

  // ---- List view, drives and navigation (list_view.cpp) ------------------------------
  void DiskBoxDrawItem(QPainter& painter, int index, const QRect& rect);
  // The text a drive row shows in `rect`: the item's, cut in the middle when too long.
  QString DiskBoxRowText(int index, const QRect& rect) const;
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
  // Shows a folder, or a file's folder with the file selected (a drop, the start
  // argument); throws IoError for a path that is neither.
  void OpenPath(const std::filesystem::path& path);
  // Paths dropped at `pos` (window coordinates): an open panel under it may take them;
  // with no panel open the first opens as OpenPath does (shell/drop_meaning.h decides).
  void DropPaths(const std::vector<std::filesystem::path>& paths, QPoint pos);

  // ---- Openers of the tool panels: each runs its WindowCommand --------------------------
  void SplitButtonClick();
  void SpliceButtonClick();  // only while SpliceButton is enabled
  void AdvancedButtonClick();
  void HeaderEdit1Click();
  void ClearINESButtonClick();
  void MultiButtonClick();
  void AnalizeButtonClick();
  void MapButtonClick();
  void Binarymap1Click();
  void SortButtonClick();
  void Exportlist1Click();
  void VerifyButtonClick();
  void Verifyfolder1Click();  // "Verify folder", Ctrl+D

  // ---- External tools and links (external_tools.cpp) ----------------------------------
  void TerminalButtonClick();
  void CalcButtnClick();
  void adn2Click();
  void CartDbButtonClick();
  void Label1Click();

  // ---- PanelHost ------------------------------------------------------------------------
  const kestrel::Listing& CurrentListing() const override { return listing; }
  const kestrel::tf_list* SelectedEntry() const override;
  int SelectedRow() const override;
  void SelectRow(int row) override;
  void RunListing(bool keep) override;
  void ReturnToList() override;
  const std::filesystem::path& CurrentFolder() const override { return listing.folder; }
  void SetCurrentFolder(const std::filesystem::path& folder) override;
  // Label4 shows the current folder, shortened to fit.
  void ShowCurrentFolder() override;
  // Where ListBox1 lies in window coordinates.
  kestrel::layout::ListArea ListArea() const override;
  kestrel::PanelParts MakePanelBox(const kestrel::PanelLook& look) override;
  void ClosePanels(QObject* sender) override { AboutBoxCloseButtonClick(sender); }
  void OnCommand(kestrel::WindowCommand command, std::function<void()> run) override;
  QString RunFileDialog(QFileDialog& dialog) override;
  void ShowMessage(const QString& text) override;
  bool AskQuestion(const QString& text) override;
  std::mt19937& Random() override { return random; }

  // The widget the regions and panels sit in; its coordinates are the window's.
  QWidget* client() const;

  // What the guard does with a failed handler; a message box unless a test replaces it.
  std::function<void(const QString&)> error_sink;
  void ShowError(const QString& message) override;
  // Runs a handler; an exception becomes a message.
  void Guarded(const std::function<void()>& handler) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // TListThread shows the listing in the window's controls.
  friend class TListThread;

  void BuildWindow(const kestrel::ToolPanelMaker& make_panels);
  void BuildToolbar();
  void BuildListPanel();
  void BuildInfoPanel();
  void BuildStatusPanel();
  void BuildPanels(const kestrel::ToolPanelMaker& make_panels);
  void BuildAboutBox();
  void BuildAttentionBox();
  void BuildPopupMenu();
  void BuildGrips();
  kestrel::PanelBox* MakePanel(const kestrel::PanelLook& look, bool close_button,
                               kestrel::FlatButton** close);
  void RunCommand(kestrel::WindowCommand command);
  void LayoutRegions();
  void FillDriveBox();
  std::filesystem::path StartFolder() const;
  // Wraps a member handler for a signal.
  std::function<void()> Handler(void (TForm1::*handler)());

  kestrel::StartPlace start_place_;
  std::unique_ptr<Ui::TForm1> ui_;
  // The floating panels of the window itself, made as the tool panels' are: About (its
  // controls the form about_box.ui) and the delete confirmation (attention_box.ui).
  kestrel::PanelBox* AboutBox = nullptr;
  kestrel::FlatButton* AboutBoxCloseButton = nullptr;
  std::unique_ptr<kestrel::Ui::AboutBox> about_;
  kestrel::PanelBox* AttentionBox = nullptr;
  std::unique_ptr<kestrel::Ui::AttentionBox> attention_;
  QTimer* Timer1 = nullptr;
  std::vector<std::unique_ptr<kestrel::Panel>> panels_;
  std::vector<kestrel::Panel*> panel_list_;
  std::array<std::function<void()>, kestrel::kWindowCommandCount> commands_;
  std::vector<kestrel::DriveItem> drives_;

  bool window_drag_ = false;
  QPoint window_press_;
  bool panel_drag_ = false;
  QPoint panel_press_;
  int saved_height_ = 0;
  bool shown_once_ = false;
  bool escape_closes_popup_ = false;  // the last Esc press went to an open drop-down
  bool list_enter_pressed_ = false;   // the list saw the press of the Enter now released
};
