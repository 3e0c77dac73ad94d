#include "shell/panel.h"

#include "shell/widgets.h"

namespace kestrel {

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

}  // namespace kestrel
