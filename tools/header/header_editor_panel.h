#pragma once
// "Advanced iNES Information": the header editor's panel, and the information panel's
// "Clear iNES header" button. The handlers read the controls, call header_editor.h and
// write the controls back.

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/ines.h"
#include "shell/background_task.h"
#include "shell/panel.h"

namespace kestrel {
namespace db {
class DbSetCache;
struct RomLookup;
}  // namespace db

struct HeaderControls;
namespace Ui {
class HeaderEditorPanel;
}

// Its controls are the form header_editor_panel.ui: the number fields hdr_box, prg_box,
// chr_box, ram_box, mapp_box and the mapper list ComboBox1; MirroringGroup and
// RegionGroup with their radio buttons; the flags CheckBox2 (battery-backed RAM),
// CheckBox3 (four-screen VRAM), CheckBox4 (trainer), CheckBox5 (VS-System), each with
// the label that toggles it; the read-only records hex_box and full_box; ModifiedLabel,
// HeaderErrorLabel (why the last change of a number field was not taken), Nes2Label,
// CrcLabel ("CRC32: " of the selected ROM's data), DbLabel (its line in the cartridge
// databases), DbButton ("From database": the fields from the entry's header) and the
// buttons Generate, Reload, Save and Clear.
class HeaderEditorPanel : public Panel {
 public:
  explicit HeaderEditorPanel(PanelHost& host);
  ~HeaderEditorPanel() override;

  PanelBox* const AdvancedBox;
  FlatButton* const AdvancedBoxCloseButton;

  // The CRC32 of the ROM the editor opened on is worked out off the GUI thread; tests
  // wait on this.
  BackgroundTask& CrcTask() { return crc_task_; }
  // So is its lookup in the databases; tests wait on this.
  BackgroundTask& DbTask() { return db_task_; }
  // The header "From database" filled the editor with, which Update then works from,
  // until the editor opens or generates again; nullptr for none.
  const NES_class* FilledFromDb() const { return db_filled_ ? &*db_filled_ : nullptr; }

  // The opener (AdvancedButton, "Edit .hdr").
  void AdvancedButtonClick();
  void ClearINESButtonClick();
  void hdr_boxChange();
  void VSCartridgeLabelClick();
  void ATrainerLabelClick();
  void VRAMLabelClick();
  void BBRamLabelClick();
  void GenerateHeaderButtonClick();
  void ReloadHeaderButtonClick();
  // Save to a new header image runs its dialog through PanelHost::RunFileDialog.
  void SaveHeaderButtonClick();
  void ClearHeaderButtonClick();
  // Fills the fields and the record from the header the database entry implies; the
  // file is not written (Save does that).
  void DbButtonClick();

 private:
  void Build();
  // Loads the editor from `header` and opens it: the selected entry's header, or the
  // file's read again.
  void OpenOn(const NES_class& header);
  void ClearSelectedHeader();
  void ApplyControls(const HeaderControls& controls);
  void StartCrc(const std::filesystem::path& path, const NES_class& record);
  void StopCrc();
  void Closing(QObject* sender) override;
  void BuildDbControls();
  // Looks the ROM of `entry` (nullptr for none, or not a loaded ROM) up off the GUI
  // thread; a lookup still running is abandoned.
  void StartDbLookup(const tf_list* entry);
  void DbLookupDone(const db::RomLookup& lookup, std::exception_ptr failure);
  // `whole` is DbLine::Text() of `title` and `source`, or a line without them.
  void ShowDbLine(const QString& whole, const QString& title, const QString& source);
  // The line shares its place with HeaderErrorLabel and gives way to it.
  void SyncDbLabel();
  // "From database" only where it would change the fields.
  void SyncDbButton();
  void MainControlsEnabled() override;

  // What the fields are compared with and built on: the header the editor opened on,
  // or the one Generate made. The window's own stays the selected file's.
  NES_class record_;
  std::unique_ptr<Ui::HeaderEditorPanel> ui_;
  BackgroundTask crc_task_;

  // Shared with the lookups, which may outlive a newer one's start.
  std::shared_ptr<db::DbSetCache> db_cache_;
  struct DbFill {
    std::array<std::uint8_t, kHeaderSize> header{};
    std::uint64_t file_size = 0;
  };
  std::optional<DbFill> db_fill_;
  std::optional<NES_class> db_filled_;
  BackgroundTask db_task_;  // last: its end waits for the lookups
};

}  // namespace kestrel
