// The file list and the drive box as the user works them: painting the rows, keys and
// clicks, folders and drives, the two sort orders, deleting, the context menu.

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <optional>
#include <system_error>

#include "browser/list_layout.h"
#include "browser/list_view_widgets.h"
#include "browser/listing_model.h"
#include "core/io_error.h"
#include "core/text.h"
#include "platform/platform.h"
#include "resources/pictures.h"
#include "shell/drop_meaning.h"
#include "shell/look.h"
#include "shell/panel.h"
#include "shell/main_window.h"
#include "shell/widgets.h"
#include "ui_main_window.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// The value is packed as 0xRRGGBB: 0x1E2832 gives red 30, green 40, blue 50. Red is not masked, so
// the top eight bits must be zero.
QColor Rgb(std::uint32_t rgb) {
  return QColor(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// The backslash key of a US layout; with Shift it reads as the bar.
bool IsBackslashKey(int key) { return key == Qt::Key_Backslash || key == Qt::Key_Bar; }

// Top of the text cell that centres a line in a row.
int TextTop(const QRect& row, const QFontMetrics& metrics) {
  // The two halves are rounded down separately: a row at 20 of height 16 with a 12-pixel font
  // gives 20 + 8 - 6 = 22.
  return row.top() + row.height() / 2 - metrics.height() / 2;
}

}  // namespace

// ---- Painting ------------------------------------------------------------------------

void TForm1::DiskBoxDrawItem(QPainter& painter, int index, const QRect& rect) {
  // The background is filled before the index is checked, so a row outside the box's range is
  // still painted.
  painter.fillRect(rect, Rgb(RowBackground(index)));
  if (index < 0 || index >= ui_->DiskBox->count()) return;
  const std::size_t i = static_cast<std::size_t>(index);
  const std::string type = i < drives_.size() ? drives_[i].type_word : std::string();
  const bool floppy = i < drives_.size() && drives_[i].floppy;
  painter.drawPixmap(rect.left() + 2, rect.top(), Picture(Q(DriveIconName(type, floppy))));
  painter.setFont(ui_->DiskBox->font());
  const QFontMetrics metrics(ui_->DiskBox->font());
  painter.setPen(QColor(200, 200, 200));
  // drawText places the baseline, so the ascent is added to the top of the text cell. The 20
  // pixels left of the text are the same 20 that DiskBoxRowText takes off the width.
  painter.drawText(rect.left() + 20, TextTop(rect, metrics) + metrics.ascent(),
                   DiskBoxRowText(index, rect));
}

QString TForm1::DiskBoxRowText(int index, const QRect& rect) const {
  // A long mount path is drawn cut in the middle; the item keeps its whole text.
  const QFontMetrics metrics(ui_->DiskBox->font());
  const TextWidth width = [&metrics](std::string_view s) { return metrics.horizontalAdvance(Q(s)); };
  return Q(
      EllipsizeMiddle(ui_->DiskBox->itemText(index).toStdString(), rect.width() - 20 - 2, width));
}

// ---- Keys and mouse ------------------------------------------------------------------

void TForm1::ListBox1KeyDown(int) {
  if (ui_->ListBox1->currentRow() < 0 && ui_->ListBox1->count() > 0)
    ui_->ListBox1->setCurrentRow(0);
}

// Keys, double clicks, mouse clicks, the Back button and ReturnToList meet here, some with key 0,
// which just describes the selected row. Enter opens the row, three other keys act as their
// toolbar buttons, and the rest end in RunListing(true).
void TForm1::ListBox1KeyUp(int key, Qt::KeyboardModifiers shift) {
  listing.keep_list = true;
  const f_list& list = listing.dir_list;
  const int row = ui_->ListBox1->currentRow();
  // Row 0 takes the second branch even when it is valid, because ".." stands there; selecting it
  // again changes nothing. A missing row or one past the end falls back to row 0 too.
  if (row > 0 && row < list.count) {
    ui_->DelButton->setEnabled(!list.items[static_cast<std::size_t>(row)].IsFolder());
  } else if (ui_->ListBox1->count() > 0) {
    ui_->ListBox1->setCurrentRow(0);
    if (ui_->ListBox1->RowText(0) == QLatin1String("..")) ui_->DelButton->setEnabled(false);
  }

  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Whatever Enter does, it ends here: no request to keep the list is left behind.
    listing.keep_list = false;
    const int selected = ui_->ListBox1->currentRow();
    if (selected < 0 || selected >= list.count) return;
    const tf_list entry = list.items[static_cast<std::size_t>(selected)];
    if (entry.kind == EntryKind::Nes) {
      SplitButtonClick();
      return;
    }
    if (IsHeaderImage(entry)) {
      if (ui_->SpliceButton->isEnabled()) SpliceButtonClick();
      return;
    }
    // Copied before SetCurrentFolder overwrites listing.folder, because the name of the folder
    // being left is needed once the new rows are in.
    const fs::path old = listing.folder;
    const bool up = entry.name == "..";
    if (up) {
      SetCurrentFolder(old.parent_path());
    } else if (entry.IsFolder()) {
      SetCurrentFolder(old / entry.name);
      ui_->ListBox1->setCurrentRow(0);
    } else {
      return;  // a .bin that is not a header image
    }
    ShowCurrentFolder();
    RunListing(false);
    if (!up) {
      ui_->ListBox1->setCurrentRow(0);
      return;
    }
    // Back in the parent, the folder just left is the selected row.
    const std::string left = old.filename().string();
    // From /roms/nes, ".." leads to /roms, and the row named "nes" is looked for. The list is a
    // reference to the listing's own rows, so the search sees the parent's. Without a match, -1
    // goes to setCurrentRow.
    int match = -1;
    for (int i = 0; i < list.count && match < 0; ++i)
      if (NamesEqualIgnoringCase(list.items[static_cast<std::size_t>(i)].name, left)) match = i;
    ui_->ListBox1->setCurrentRow(match);
    return;
  }
  if (key == Qt::Key_Backspace && ui_->BackButton->isEnabled()) {
    BackButtonClick();
    return;
  }
  // The keypad flag is dropped and Ctrl must then be the sole modifier, so Ctrl with Alt does not
  // jump to the root.
  if (IsBackslashKey(key) && (shift & ~Qt::KeypadModifier) == Qt::ControlModifier &&
      ui_->RootButton->isEnabled()) {
    RootButtonClick();
    return;
  }
  if (key == Qt::Key_Delete && ui_->DelButton->isEnabled()) {
    DelButtonClick();
    return;
  }
  RunListing(true);
}

// Goes straight to ListBox1KeyUp, past the check in BuildListPanel that drops an Enter release
// without its press. The Split and Splice menu entries and BackButtonClick come this way too.
void TForm1::ListBox1DblClick() { ListBox1KeyUp(Qt::Key_Return, Qt::NoModifier); }

void TForm1::ListBox1MouseDown(Qt::MouseButton button, QPoint pos) {
  if (button != Qt::RightButton) return;
  const int row = ui_->ListBox1->RowAt(pos);
  ui_->ListBox1->setCurrentRow(row);
  if (row >= 0) ListBox1KeyUp(0, Qt::NoModifier);
}

void TForm1::ListBox1MouseUp(Qt::MouseButton, QPoint) {
  if (ui_->ListBox1->currentRow() >= 0) ListBox1KeyUp(0, Qt::NoModifier);
}

// ---- Buttons and drives --------------------------------------------------------------

void TForm1::BackButtonClick() {
  const f_list& list = listing.dir_list;
  // Without ".." in the first row there is no parent to go to. Otherwise Back opens that row as a
  // double click would, which also selects the folder just left.
  if (list.count == 0 || list.items[0].name != "..") return;
  ui_->ListBox1->setCurrentRow(0);
  ListBox1DblClick();
}

void TForm1::RootButtonClick() {
  listing.keep_list = false;
  SetCurrentFolder(VolumeRootOf(listing.folder));
  ShowCurrentFolder();
  RunListing(false);
}

void TForm1::DiskBoxChange() {
  ui_->ListBox1->setFocus();
  listing.keep_list = false;
  // FillDriveBox stored the root with the item. It is empty when no item is current, and the
  // folder then stays as it is.
  const QString root = ui_->DiskBox->currentData().toString();
  if (root.isEmpty()) return;
  SetCurrentFolder(root.toStdString());
  ShowCurrentFolder();
  AboutBoxCloseButtonClick(ui_->DiskBox);
}

namespace {

// The row that shows `entry` again after a re-read: the same file first, then a name
// that differs only in case.
int FindEntryRow(const f_list& list, const tf_list& entry) {
  // The exact pass covers the whole list first, so with both "game.nes" and "Game.nes" present the
  // remembered one wins whatever the order. A result of -1 means the entry is gone.
  for (int i = 0; i < list.count; ++i) {
    const tf_list& e = list.items[static_cast<std::size_t>(i)];
    if (e.name == entry.name && e.kind == entry.kind && e.file == entry.file) return i;
  }
  for (int i = 0; i < list.count; ++i)
    if (NamesEqualIgnoringCase(list.items[static_cast<std::size_t>(i)].name, entry.name)) return i;
  return -1;
}

// Runs the listing in `order`, keeping the selected file; the captions say the order.
void ResortKeepingSelection(TForm1& form, ::Ui::TForm1& ui, ListOrder order) {
  const bool by_name = order == ListOrder::Name;
  ui.BtnBySize->setText(by_name ? QStringLiteral("Size") : QStringLiteral("Size^"));
  ui.BtnByName->setText(by_name ? QStringLiteral("Name^") : QStringLiteral("Name"));
  form.listing_model->SetOrder(order);
  const int row = ui.ListBox1->currentRow();
  // A copy, because the first run below replaces the rows and a reference into them would dangle.
  std::optional<tf_list> remembered;
  if (row >= 0 && row < form.listing.dir_list.count)
    remembered = form.listing.dir_list.items[static_cast<std::size_t>(row)];
  form.RunListing(false);
  if (remembered) {
    const int match = FindEntryRow(form.listing.dir_list, *remembered);
    if (match >= 0) ui.ListBox1->setCurrentRow(match);
  }
  // The first run read the folder in the new order; this one keeps the rows and brings the
  // information text and buttons in line with the row selected since.
  form.RunListing(true);
}

}  // namespace

void TForm1::BtnByNameClick() { ResortKeepingSelection(*this, *ui_, ListOrder::Name); }

void TForm1::BtnBySizeClick() { ResortKeepingSelection(*this, *ui_, ListOrder::Size); }

// ---- Deleting ------------------------------------------------------------------------

void TForm1::DelButtonClick() {
  listing.keep_list = false;
  // The row is brought into view first; the box then stands by it, inside the list.
  const int current = ui_->ListBox1->currentRow();
  if (current >= 0) ui_->ListBox1->ScrollToRow(current);
  const QRect row = ui_->ListBox1->RowRect(current);
  // The box keeps its x. The row's top counts from the list's own top, so the offsets of the list
  // and of its panel are added: 40 + 20 + 60 gives 120.
  AttentionBox->move(
      AttentionBox->x(),
      layout::AttentionOpenTop(ListArea(), row.top() + ui_->ListBox1->y() + ui_->ListPanel->y(),
                               AttentionBox->height()));
  AttentionBox->show();
  AttentionBox->raise();
  DisableMainControls();
  AttentionBox->setFocus();
}

void TForm1::atOkBtnClick() {
  const int row = ui_->ListBox1->currentRow();
  const f_list& list = listing.dir_list;
  if (row >= 0 && row < list.count) {
    const tf_list& entry = list.items[static_cast<std::size_t>(row)];
    // A file that cannot be deleted stays and is listed again.
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw, so the run below still
    // happens and shows what is on disk.
    if (!entry.IsFolder()) fs::remove(listing.FullPath(entry), ec);
  }
  RunListing(false);
  AttentionBox->hide();
}

void TForm1::atNoBtnClick() {
  AttentionBox->hide();
  // Cancelling reads the folder again too: a finished run enables the list panel and sets the
  // toolbar by the selection.
  RunListing(false);
}

// ---- Context menu --------------------------------------------------------------------

void TForm1::PopupMenu1Popup() {
  ui_->Split1->setEnabled(ui_->SplitButton->isEnabled());
  ui_->Splice1->setEnabled(ui_->SpliceButton->isEnabled());
  ui_->Delete1->setEnabled(ui_->DelButton->isEnabled());
  ui_->Binarymap1->setEnabled(ui_->MapButton->isEnabled());
  ui_->Exportlist1->setEnabled(listing.dir_list.nes_count > 0);
  ui_->HeaderEdit1->setEnabled(true);
  ui_->Refresh1->setEnabled(true);
  const tf_list* entry = SelectedEntry();
  // This entry and the next are added by BuildPopupMenu rather than by the form, so they are found
  // by object name, which must be the same in both places. Without a selected entry both are
  // disabled.
  if (auto* apply_patch = ui_->PopupMenu1->findChild<QAction*>(QStringLiteral("ApplyPatch1")))
    apply_patch->setEnabled(entry && !entry->IsFolder() && entry->kind == EntryKind::Nes);
  if (auto* make_rom = ui_->PopupMenu1->findChild<QAction*>(QStringLiteral("MakeRom1")))
    make_rom->setEnabled(entry && !entry->IsFolder() && entry->kind == EntryKind::Bin);
}

// ---- Drop and open ---------------------------------------------------------------------

namespace {

std::vector<fs::path> LocalPaths(const QMimeData* data) {
  std::vector<fs::path> paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.push_back(PathOf(url.toLocalFile()));
  return paths;
}

}  // namespace

void TForm1::OpenPath(const fs::path& path) {
  const DropMeaning meaning = WhatDropMeans(path);
  // Thrown, not shown, so the caller has to run this inside Guarded or catch it.
  if (meaning.kind == DropKind::Nothing) throw IoError(path, kFileNotFound);
  listing.keep_list = false;
  SetCurrentFolder(meaning.folder);
  ShowCurrentFolder();
  // The old row number means nothing in the new folder; with -1 the run describes the first row.
  ui_->ListBox1->setCurrentRow(-1);
  RunListing(false);
  if (meaning.kind != DropKind::OpenFileFolder) return;
  const f_list& list = listing.dir_list;
  for (int i = 0; i < list.count; ++i)
    if (listing.FullPath(list.items[static_cast<std::size_t>(i)]).filename() ==
        meaning.file.filename()) {
      SelectRow(i);
      ReturnToList();
      return;
    }
}

void TForm1::DropPaths(const std::vector<fs::path>& paths, QPoint pos) {
  if (paths.empty()) return;
  for (Panel* panel : panel_list_) {
    PanelBox* box = panel->box();
    // Panel boxes are placed in client coordinates and the drop in window ones: with the 4-pixel
    // border, (104, 204) becomes (100, 200). A panel that returns false lets the drop go on.
    if (box->isVisible() && box->geometry().contains(client()->mapFrom(this, pos)) &&
        panel->PathsDropped(paths))
      return;
  }
  // One panel at a time: while one is open the list does not change under it.
  if (!ui_->ListPanel->isEnabled()) return;
  const int row = ui_->ListBox1->RowAt(ui_->ListBox1->mapFrom(this, pos));
  const f_list& list = listing.dir_list;
  std::optional<fs::path> row_file;
  if (row >= 0 && row < list.count && list.items[static_cast<std::size_t>(row)].kind == EntryKind::Nes)
    row_file = listing.FullPath(list.items[static_cast<std::size_t>(row)]);
  // Of several dropped paths, the first alone counts from here. The row under the pointer is
  // passed along if it is a NES file, otherwise null.
  const DropMeaning meaning = WhatDropMeans(paths.front(), row_file ? &*row_file : nullptr);
  if (meaning.kind == DropKind::Nothing) return;
  if (meaning.kind == DropKind::ApplyPatch) {
    // Panels are asked in turn until one takes the patch; if none does, the drop ends without
    // changing the folder.
    for (Panel* panel : panel_list_)
      if (panel->PatchDroppedOnRom(meaning.rom, meaning.file)) return;
    return;
  }
  OpenPath(paths.front());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::vector<fs::path> paths = LocalPaths(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  const QPoint pos = event->position().toPoint();
  // OpenPath can throw, and an exception must not travel through Qt's event handling; Guarded
  // turns it into a message.
  Guarded([&] { DropPaths(paths, pos); });
}
