/*
 * Fills a dialog whose widgets are built once by the constructor and given new contents by each
 * Show call, which sets the contents but does not open the window. The widgets hold the only copy
 * of the text, so the accessors read back what was last set.
 */
#include "tools/database/preview_dialog_panel.h"

#include <QFontDatabase>
#include <QPushButton>

#include "ui_preview_dialog.h"

namespace kestrel {

PreviewDialog::PreviewDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PreviewDialog>()) {
  ui_->setupUi(this);
  // The bytes line up in columns.
  ui_->PreviewText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// Defined here, where the form class is complete: the header only declares it, and unique_ptr
// cannot delete an incomplete type.
PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::Show(const QString& title, const QString& caption, const QString& html,
                         bool can_apply) {
  setWindowTitle(title);
  ui_->PreviewCaption->setText(caption);
  ui_->PreviewText->setHtml(html);
  ok_button()->setEnabled(can_apply);
  if (can_apply) ok_button()->setDefault(true);
  ui_->PreviewText->setFocus();
}

QString PreviewDialog::Caption() const { return ui_->PreviewCaption->text(); }
QString PreviewDialog::PlainText() const { return ui_->PreviewText->toPlainText(); }
QTextBrowser* PreviewDialog::text() const { return ui_->PreviewText; }
QPushButton* PreviewDialog::ok_button() const {
  return ui_->PreviewButtons->button(QDialogButtonBox::Ok);
}

}  // namespace kestrel
