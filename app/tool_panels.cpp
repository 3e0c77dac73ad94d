/*
 * Constructs one panel per tool class on the caller's host and returns them in a vector of owning
 * pointers, so the caller decides how long they live and reaches each one through the Panel base.
 */
#include "app/tool_panels.h"

#include "tools/collection/sort_panel.h"
#include "tools/database/assemble_panel.h"
#include "tools/database/verify_panel.h"
#include "tools/header/header_editor_panel.h"
#include "tools/header/split_panel.h"
#include "tools/map/map_panel.h"
#include "tools/multirom/analyser_panel.h"
#include "tools/multirom/multi_panel.h"
#include "tools/patch/patch_panel.h"

namespace kestrel {

std::vector<std::unique_ptr<Panel>> MakeToolPanels(PanelHost& host) {
  std::vector<std::unique_ptr<Panel>> panels;
  // Push order is stacking order: HeaderEditorPanel lies at the bottom and AssemblePanel on top,
  // so moving a line changes which panel covers which.
  panels.push_back(std::make_unique<HeaderEditorPanel>(host));
  panels.push_back(std::make_unique<SplitPanel>(host));
  panels.push_back(std::make_unique<MultiRomPanel>(host));
  panels.push_back(std::make_unique<AnalizePanel>(host));
  panels.push_back(std::make_unique<BankMapPanel>(host));
  panels.push_back(std::make_unique<SortRomPanel>(host));
  panels.push_back(std::make_unique<PatchPanel>(host));
  panels.push_back(std::make_unique<VerifyPanel>(host));
  panels.push_back(std::make_unique<AssemblePanel>(host));
  return panels;
}

}  // namespace kestrel
