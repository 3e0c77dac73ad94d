#pragma once
// The base of every tool panel: a floating PanelBox the window made for it, and the
// hooks through which the window's protocol and layout rules reach the panel's own
// controls. A panel owns its controls; the window names none of them.

#include <QObject>
#include <filesystem>
#include <functional>
#include <vector>

#include "shell/panel_host.h"

class QFont;
class QWidget;
class QWheelEvent;

namespace kestrel {

class Panel : public QObject {
 public:
  Panel(PanelHost& host, const PanelLook& look);
  ~Panel() override;
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  PanelBox* box() const { return box_; }
  FlatButton* close_button() const { return close_; }
  // Where the controls go, in the panel's own coordinates.
  QWidget* content() const;

  // ---- What the window does to a panel ------------------------------------------------
  // DisableMainControls ran (a panel opened): disable what counts as a main control.
  virtual void MainControlsDisabled() {}
  // The listing ran and enabled the main controls again; the panel is hidden.
  virtual void MainControlsEnabled() {}
  // The window was resized; by default the panel is centred over the list.
  virtual void WindowResized(const layout::ListArea& list);
  // Timer1's tick, every 50 ms, open or not.
  virtual void TimerTick() {}
  // A wheel turn anywhere in the window while the panel is shown; true takes it.
  virtual bool MouseWheel(QWheelEvent& event);
  // The information font was found at start-up.
  virtual void InfoFontLoaded(const QFont& font);
  // Esc while the panel is shown. True when the panel closed itself; otherwise the
  // window closes it as the About panel's button does.
  virtual bool EscapePressed() { return false; }
  // The shared close handler runs with `sender` (a panel's close button, the drive
  // box, "Refresh", ...), before the listing hides the panels. Running work stops here.
  virtual void Closing(QObject* sender);
  // Files or folders dropped on the shown panel; true when it took them (the window
  // does nothing more with them).
  virtual bool PathsDropped(const std::vector<std::filesystem::path>& paths) {
    (void)paths;
    return false;
  }
  // A patch dropped on the list row of `rom` (the list enabled, no panel open); true
  // when the panel took it.
  virtual bool PatchDroppedOnRom(const std::filesystem::path& rom, const std::filesystem::path& patch) {
    (void)rom;
    (void)patch;
    return false;
  }

 protected:
  PanelHost& host() const { return host_; }
  // Opens the panel with the window's protocol.
  void Open();
  // After `file` was written into the listed folder: the listing runs again and the
  // file's row, where it is listed, is selected and its details shown.
  void SelectWrittenFile(const std::filesystem::path& file);
  // A member handler for a signal, run under the guard.
  template <class P>
  std::function<void()> Handler(void (P::*handler)()) {
    return [this, handler] { host_.Guarded([this, handler] { (static_cast<P*>(this)->*handler)(); }); };
  }

 private:
  PanelHost& host_;
  PanelBox* box_;
  FlatButton* close_;
};

// What a host makes for a floating panel: the hidden box for `look` in `parent` and,
// with `close_button`, its close button (objectName name + "CloseButton") at the top
// right. The host wires the drag and the button.
PanelParts MakePanelParts(const PanelLook& look, QWidget* parent, bool close_button = true);

}  // namespace kestrel
