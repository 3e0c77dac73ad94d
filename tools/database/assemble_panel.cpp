/*
 * Runs AssembleRom for the entry selected in the listing and shows what came of it. The menu
 * command asks for a CHR image and starts a task, whose work fills an Outcome that the completion
 * step reads. If the game is unknown, Done asks for a header and starts the same task again with
 * it; otherwise it selects the ROM and shows the text.
 */
#include "tools/database/assemble_panel.h"

#include <QFileDialog>
#include <QString>
#include <string>

#include "browser/listing.h"
#include "core/chip_image.h"
#include "shell/look.h"
#include "shell/widgets.h"
#include "tools/database/assemble_header_panel.h"
#include "tools/database/db_line.h"

namespace kestrel {
namespace fs = std::filesystem;

// Shared by the work and its completion through a shared_ptr, so it lives until both have let go
// of it.
struct AssemblePanel::Outcome {
  fs::path prg, chr;
  bool unknown = false;  // no database knows the game and no header was given
  fs::path written;
  std::string text;  // what the window tells of the ROM written
};

namespace {

const char* MirroringWord(char mirroring) {
  return mirroring == 'v' ? "vertical" : mirroring == '4' ? "four-screen" : "horizontal";
}

// The trims, where the header came from, and the ROM written identified again.
std::string ResultText(const db::AssembleResult& r, const std::optional<db::GivenHeader>& given) {
  std::string text;
  for (const db::ChipRead* read : {&r.prg, r.chr ? &*r.chr : nullptr}) {
    if (!read || read->Copies() <= 1) continue;
    // A copy with the bare file name, to keep folders out of the message; the result keeps its
    // full path.
    db::ChipRead by_name = *read;
    by_name.path = read->path.filename();
    text += db::TrimmedText(by_name) + "\n";
  }
  const std::string name = r.written.filename().string();
  if (r.header_from_database)
    text += name + ": header from " + r.source + ": " + r.title + "\n";
  else if (given)
    text += name + ": header given: mapper " + std::to_string(given->mapper) + ", " +
            MirroringWord(given->mirroring) + " mirroring" + (given->battery ? ", battery" : "") + "\n";
  text += name + ": ";
  if (r.check.entry) text += db::TitleText(r.check) + " (" + db::SourceOf(*r.check.db) + "): ";
  text += db::StatusText(r.check);
  text += "\n" + SumsLine(name, r.sums);
  return text;
}

}  // namespace

AssemblePanel::AssemblePanel(PanelHost& host)
    : Panel(host, {"AssembleBox", QStringLiteral("Make ROM from chip images"), QColor(255, 255, 255),
                   {200, 60}}),
      cache_(std::make_shared<db::DbSetCache>()) {
  host.OnCommand(WindowCommand::MakeRom, [this] { MakeRom1Click(); });
}

AssemblePanel::~AssemblePanel() = default;

void AssemblePanel::MakeRom1Click() {
  const tf_list* entry = host().SelectedEntry();
  // Does nothing without a selected chip image, or while an earlier ROM is still being made.
  if (!entry || entry->IsFolder() || entry->kind != EntryKind::Bin || making()) return;
  const fs::path prg = host().CurrentListing().FullPath(*entry);
  QFileDialog dialog(box());
  dialog.setWindowTitle(QStringLiteral("CHR image (Cancel: none, the game has CHR RAM)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({QStringLiteral("Chip images (*.bin *.BIN)"), QStringLiteral("All files (*)")});
  dialog.setDirectory(Q(prg.parent_path().string()));
  const QString chosen = host().RunFileDialog(dialog);
  // Cancel is an answer too: the empty path means that there is no CHR image.
  MakeRomOf(prg, chosen.isEmpty() ? fs::path() : fs::path(chosen.toStdString()), std::nullopt);
}

void AssemblePanel::MakeRomOf(const fs::path& prg, const fs::path& chr,
                              const std::optional<db::GivenHeader>& given) {
  auto out = std::make_shared<Outcome>();
  out->prg = prg;
  out->chr = chr;
  db::AssembleRequest request;
  request.prg = prg;
  request.chr = chr;
  request.given = given;
  // Captures copies and shared pointers rather than the panel, so the work does not depend on the
  // panel's lifetime.
  auto work = [request, out, cache = cache_](Progress&) {
    // Without an installed database every game is unknown, and gets its header asked.
    std::shared_ptr<const db::DbSet> set;
    try {
      set = cache->Get();
    } catch (const db::NoDatabaseError&) {
    }
    // An empty set stands in when no database is installed, so AssembleRom can run the same way in
    // both cases.
    const db::DbSet none;
    try {
      const db::AssembleResult r = db::AssembleRom(request, set ? *set : none);
      out->written = r.written;
      out->text = ResultText(r, request.given);
    } catch (const db::UnknownGameError&) {
      // Kept as a flag rather than a failure, so that Done can ask for the header. Other
      // exceptions reach the completion as `failure`.
      out->unknown = true;
    }
  };
  task_.Start(work, [this, out](std::exception_ptr failure) {
    host().Guarded([&] {
      // Rethrown inside Guarded so that the host deals with a failed task and an exception from
      // Done in the same way.
      if (failure) std::rethrow_exception(failure);
      Done(*out);
    });
  });
}

void AssemblePanel::Done(const Outcome& outcome) {
  if (outcome.unknown) {
    AssembleHeaderDialog dialog(box()->window());
    dialog.SetCaption(Q("No database knows " + outcome.prg.filename().string() +
                        (outcome.chr.empty() ? std::string() : " with " + outcome.chr.filename().string()) +
                        ": give the header of its ROM."));
    // `header_hook`, when set, answers in place of the modal dialog.
    const bool ok = header_hook ? header_hook(dialog) : dialog.exec() == QDialog::Accepted;
    // This cannot go round in circles: with a header given, AssembleRom no longer throws
    // UnknownGameError. If the dialog is cancelled, no ROM is written.
    if (ok) MakeRomOf(outcome.prg, outcome.chr, dialog.Given());
    return;
  }
  SelectWrittenFile(outcome.written);
  host().ShowMessage(Q(outcome.text));
}

}  // namespace kestrel
