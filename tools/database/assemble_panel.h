#pragma once
// The window's "Make ROM from chip images…" on a .bin row of the list: the row is the
// PRG image, a file dialog asks for the CHR image (Cancel: none, CHR RAM), and the two
// are made into a ROM beside the PRG image as `kestrel-cli assemble` makes it (the same
// core, AssembleRom, in a background task). A game no database knows gets its header
// from a small dialog. The ROM written is selected and what it is told. Its box is
// never opened: the result is told in a message.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "shell/background_task.h"
#include "shell/panel.h"
#include "tools/database/assemble.h"

namespace kestrel {

namespace db {
class DbSetCache;
}
class AssembleHeaderDialog;

class AssemblePanel : public Panel {
 public:
  explicit AssemblePanel(PanelHost& host);
  ~AssemblePanel() override;

  // "Make ROM from chip images…": the selected .bin as the PRG image.
  void MakeRom1Click();
  // The images made into a ROM (chr empty: none); `given` for a game no database knows.
  void MakeRomOf(const std::filesystem::path& prg, const std::filesystem::path& chr,
                 const std::optional<db::GivenHeader>& given);
  bool making() const { return task_.running(); }

  // Answers the header dialog instead of running it modally: true is OK. Tests set it;
  // unset, the dialog runs.
  std::function<bool(AssembleHeaderDialog& dialog)> header_hook;

 private:
  struct Outcome;
  void Done(const Outcome& outcome);

  BackgroundTask task_;
  std::shared_ptr<db::DbSetCache> cache_;
};

}  // namespace kestrel
