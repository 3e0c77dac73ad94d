#include "tools/map/map_panel.h"

#include <QScrollBar>

#include "shell/panel_controls.h"
#include "shell/widgets.h"

namespace kestrel {

BankMapPanel::BankMapPanel(PanelHost& host)
    : Panel(host, {"MapBox", QStringLiteral("ROM Binary Map"), QColor(255, 0, 255), {350, 305}}),
      MapBox(box()),
      MapBoxCloseButton(close_button()) {
  MapPanel = new QWidget(content());
  MapPanel->setObjectName(QStringLiteral("MapPanel"));
  MapPanel->setGeometry(8, 32, 321, 265);
  FillBackground(MapPanel, kPanelBackground);
  MapScrollBar = new QScrollBar(Qt::Vertical, content());
  MapScrollBar->setObjectName(QStringLiteral("MapScrollBar"));
  MapScrollBar->setGeometry(333, 29, 14, 273);
  MapScrollBar->setMinimum(0);
  MapScrollBar->setMaximum(0);
  MapScrollBar->setSingleStep(1);
  MapScrollBar->setPageStep(1);
  MapScrollBar->setEnabled(false);
  GroupBox0001 = new PanelBox(QStringLiteral("PRG $00"), QColor(0, 255, 0), QColor(66, 66, 66),
                              false, MapPanel);
  GroupBox0001->setObjectName(QStringLiteral("GroupBox0001"));
  GroupBox0001->setGeometry(1, 1, 313, 89);
  host.OnCommand(WindowCommand::BinaryMap, [this] { MapButtonClick(); });
}

void BankMapPanel::MapButtonClick() { Open(); }

void BankMapPanel::ClearMapPages() {}

void BankMapPanel::MainControlsDisabled() { MapScrollBar->setEnabled(false); }

void BankMapPanel::WindowResized(const layout::ListArea& list) {
  const auto heights = layout::MapBoxHeights(list.height);
  MapBox->resize(MapBox->width(), heights.map_box);
  MapPanel->resize(MapPanel->width(), heights.map_panel);
  MapScrollBar->resize(MapScrollBar->width(), heights.map_scroll_bar);
  const NES_class& rom = host().CurrentListing().cur_nes;
  const auto scroll =
      layout::MapScrollRange(rom.prg_kb, rom.chr_kb, MapPanel->contentsRect().height());
  MapScrollBar->setEnabled(scroll.enabled);
  if (scroll.enabled) MapScrollBar->setMaximum(scroll.maximum);
  Panel::WindowResized(list);
}

void BankMapPanel::InfoFontLoaded(const QFont& font) { GroupBox0001->setFont(font); }

bool BankMapPanel::EscapePressed() {
  host().ClosePanels(MapBoxCloseButton);
  return true;
}

void BankMapPanel::Closing(QObject* sender) {
  if (sender == MapBoxCloseButton) ClearMapPages();
}

}  // namespace kestrel
