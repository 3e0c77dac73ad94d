#pragma once
// The one place that knows every tool panel: the program hands it to the window.

#include <memory>
#include <vector>

#include "shell/panel.h"

namespace kestrel {

// Every tool panel, made on `host` in the order they stack (the last on top).
std::vector<std::unique_ptr<Panel>> MakeToolPanels(PanelHost& host);

}  // namespace kestrel
