/*
 * Applies a patch to a ROM from the window, either chosen in a dialog for the selected row or
 * dropped on one. Both ways meet in one method that starts a background task; the task applies the
 * patch and looks the result up in the databases, and its completion selects the new file and
 * shows a message. The running state of that task is what keeps a second apply from starting.
 */
#include "tools/patch/patch_panel.h"

#include <QFileDialog>
#include <QString>
#include <string>

#include "browser/listing.h"
#include "shell/look.h"
#include "shell/widgets.h"
#include "tools/database/db_line.h"
#include "tools/patch/patch_apply.h"

namespace kestrel {
namespace fs = std::filesystem;

// Filled by the background work and read by its completion; both hold it through one shared_ptr.
struct PatchPanel::Outcome {
  patch::ApplyResult result;
  std::string line;  // the result against the databases, or why there is no answer
};

PatchPanel::PatchPanel(PanelHost& host)
    : Panel(host, {"PatchBox", QStringLiteral("Apply patch"), QColor(255, 255, 255), {200, 60}}),
      cache_(std::make_shared<db::DbSetCache>()) {
  host.OnCommand(WindowCommand::ApplyPatch, [this] { ApplyPatch1Click(); });
}

PatchPanel::~PatchPanel() = default;

void PatchPanel::ApplyPatch1Click() {
  const tf_list* entry = host().SelectedEntry();
  if (!entry || entry->IsFolder() || entry->kind != EntryKind::Nes || applying()) return;
  const fs::path rom = host().CurrentListing().FullPath(*entry);
  QFileDialog dialog(box());
  dialog.setWindowTitle(QStringLiteral("Apply patch"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Patches (*.ips *.bps *.ups *.IPS *.BPS *.UPS)"),
                         QStringLiteral("All files (*)")});
  dialog.setDirectory(Q(rom.parent_path().string()));
  const QString chosen = host().RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  ApplyPatchBeside(rom, fs::path(chosen.toStdString()));
}

bool PatchPanel::PatchDroppedOnRom(const fs::path& rom, const fs::path& patch_file) {
  // A drop during a running apply is ignored, yet still reported as handled.
  if (!applying()) ApplyPatchBeside(rom, patch_file);
  return true;
}

// Does not check applying() itself; the menu and drop handlers do so before calling.
void PatchPanel::ApplyPatchBeside(const fs::path& rom, const fs::path& patch_file) {
  auto out = std::make_shared<Outcome>();
  // Captures copies and shared pointers but not `this`, so the work touches no panel member.
  auto work = [rom, patch_file, out, cache = cache_](Progress& progress) {
    out->result = patch::ApplyPatchBeside(rom, patch_file);
    // Only told: a missing database is no failure of the apply.
    try {
      out->line = db::LookUpRom(out->result.written, *cache, &progress).line.Text();
    } catch (const std::exception& e) {
      out->line = e.what();
    }
  };
  task_.Start(work, [this, out](std::exception_ptr failure) {
    host().Guarded([&] {
      // Rethrown inside Guarded so that a failed apply is handled there, and Done runs only for a
      // successful one. A failed lookup does not come this way, as its text is already in `line`.
      if (failure) std::rethrow_exception(failure);
      Done(*out);
    });
  });
}

void PatchPanel::Done(const Outcome& outcome) {
  const patch::ApplyResult& r = outcome.result;
  SelectWrittenFile(r.written);
  std::string text = r.written.filename().string() + ": " + patch::AppliedText(r) + "\n" +
                     "patched: " + outcome.line;
  for (const std::string& warning : r.warnings) text += "\nwarning: " + warning;
  host().ShowMessage(Q(text));
}

}  // namespace kestrel
