#pragma once
// The program's pictures: the 16 x 16 icons and glyphs from the resources, and the two
// larger pictures (title strip, About panel) drawn here.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kestrel {

// Makes the compiled-in resources available (the icons, and the font when the build
// found one). Safe to call more than once.
void InitResources();

// An icon or glyph by its resource name ("NES", "FOLDER", "CLOSE"); a null pixmap for
// an unknown name.
QPixmap Picture(const QString& name);

// A toolbar picture with a dimmed look for the disabled button.
QIcon ToolIcon(const QString& name);

// The title strip's picture, 20 pixels high.
QPixmap TitlePicture(const QFont& font);

// The About panel's picture.
QPixmap AboutPicture(const QSize& size, const QFont& title_font);

}  // namespace kestrel
