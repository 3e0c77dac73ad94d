// The listing run as the window sees it: the panels go, the toolbar is reset, the
// listing model reads the folder, and its rows, text and button states are shown.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "browser/list_view_widgets.h"
#include "browser/listing_model.h"
#include "core/text.h"
#include "shell/main_window.h"
#include "shell/panel.h"
#include "shell/widgets.h"

using namespace kestrel;

namespace {

// The loading bar follows the listing; it is repainted at once because the listing
// holds the event loop until it is done.
class BarProgress : public Progress {
 public:
  explicit BarProgress(QProgressBar* bar) : bar_(bar) {}
  void Start(int maximum) override {
    bar_->setMaximum(maximum);
    bar_->setValue(0);
    bar_->show();
    step_ = std::max(1, maximum / 50);
  }
  void Update(int done, std::string_view) override {
    bar_->setValue(done);
    if (done % step_ == 0 && bar_->isVisible()) bar_->repaint();
  }

 private:
  QProgressBar* bar_;
  int step_ = 1;
};

// The information text as the label shows it: line by line, bytes as CP437 glyphs.
QString InfoForLabel(const std::string& info) {
  QStringList lines;
  std::size_t start = 0;
  while (start < info.size()) {
    std::size_t end = info.find("\r\n", start);
    if (end == std::string::npos) end = info.size();
    lines << QString::fromStdString(Cp437ToUtf8(info.substr(start, end - start)));
    start = end + 2;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

void TListThread::Execute() {
  TForm1& f = form_;
  // Every tool panel goes.
  for (PanelBox* panel : f.Panels()) panel->hide();
  // The toolbar as the selection will decide it.
  f.BackButton->setEnabled(false);
  f.SplitButton->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{f.RootButton, f.AboutButton, f.SortButton,
                                                    f.AdvancedButton, f.AnalizeButton,
                                                    f.MultiButton, f.DiskBox})
    w->setEnabled(true);
  f.ClearINESButton->hide();
  for (Panel* panel : f.panels()) panel->MainControlsEnabled();
  // The row to describe again; none counts as the first.
  const int sel = std::max(0, f.ListBox1->currentRow());

  Listing& listing = f.listing;
  const bool rebuild = !listing.keep_list;
  BarProgress progress(f.LoadingBar);
  // A refresh keeps the rows; a rebuild replaces them, under the model's reset.
  if (rebuild || sel >= listing.dir_list.count)
    f.listing_model->Replace([&] { listing.Execute(sel, rebuild ? &progress : nullptr); });
  else
    listing.Execute(sel, nullptr);
  // What the selected entry shows.
  f.iLabel->setText(InfoForLabel(listing.info));
  const ListingButtons& b = listing.buttons;
  f.DelButton->setEnabled(b.del_enabled);
  f.SplitButton->setEnabled(b.split_enabled);
  f.MapButton->setEnabled(b.map_enabled);
  f.SpliceButton->setEnabled(b.splice_enabled);
  f.ClearINESButton->setVisible(b.clear_ines_visible);
  // The list is usable again, with the selection the listing settled on.
  f.ListPanel->setEnabled(true);
  if (f.ListBox1->isVisible()) f.ListBox1->setFocus();
  f.ListBox1->setCurrentRow(listing.selected);
  f.BackButton->setEnabled(b.back_enabled);
  f.LoadingBar->hide();
  listing.keep_list = false;
  // A folder that could not be read still shows ".." and keeps Back; the user is told why.
  if (rebuild && !listing.folder_error.empty())
    f.ShowMessage(QString::fromStdString(listing.folder.string() + ": " + listing.folder_error));
}
