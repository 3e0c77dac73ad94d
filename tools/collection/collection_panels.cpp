// The sort panel and the list export. Until those tools are built here, the sort
// panel opens empty and the export does nothing.

#include "shell/main_window.h"
#include "shell/widgets.h"

void TForm1::BuildSortBox() {}

void TForm1::SortButtonClick() { OpenPanel(SortBox); }

void TForm1::ResetSortSteps() {}

void TForm1::Exportlist1Click() {}
