// The tool buttons at the right of the menu bar and the homepage links. The four
// buttons do nothing until their programs are wired up.

#include "core/product.h"
#include "platform/platform.h"
#include "shell/main_window.h"

void TForm1::TerminalButtonClick() {}

void TForm1::CalcButtnClick() {}

void TForm1::adn2Click() {}

void TForm1::CartDbButtonClick() {}

void TForm1::Label1Click() {
  kestrel::OpenUrl(QString::fromUtf8(kestrel::kHomepageUrl.data(),
                                     static_cast<qsizetype>(kestrel::kHomepageUrl.size())));
}
