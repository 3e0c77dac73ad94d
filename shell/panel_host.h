#pragma once
// What a tool panel may ask of the main window. A panel is handed a PanelHost& and
// nothing else of the window; the window (TForm1) implements it.

#include <QColor>
#include <QSize>
#include <QString>
#include <filesystem>
#include <functional>
#include <random>

#include "browser/listing.h"
#include "shell/background_task.h"
#include "shell/shell_layout.h"

class QFileDialog;
class QObject;

namespace kestrel {

class FlatButton;
class PanelBox;

// The window's controls whose click runs a panel's command; a panel registers for the
// ones it answers (PanelHost::OnCommand). Unregistered commands do nothing.
enum class WindowCommand {
  HeaderEditor,     // AdvancedButton, "Edit .hdr"
  ClearInes,        // ClearINESButton
  Split,            // SplitButton, "Split", Enter on a .NES row
  Splice,           // SpliceButton, "Splice", Enter on a header image
  MultiRom,         // MultiButton
  AnalizeMultiRom,  // AnalizeButton
  BinaryMap,        // MapButton, "Binary map"
  Sort,             // SortButton
  ExportList,       // "Export list..."
  ApplyPatch,       // "Apply patch..." on a ROM row
  Verify,           // VerifyButton, "Verify folder", Ctrl+D
  MakeRom,          // "Make ROM from chip images..." on a .bin row
};
inline constexpr int kWindowCommandCount = static_cast<int>(WindowCommand::MakeRom) + 1;

// How the window makes a floating panel: its objectName (the close button's is
// name + "CloseButton"), caption, caption colour and size.
struct PanelLook {
  const char* name = "";
  QString caption;
  QColor caption_colour;
  QSize size;
  bool small_caption = false;
};

struct PanelParts {
  PanelBox* box = nullptr;
  FlatButton* close = nullptr;  // wired to the shared close handler
};

// Answers for the window's dialogs. A set hook answers instead of the modal dialog, so
// tests can; unset, the dialog or message box runs.
struct DialogHooks {
  // The chosen path, or empty when cancelled. Which hook runs follows the dialog's
  // modes: a folder dialog, a save dialog, otherwise an open dialog.
  std::function<QString(QFileDialog& dialog)> open_file;
  std::function<QString(QFileDialog& dialog)> save_file;
  std::function<QString(QFileDialog& dialog)> folder;
  std::function<void(const QString& text)> message;
  std::function<bool(const QString& text)> question;  // true for Yes
};

class PanelHost {
 public:
  // ---- The listing ----------------------------------------------------------------
  // dir_list, cur_nes (the selected entry's header), the splice pieces; read-only. A
  // panel that changed a file asks for the refresh (RunListing, ReturnToList), and keeps
  // a header it edits as its own copy.
  virtual const Listing& CurrentListing() const = 0;
  // The entry of the selected row, nullptr when no row is selected.
  virtual const tf_list* SelectedEntry() const = 0;
  virtual int SelectedRow() const = 0;
  virtual void SelectRow(int row) = 0;
  // Runs the listing; `keep` keeps dir_list and refreshes the details only. Every
  // panel is hidden and the main controls come back (Panel::MainControlsEnabled).
  virtual void RunListing(bool keep) = 0;
  // Back to the list: enabled, focused, the selected entry's details refreshed as a
  // key without an action does.
  virtual void ReturnToList() = 0;

  // ---- The current folder -----------------------------------------------------------
  virtual const std::filesystem::path& CurrentFolder() const = 0;
  // Makes `folder` the process's working folder and the listed one; throws IoError
  // (and changes nothing) when it cannot be entered.
  virtual void SetCurrentFolder(const std::filesystem::path& folder) = 0;
  // The status line shows the current folder, shortened to fit.
  virtual void ShowCurrentFolder() = 0;

  // ---- Panels -----------------------------------------------------------------------
  // Where the file list lies in window coordinates; panels are placed over it.
  virtual layout::ListArea ListArea() const = 0;
  // A hidden floating panel over the list, draggable and collapsible like every panel.
  virtual PanelParts MakePanelBox(const PanelLook& look) = 0;
  // Shows `box` over the list, disables the main controls, focuses the box.
  virtual void OpenPanel(PanelBox* box) = 0;
  virtual void DisableMainControls() = 0;
  // The window's loading bar shows the progress of work a panel runs without a panel
  // of its own (the list export); a state before its Start (total -1) hides it.
  virtual void ShowWorkProgress(const TaskState& state) = 0;
  // The shared close handler: every panel hears Panel::Closing(sender), then the
  // listing runs (and hides the panels).
  virtual void ClosePanels(QObject* sender) = 0;
  // `run` answers `command` from now on.
  virtual void OnCommand(WindowCommand command, std::function<void()> run) = 0;

  // ---- Dialogs and errors -------------------------------------------------------------
  // Runs `dialog` modally (or its hook): the chosen path, empty when cancelled.
  virtual QString RunFileDialog(QFileDialog& dialog) = 0;
  virtual void ShowMessage(const QString& text) = 0;
  virtual bool AskQuestion(const QString& text) = 0;  // Yes / No
  virtual void ShowError(const QString& message) = 0;
  // Runs a handler; an exception becomes the error message box.
  virtual void Guarded(const std::function<void()>& handler) = 0;

  // Seeded from the clock at start-up.
  virtual std::mt19937& Random() = 0;

 protected:
  ~PanelHost() = default;
};

}  // namespace kestrel
