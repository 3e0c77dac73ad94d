// The listing run as the window sees it: the panels go, the list and the toolbar are
// locked, the listing model reads the folder on a worker while the window goes on
// painting and moving, then its rows, text and button states are shown.

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "browser/list_view_widgets.h"
#include "browser/listing_model.h"
#include "core/text.h"
#include "shell/main_window.h"
#include "shell/panel.h"
#include "shell/widgets.h"
#include "ui_main_window.h"

using namespace kestrel;

namespace {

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

TListThread::TListThread(TForm1& form) : form_(form) {}

TListThread::~TListThread() = default;

bool TListThread::running() const { return task_.running(); }

void TListThread::Execute() {
  Listing& listing = form_.listing;
  // Asked again while a rebuild runs (a closing panel, a key): served once it is over,
  // in full when any of the requests wanted it.
  if (busy_) {
    pending_keep_ = (pending_ ? pending_keep_ : true) && listing.keep_list;
    pending_ = true;
    return;
  }
  busy_ = true;
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  for (;;) {
    pending_ = false;
    if (!Run()) return;  // the program is ending
    if (!pending_) return;
    listing.keep_list = pending_keep_;
  }
}

bool TListThread::Run() {
  TForm1& f = form_;
  ::Ui::TForm1& u = *f.ui_;
  // Every tool panel goes.
  for (PanelBox* panel : f.Panels()) panel->hide();
  u.ClearINESButton->hide();
  // The panels' work on the old selection stops now, before the rows change.
  for (Panel* panel : f.panels()) panel->MainControlsEnabled();
  // The row to describe again; none counts as the first.
  const int sel = std::max(0, u.ListBox1->currentRow());

  Listing& listing = f.listing;
  const std::filesystem::path listed = listing.folder;
  const bool rebuild = listing.ReadsFolder(sel);
  // What reads the rows stays locked until they are whole again. A refresh of the
  // selection alone is done before any event comes in.
  if (rebuild)
    for (QWidget* w : std::initializer_list<QWidget*>{
             u.ListPanel, u.BackButton, u.RootButton, u.SplitButton, u.SpliceButton, u.DelButton,
             u.SortButton, u.MapButton, u.AnalizeButton, u.MultiButton, u.VerifyButton,
             u.AboutButton, u.DiskBox, u.AdvancedButton})
      w->setEnabled(false);
  else
    for (QWidget* w : {u.BackButton, u.SplitButton}) w->setEnabled(false);
  std::exception_ptr failure;
  if (!rebuild) {
    listing.Execute(sel);
  } else {
    const auto work = std::make_shared<Listing>(listing.RebuildInputs());
    QEventLoop loop;
    bool ended = false;
    task_.Start([work, sel](Progress& progress) { work->Execute(sel, &progress); },
                [&](std::exception_ptr e) {
                  failure = e;
                  ended = true;
                  loop.quit();
                },
                [&f](const TaskState& state) {
                  if (state.total >= 0) f.ShowWorkProgress(state);
                });
    // The callers go on with the new rows, so the run is waited for here, with the
    // window's events still served.
    if (!ended) loop.exec();
    if (!ended) {
      task_.Abandon();
      return false;
    }
    if (!failure) f.listing_model->Replace([&] { listing.TakeResults(std::move(*work)); });
  }

  // The toolbar as the selection decides it.
  for (QWidget* w :
       std::initializer_list<QWidget*>{u.RootButton, u.AboutButton, u.SortButton, u.AdvancedButton,
                                       u.AnalizeButton, u.MultiButton, u.VerifyButton, u.DiskBox})
    w->setEnabled(true);
  // What the selected entry shows.
  u.iLabel->setText(InfoForLabel(listing.info));
  const ListingButtons& b = listing.buttons;
  u.DelButton->setEnabled(b.del_enabled);
  u.SplitButton->setEnabled(b.split_enabled);
  u.MapButton->setEnabled(b.map_enabled);
  u.SpliceButton->setEnabled(b.splice_enabled);
  u.ClearINESButton->setVisible(b.clear_ines_visible);
  // The list is usable again, with the selection the listing settled on.
  u.ListPanel->setEnabled(true);
  if (u.ListBox1->isVisible()) u.ListBox1->setFocus();
  u.ListBox1->setCurrentRow(listing.selected);
  u.BackButton->setEnabled(b.back_enabled);
  u.LoadingBar->hide();
  listing.keep_list = false;
  if (failure) std::rethrow_exception(failure);
  // A folder that could not be read still shows ".." and keeps Back; the user is told why.
  if (rebuild && !listing.folder_error.empty())
    f.ShowMessage(QString::fromStdString(listed.string() + ": " + listing.folder_error));
  return true;
}
