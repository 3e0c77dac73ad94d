#pragma once
// The black look of the program: one style and palette for every standard control,
// and the small conversions every panel uses.

#include <QString>
#include <filesystem>
#include <string_view>

class QApplication;
class QColor;
class QWidget;

namespace kestrel {

void ApplyLook(QApplication& app);

// A UTF-8 text of the core as a QString.
inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A path chosen or typed in the window, for the core.
inline std::filesystem::path PathOf(const QString& text) {
  return std::filesystem::path(text.toStdString());
}

// The colour of an enabled control's text; disabled it keeps the dimmed one.
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace kestrel
