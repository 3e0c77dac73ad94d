// The bank map panel. Until the map is built here, its opener shows the panel empty
// and closing it has no pages to remove.

#include "shell/main_window.h"
#include "shell/widgets.h"

void TForm1::BuildMapBox() {}

void TForm1::MapButtonClick() { OpenPanel(MapBox); }

void TForm1::Binarymap1Click() { MapButtonClick(); }

void TForm1::ClearMapPages() {}
