/*
 * Wraps the generated form so that a caller can set the caption, run the dialog and read the
 * choices back as a GivenHeader.
 */
#include "tools/database/assemble_header_panel.h"

#include "ui_assemble_header_dialog.h"

namespace kestrel {

AssembleHeaderDialog::AssembleHeaderDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AssembleHeaderDialog>()) {
  ui_->setupUi(this);
}

// Defined here because the unique_ptr needs the complete form type to delete it.
AssembleHeaderDialog::~AssembleHeaderDialog() = default;

void AssembleHeaderDialog::SetCaption(const QString& caption) { ui_->HeaderCaption->setText(caption); }
QString AssembleHeaderDialog::Caption() const { return ui_->HeaderCaption->text(); }

db::GivenHeader AssembleHeaderDialog::Given() const {
  db::GivenHeader given;
  given.mapper = ui_->MapperBox->value();
  static constexpr char kMirroring[] = {'h', 'v', '4'};
  const int row = ui_->MirroringBox->currentIndex();
  // The rows of the form must keep the order of kMirroring. No selection is row -1 and gives 'h'.
  given.mirroring = kMirroring[row >= 0 && row < 3 ? row : 0];
  given.battery = ui_->BatteryBox->isChecked();
  return given;
}

QSpinBox* AssembleHeaderDialog::mapper_box() const { return ui_->MapperBox; }
QComboBox* AssembleHeaderDialog::mirroring_box() const { return ui_->MirroringBox; }
QCheckBox* AssembleHeaderDialog::battery_box() const { return ui_->BatteryBox; }

}  // namespace kestrel
