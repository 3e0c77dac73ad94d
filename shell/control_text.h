#pragma once
// Copying a control's settings through text: the map's pages and the sort steps are
// made as copies of a template control.

#include <QString>

class QWidget;

namespace kestrel {

// The control's stored settings (name, place, size, colours, font, caption, hint,
// picture, items), one per line, in a text that TextToControl reads back. Signal
// connections are not settings and are not written; nor is visibility, which the new
// control's owner decides.
QString ControlToText(const QWidget& control);

// Gives `control` the settings of `text`. The control must be of the class the text
// was written from; throws std::invalid_argument otherwise or when the text is not one
// ControlToText wrote.
void TextToControl(QWidget& control, const QString& text);

}  // namespace kestrel
