#pragma once
// The dialog that shows what a change to many files will do before it is done (the
// verify panel's header fix and rename): a caption, the text, OK and Cancel. Its
// controls are the form preview_dialog.ui.

#include <QDialog>
#include <memory>

class QPushButton;
class QTextBrowser;

namespace kestrel {
namespace Ui {
class PreviewDialog;
}

class PreviewDialog : public QDialog {
 public:
  explicit PreviewDialog(QWidget* parent);
  ~PreviewDialog() override;

  // `html` is the rich text shown; OK is offered only when `can_apply`.
  void Show(const QString& title, const QString& caption, const QString& html, bool can_apply);
  QString Caption() const;
  QString PlainText() const;
  QTextBrowser* text() const;
  QPushButton* ok_button() const;

 private:
  std::unique_ptr<Ui::PreviewDialog> ui_;
};

}  // namespace kestrel
