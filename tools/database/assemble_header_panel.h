#pragma once
// The header of a game no database knows, asked when chip images are made into a ROM:
// mapper, mirroring, battery. Its controls are the form assemble_header_dialog.ui.

#include <QDialog>
#include <memory>

#include "tools/database/assemble.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kestrel {
namespace Ui {
class AssembleHeaderDialog;
}

class AssembleHeaderDialog : public QDialog {
 public:
  explicit AssembleHeaderDialog(QWidget* parent);
  ~AssembleHeaderDialog() override;

  void SetCaption(const QString& caption);
  QString Caption() const;
  // The header the controls give.
  db::GivenHeader Given() const;
  QSpinBox* mapper_box() const;
  QComboBox* mirroring_box() const;  // Horizontal, Vertical, Four-screen
  QCheckBox* battery_box() const;

 private:
  std::unique_ptr<Ui::AssembleHeaderDialog> ui_;
};

}  // namespace kestrel
