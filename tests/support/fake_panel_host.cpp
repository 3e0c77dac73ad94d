/*
 * Hosts tool panels in a plain parent widget around a real listing, so that tests can drive them
 * directly. Panels register their commands here by enum value; Run and the close buttons call into
 * them through Guarded, which turns exceptions into collected errors. Opening a folder, selecting
 * a row and closing panels all end in RunListing, which hides the boxes, tells the panels and
 * executes the listing. The selected row is shared by these steps and may be changed by the
 * listing itself.
 */
#include "tests/support/fake_panel_host.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTest>
#include <algorithm>
#include <exception>
#include <system_error>

#include "core/io_error.h"
#include "shell/widgets.h"
#include "tests/support/qt_support.h"

namespace kestrel::test {
namespace fs = std::filesystem;

FakePanelHost::FakePanelHost() {
  RequireQtApplication();
  window_ = std::make_unique<QWidget>();
  window_->setObjectName(QStringLiteral("FakeWindow"));
  // With the initial area {46, 600, 380} the list ends at 426, so the window starts at 600 by 466.
  window_->resize(list_.width, list_.Bottom() + 40);
  window_->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

// As in the window: the panels go before the widgets they filled.
FakePanelHost::~FakePanelHost() {
  panels_.clear();
  window_.reset();
}

void FakePanelHost::Open(const fs::path& folder) {
  SetCurrentFolder(folder);
  // Reset only after SetCurrentFolder has accepted the folder: if that throws, the old listing and
  // selection stay as they were.
  selected_row_ = -1;
  RunListing(false);
}

void FakePanelHost::Select(const std::string& name) {
  const auto& items = listing.dir_list.items;
  const auto it = std::find_if(items.begin(), items.end(),
                               [&name](const tf_list& entry) { return entry.name == name; });
  // A failed assertion leaves only this function; the calling test goes on with the former
  // selection.
  ASSERT_NE(it, items.end()) << name;
  selected_row_ = static_cast<int>(it - items.begin());
  RunListing(true);
}

void FakePanelHost::Run(WindowCommand command) {
  const auto& run = commands_[static_cast<std::size_t>(command)];
  ASSERT_TRUE(run) << "no panel answers the command";
  Guarded(run);
}

void FakePanelHost::Escape() {
  bool shown = false;
  // Hidden panels are not asked, and the first shown one that handles the key ends the search.
  // With no panel shown, nothing is closed or counted.
  for (const auto& panel : panels_) {
    if (!panel->box()->isVisible()) continue;
    shown = true;
    if (panel->EscapePressed()) return;
  }
  if (shown) Guarded([this] { ClosePanels(window_.get()); });
}

void FakePanelHost::ResizeList(const layout::ListArea& list) {
  list_ = list;
  // Grows the window where the list needs it but never shrinks it: a 600 by 466 window stays that
  // size for a list 500 wide ending at 300.
  window_->resize(std::max(window_->width(), list.width),
                  std::max(window_->height(), list.Bottom()));
  for (const auto& panel : panels_) panel->WindowResized(list_);
}

const tf_list* FakePanelHost::SelectedEntry() const {
  // Covers both -1 for no selection and a row past the end of a shorter list. The result points
  // into the listing's own items, so it must not be kept across a new run.
  if (selected_row_ < 0 || selected_row_ >= listing.dir_list.count) return nullptr;
  return &listing.dir_list.items[static_cast<std::size_t>(selected_row_)];
}

void FakePanelHost::RunListing(bool keep) {
  ++listing_runs;
  for (PanelBox* box : boxes_) box->hide();
  for (const auto& panel : panels_) panel->MainControlsEnabled();
  const bool rebuild = !keep;
  listing.keep_list = keep;
  // Execute gets row 0 when nothing is selected; the row it settles on then replaces the host's.
  listing.Execute(std::max(0, selected_row_));
  selected_row_ = listing.selected;
  // Reported only on a rebuild, so refreshing the details does not repeat the folder's error.
  if (rebuild && !listing.folder_error.empty())
    ShowMessage(QString::fromStdString(listing.folder.string() + ": " + listing.folder_error));
}

void FakePanelHost::ReturnToList() {
  ++returns_to_list;
  RunListing(true);
}

void FakePanelHost::SetCurrentFolder(const fs::path& folder) {
  // With an error code, a path that cannot be examined counts as no directory, and the caller
  // meets one kind of exception.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw IoError(folder, kFolderNotFound);
  listing.folder = fs::absolute(folder).lexically_normal();
}

PanelParts FakePanelHost::MakePanelBox(const PanelLook& look) {
  const PanelParts parts = MakePanelParts(look, window_.get());
  boxes_.push_back(parts.box);
  FlatButton* close = parts.close;
  // The button pointer is captured by value because the handler runs long after this call has
  // returned. The window as context ends the connection when it is destroyed.
  QObject::connect(close, &QToolButton::clicked, window_.get(),
                   [this, close] { Guarded([&] { ClosePanels(close); }); });
  return parts;
}

void FakePanelHost::OpenPanel(PanelBox* box) {
  box->show();
  box->raise();
  DisableMainControls();
  box->setFocus();
}

void FakePanelHost::DisableMainControls() {
  for (const auto& panel : panels_) panel->MainControlsDisabled();
}

void FakePanelHost::ClosePanels(QObject* sender) {
  ++closes;
  // Panels hear of the closing before RunListing hides their boxes, so they can still tell which
  // was shown.
  for (const auto& panel : panels_) panel->Closing(sender);
  RunListing(false);
}

void FakePanelHost::OnCommand(WindowCommand command, std::function<void()> run) {
  // A second registration for the same command replaces the first.
  commands_[static_cast<std::size_t>(command)] = std::move(run);
}

QString FakePanelHost::RunFileDialog(QFileDialog& dialog) {
  const bool folder = dialog.fileMode() == QFileDialog::Directory;
  const bool save = dialog.acceptMode() == QFileDialog::AcceptSave;
  // Folder mode is tested first, so a directory dialog uses the folder hook whatever its accept
  // mode.
  const auto& hook = folder ? dialogs.folder : save ? dialogs.save_file : dialogs.open_file;
  if (hook) return hook(dialog);
  ADD_FAILURE() << "no answer for the dialog \"" << dialog.windowTitle().toStdString() << '"';
  return {};
}

void FakePanelHost::ShowMessage(const QString& text) {
  if (dialogs.message)
    dialogs.message(text);
  else
    messages << text;
}

bool FakePanelHost::AskQuestion(const QString& text) {
  if (dialogs.question) return dialogs.question(text);
  ADD_FAILURE() << "no answer for the question \"" << text.toStdString() << '"';
  return false;
}

void FakePanelHost::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

}  // namespace kestrel::test
