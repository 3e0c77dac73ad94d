#pragma once
// "ROM Binary Map": the bank map's panel. Until the map is built here, it opens with
// the empty page area, its scroll bar and the template page, and closing it has no
// pages to remove.

#include "shell/panel.h"

class QScrollBar;

namespace kestrel {

class BankMapPanel : public Panel {
 public:
  explicit BankMapPanel(PanelHost& host);

  PanelBox* const MapBox;
  FlatButton* const MapBoxCloseButton;
  QWidget* MapPanel = nullptr;
  QScrollBar* MapScrollBar = nullptr;
  PanelBox* GroupBox0001 = nullptr;  // the template page

  // The opener (MapButton, "Binary map").
  void MapButtonClick();
  // What closing by the panel's own button removes before the listing runs.
  void ClearMapPages();

  void MainControlsDisabled() override;
  // The box, the page area and the scroll bar follow the list's height, the scroll
  // range the selected ROM; then the panel is centred.
  void WindowResized(const layout::ListArea& list) override;
  void InfoFontLoaded(const QFont& font) override;
  // Esc closes the map as its own button does.
  bool EscapePressed() override;
  void Closing(QObject* sender) override;
};

}  // namespace kestrel
