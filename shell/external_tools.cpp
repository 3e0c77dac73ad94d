// The tool buttons at the right of the menu bar and the homepage links. Each starts its
// program detached with an argument list and does not look back; a program that is not
// there, or does not start, is named in a message with the way to get one.

#include <optional>
#include <string_view>

#include "core/product.h"
#include "platform/platform.h"
#include "shell/look.h"
#include "shell/main_window.h"

namespace {

// What the window says when no program of a kind is found; each names a Debian package
// that brings one of the programs looked for.
constexpr const char* kNoTerminal = "No terminal found: install xterm or set $TERMINAL";
constexpr const char* kNoCalculator = "No calculator found: install gnome-calculator or galculator";
constexpr const char* kNoTextEditor = "No text editor found: install gedit or mousepad";
constexpr const char* kNoBrowser = "No web browser opened %1: install xdg-utils and a browser";

void Start(TForm1& form, const std::optional<kestrel::ProgramLaunch>& launch, const char* missing) {
  if (!launch)
    form.ShowMessage(QLatin1String(missing));
  else if (!kestrel::StartDetached(launch->program, launch->arguments))
    form.ShowMessage(QStringLiteral("Unable to start ") + launch->program);
}

void Open(TForm1& form, std::string_view url) {
  if (!kestrel::OpenUrl(kestrel::Q(url)))
    form.ShowMessage(QLatin1String(kNoBrowser).arg(kestrel::Q(url)));
}

}  // namespace

void TForm1::TerminalButtonClick() {
  // The product with its build, then the homepage's host name.
  const QStringList banner = {QStringLiteral("Kestrel ver.x") + kestrel::Q(kestrel::kBuildDate),
                              kestrel::Q(kestrel::kHomepageHost)};
  Start(*this, kestrel::TerminalLaunch(banner), kNoTerminal);
}

void TForm1::CalcButtnClick() { Start(*this, kestrel::CalculatorLaunch(), kNoCalculator); }

void TForm1::adn2Click() { Start(*this, kestrel::TextEditorLaunch(), kNoTextEditor); }

void TForm1::CartDbButtonClick() { Open(*this, kestrel::kNesCartDbUrl); }

void TForm1::Label1Click() { Open(*this, kestrel::kHomepageUrl); }
