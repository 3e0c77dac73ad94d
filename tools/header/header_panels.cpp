// The panels of the header editor, the split and the splice. Until those tools are
// built here, their openers show the panels empty.

#include "shell/main_window.h"
#include "shell/widgets.h"

void TForm1::BuildAdvancedBox() {}

void TForm1::BuildSplitBox() {}

void TForm1::AdvancedButtonClick() { OpenPanel(AdvancedBox); }

void TForm1::HeaderEdit1Click() { AdvancedButtonClick(); }

void TForm1::ClearINESButtonClick() {}

void TForm1::SplitButtonClick() { OpenPanel(SplitBox); }

void TForm1::SpliceButtonClick() {}
