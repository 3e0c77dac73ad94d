// The tool buttons at the right of the menu bar and the homepage links. Each starts its
// program detached with an argument list and does not look back; a program that is not
// there leaves the window as it was, with a line on stderr.

#include <cstdio>
#include <optional>

#include "core/product.h"
#include "platform/platform.h"
#include "shell/look.h"
#include "shell/main_window.h"

namespace {

void Start(const std::optional<kestrel::ProgramLaunch>& launch, const char* what) {
  if (launch && kestrel::StartDetached(launch->program, launch->arguments)) return;
  if (launch)
    std::fprintf(stderr, "kestrel: %s could not be started\n", qPrintable(launch->program));
  else
    std::fprintf(stderr, "kestrel: no %s found on PATH\n", what);
}

void Open(std::string_view url) {
  if (!kestrel::OpenUrl(kestrel::Q(url)))
    std::fprintf(stderr, "kestrel: no browser opened %.*s\n", static_cast<int>(url.size()),
                 url.data());
}

}  // namespace

void TForm1::TerminalButtonClick() {
  // The product with its build, then the homepage's host name.
  const QStringList banner = {QStringLiteral("Kestrel ver.x") + kestrel::Q(kestrel::kBuildDate),
                              kestrel::Q(kestrel::kHomepageHost)};
  Start(kestrel::TerminalLaunch(banner), "terminal");
}

void TForm1::CalcButtnClick() { Start(kestrel::CalculatorLaunch(), "calculator"); }

void TForm1::adn2Click() { Start(kestrel::TextEditorLaunch(), "text editor"); }

void TForm1::CartDbButtonClick() { Open(kestrel::kNesCartDbUrl); }

void TForm1::Label1Click() { Open(kestrel::kHomepageUrl); }
