#include "tools/collection/sort_panel.h"

#include "shell/widgets.h"

namespace kestrel {

SortRomPanel::SortRomPanel(PanelHost& host)
    : Panel(host, {"SortBox", QStringLiteral("Sort ROM files"), QColor(255, 255, 255), {385, 110}}),
      SortBox(box()),
      SortBoxCloseButton(close_button()) {
  host.OnCommand(WindowCommand::Sort, [this] { SortButtonClick(); });
  host.OnCommand(WindowCommand::ExportList, [this] { Exportlist1Click(); });
}

void SortRomPanel::SortButtonClick() { Open(); }

void SortRomPanel::Exportlist1Click() {}

void SortRomPanel::ResetSortSteps() {}

bool SortRomPanel::EscapePressed() {
  ResetSortSteps();
  return false;
}

void SortRomPanel::Closing(QObject* sender) {
  if (sender == SortBoxCloseButton) ResetSortSteps();
}

}  // namespace kestrel
