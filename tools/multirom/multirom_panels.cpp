// The panels of the multi-ROM builder and analyser. Until those tools are built here,
// their openers show the panels empty.

#include "shell/main_window.h"
#include "shell/widgets.h"

void TForm1::BuildMultiBox() {}

void TForm1::BuildAnalizeBox() {}

void TForm1::MultiButtonClick() { OpenPanel(MultiBox); }

void TForm1::AnalizeButtonClick() { OpenPanel(AnalizeBox); }
