/*
 * Builds the floating box behind each tool panel and supplies the default answers to the window's
 * hooks. The host makes the box during construction, hidden, and it appears once a derived panel
 * calls Open.
 */
#include "shell/panel.h"

#include "browser/listing.h"
#include "resources/pictures.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"

namespace kestrel {

PanelParts MakePanelParts(const PanelLook& look, QWidget* parent, bool close_button) {
  PanelParts parts;
  parts.box =
      new PanelBox(look.caption, look.caption_colour, kPanelBackground, look.small_caption, parent);
  parts.box->setObjectName(QLatin1String(look.name));
  parts.box->resize(look.size);
  // An explicit hide keeps the box hidden when its parent is shown.
  parts.box->hide();
  if (close_button) {
    parts.close =
        new FlatButton(QLatin1String(look.name) + QStringLiteral("CloseButton"),
                       QStringLiteral("Close"), ToolIcon(QStringLiteral("CLOSEBOX")), parts.box);
    parts.close->setIconSize({11, 11});
    // In a box 300 wide the button covers x 282 to 298, leaving one pixel at the right edge.
    parts.close->setGeometry(look.size.width() - 18, 8, 17, 17);
  }
  return parts;
}

Panel::Panel(PanelHost& host, const PanelLook& look) : host_(host) {
  const PanelParts parts = host.MakePanelBox(look);
  box_ = parts.box;
  close_ = parts.close;
}

Panel::~Panel() = default;

QWidget* Panel::content() const { return box_->content(); }

void Panel::WindowResized(const layout::ListArea& list) {
  const layout::Point p = layout::CenterOverList(list, box_->width(), box_->height());
  box_->move(p.x, p.y);
}

bool Panel::MouseWheel(QWheelEvent&) { return false; }

void Panel::InfoFontLoaded(const QFont&) {}

void Panel::Closing(QObject*) {}

void Panel::Open() { host_.OpenPanel(box_); }

// Rows are searched after the rebuild, by exact path comparison, so `file` must be spelled as
// FullPath builds it. Without a match, neither SelectRow nor ReturnToList runs.
void Panel::SelectWrittenFile(const std::filesystem::path& file) {
  host_.RunListing(false);
  const Listing& listing = host_.CurrentListing();
  const auto& items = listing.dir_list.items;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!items[i].IsFolder() && listing.FullPath(items[i]) == file) {
      host_.SelectRow(static_cast<int>(i));
      host_.ReturnToList();  // the details of the new row
      return;
    }
}

}  // namespace kestrel
