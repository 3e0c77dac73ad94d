#pragma once
// The window's "Apply patch…" on a ROM row of the list: a file dialog for the patch,
// the patched ROM written beside the original as `patch apply` writes it, the new row
// selected and what it is told (the apply, the warnings, its line in the databases).
// The apply and the lookup run as a background task. Its box is never opened: the
// result is told in a message, as the list export's is.

#include <filesystem>
#include <memory>

#include "shell/background_task.h"
#include "shell/panel.h"

namespace kestrel {

namespace db {
class DbSetCache;
}

class PatchPanel : public Panel {
 public:
  explicit PatchPanel(PanelHost& host);
  ~PatchPanel() override;

  // "Apply patch…": the patch chosen for the selected ROM.
  void ApplyPatch1Click();
  // The patch applied to `rom`, the result beside it, selected and told: what the menu
  // entry does once the patch is chosen, and what a patch dropped on a ROM row is to do.
  void ApplyPatchBeside(const std::filesystem::path& rom, const std::filesystem::path& patch);
  bool applying() const { return task_.running(); }
  bool PatchDroppedOnRom(const std::filesystem::path& rom, const std::filesystem::path& patch) override;

 private:
  struct Outcome;
  void Done(const Outcome& outcome);

  BackgroundTask task_;
  std::shared_ptr<db::DbSetCache> cache_;
};

}  // namespace kestrel
