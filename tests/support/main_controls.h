#pragma once
// The main window's controls by their layout names, for the GUI tests and the screenshots
// program. The window keeps them private (its form shell/main_window.ui and the forms of
// its own panels), so they are found here by objectName, each of its type and the only
// one of its name in the window: a control renamed or doubled stops the test at once.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "browser/list_view_widgets.h"
#include "shell/main_window.h"
#include "shell/widgets.h"

namespace kestrel::test {

class MainControls {
 public:
  explicit MainControls(const TForm1& form) : form_(form) {}

 private:
  const TForm1& form_;
  template <class W>
  W* Find(const char* name) const {
    const auto found = form_.findChildren<W*>(QString::fromLatin1(name));
    if (found.size() != 1)
      throw std::logic_error("the window holds " + std::to_string(found.size()) +
                             " controls named " + name);
    return found.front();
  }

 public:
  // The title strip and the menu bar.
  HeaderPicture* header = Find<HeaderPicture>("header");
  QWidget* MenuPanel = Find<QWidget>("MenuPanel");
  FlatButton* BackButton = Find<FlatButton>("BackButton");
  FlatButton* RootButton = Find<FlatButton>("RootButton");
  FlatButton* SplitButton = Find<FlatButton>("SplitButton");
  FlatButton* SpliceButton = Find<FlatButton>("SpliceButton");
  FlatButton* DelButton = Find<FlatButton>("DelButton");
  FlatButton* SortButton = Find<FlatButton>("SortButton");
  FlatButton* MapButton = Find<FlatButton>("MapButton");
  FlatButton* AnalizeButton = Find<FlatButton>("AnalizeButton");
  FlatButton* MultiButton = Find<FlatButton>("MultiButton");
  FlatButton* VerifyButton = Find<FlatButton>("VerifyButton");
  FlatButton* CartDbButton = Find<FlatButton>("CartDbButton");
  FlatButton* NotepadButton = Find<FlatButton>("NotepadButton");
  FlatButton* CalcButton = Find<FlatButton>("CalcButton");
  FlatButton* TerminalButton = Find<FlatButton>("TerminalButton");
  FlatButton* AboutButton = Find<FlatButton>("AboutButton");
  FlatButton* MinimizeButton = Find<FlatButton>("MinimizeButton");
  FlatButton* CloseButton = Find<FlatButton>("CloseButton");

  // The list, its sort captions, the loading bar and the context menu.
  QWidget* ListPanel = Find<QWidget>("ListPanel");
  QWidget* SortPanel = Find<QWidget>("SortPanel");
  QPushButton* BtnByName = Find<QPushButton>("BtnByName");
  QPushButton* BtnBySize = Find<QPushButton>("BtnBySize");
  FileListBox* ListBox1 = Find<FileListBox>("ListBox1");
  QProgressBar* LoadingBar = Find<QProgressBar>("LoadingBar");
  QMenu* PopupMenu1 = Find<QMenu>("PopupMenu1");
  QAction* Split1 = Find<QAction>("Split1");
  QAction* Splice1 = Find<QAction>("Splice1");
  QAction* Delete1 = Find<QAction>("Delete1");
  QAction* HeaderEdit1 = Find<QAction>("HeaderEdit1");
  QAction* Binarymap1 = Find<QAction>("Binarymap1");
  QAction* Refresh1 = Find<QAction>("Refresh1");
  QAction* Exportlist1 = Find<QAction>("Exportlist1");
  QAction* Verifyfolder1 = Find<QAction>("Verifyfolder1");

  // The information panel.
  QWidget* rPanel = Find<QWidget>("rPanel");
  WaveLabel* hLabel = Find<WaveLabel>("hLabel");
  QLabel* iLabel = Find<QLabel>("iLabel");
  FlatButton* ClearINESButton = Find<FlatButton>("ClearINESButton");
  ClickLabel* Label32 = Find<ClickLabel>("Label32");
  QPushButton* AdvancedButton = Find<QPushButton>("AdvancedButton");

  // The status line.
  QWidget* Panel2 = Find<QWidget>("Panel2");
  QLabel* Label4 = Find<QLabel>("Label4");
  DriveBox* DiskBox = Find<DriveBox>("DiskBox");

  // The window's own floating panels: About and the delete confirmation.
  PanelBox* AboutBox = Find<PanelBox>("AboutBox");
  FlatButton* AboutBoxCloseButton = Find<FlatButton>("AboutBoxCloseButton");
  PanelBox* AttentionBox = Find<PanelBox>("AttentionBox");
  QLabel* atIcon = Find<QLabel>("atIcon");
  QLabel* atLabel = Find<QLabel>("atLabel");
  QPushButton* atOkBtn = Find<QPushButton>("atOkBtn");
  QPushButton* atNoBtn = Find<QPushButton>("atNoBtn");

  QTimer* Timer1 = Find<QTimer>("Timer1");
};

}  // namespace kestrel::test
