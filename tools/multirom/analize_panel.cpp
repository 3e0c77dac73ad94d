#include "tools/multirom/analize_panel.h"

#include <QPushButton>

#include "shell/widgets.h"

namespace kestrel {

AnalizePanel::AnalizePanel(PanelHost& host)
    : Panel(host, {"AnalizeBox", QStringLiteral("Analize MultiROM"), QColor(128, 128, 128),
                   {385, 302}}),
      AnalizeBox(box()),
      AnalizeBoxCloseButton(close_button()) {
  SaveListButton = new QPushButton(QStringLiteral("Save founded game list"), content());
  SaveListButton->setObjectName(QStringLiteral("SaveListButton"));
  SaveListButton->setEnabled(false);
  SaveListButton->hide();
  host.OnCommand(WindowCommand::AnalizeMultiRom, [this] { AnalizeButtonClick(); });
}

void AnalizePanel::AnalizeButtonClick() { Open(); }

void AnalizePanel::MainControlsDisabled() { SaveListButton->setEnabled(false); }

}  // namespace kestrel
