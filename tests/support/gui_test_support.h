#pragma once
// A main window on a folder of fixtures, for GUI tests that run offscreen.

#include <gtest/gtest.h>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "shell/main_window.h"
#include "shell/panel.h"
#include "tests/support/main_controls.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_support.h"
#include "tools/collection/sort_panel.h"
#include "tools/header/header_editor_panel.h"
#include "tools/header/split_panel.h"
#include "tools/map/map_panel.h"
#include "tools/multirom/analyser_panel.h"
#include "tools/multirom/multi_panel.h"

class QWidget;

namespace kestrel::test {

// The window, shown, listing a fresh temporary folder. Errors a handler reports are
// collected instead of shown.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lists `folder` as the current folder, nothing selected before.
  void Open(const std::filesystem::path& folder);
  QStringList Rows() const;
  QString SelectedRow() const;
  // Selects the row showing `name` and refreshes the details, as a click does.
  void Select(const QString& name);
  // A key pressed and released on the list.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Esc released where the keyboard focus is (or on the window).
  void Escape();

  // The window's own controls by their layout names (`win().SortButton`), found again
  // for each new window.
  const MainControls& win() const;

  // The window's tool panel of class P.
  template <class P>
  P& PanelOf() const {
    for (Panel* panel : form->panels())
      if (auto* p = dynamic_cast<P*>(panel)) return *p;
    throw std::logic_error("the window holds no such panel");
  }
  HeaderEditorPanel& editor() const { return PanelOf<HeaderEditorPanel>(); }
  SplitPanel& split() const { return PanelOf<SplitPanel>(); }
  MultiRomPanel& multi() const { return PanelOf<MultiRomPanel>(); }
  AnalizePanel& analize() const { return PanelOf<AnalizePanel>(); }
  BankMapPanel& map() const { return PanelOf<BankMapPanel>(); }
  SortRomPanel& sort() const { return PanelOf<SortRomPanel>(); }

  TempDir dir;
  std::unique_ptr<TForm1> form;
  QStringList errors;
  QStringList window_messages;  // what the window showed with ShowMessage

 private:
  std::filesystem::path start_folder_;
  mutable QPointer<TForm1> controls_of_;
  mutable std::unique_ptr<MainControls> controls_;
};

}  // namespace kestrel::test
