/*
 * Loads icons from the compiled-in resources and paints the two larger pictures from them. Picture
 * registers the resources on first use and caches each pixmap by name; ToolIcon, TitlePicture and
 * AboutPicture all get their icons through it. The painted pictures are laid out from font
 * metrics, so their text stays centred when the font changes.
 */
#include "resources/pictures.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <iterator>

// Resource initialisers live in the global namespace.
static void InitKestrelResources() {
  Q_INIT_RESOURCE(kestrel);
#ifdef KESTREL_EMBEDDED_FONT
  // This resource exists only in builds that define the macro; naming it in others would fail to
  // link.
  Q_INIT_RESOURCE(kestrel_font);
#endif
}

namespace kestrel {
namespace {

const QColor kOrange(255, 160, 0);
const QColor kDarkOrange(110, 60, 0);
const QColor kBlue(85, 170, 255);

// The glyph on a dark square, as a disabled button shows it.
QPixmap Dimmed(const QPixmap& picture) {
  // A new pixmap starts with undefined pixels, so it is cleared to transparent before the faded
  // copy is drawn.
  QPixmap dimmed(picture.size());
  dimmed.fill(Qt::transparent);
  QPainter painter(&dimmed);
  painter.setOpacity(0.3);
  painter.drawPixmap(0, 0, picture);
  return dimmed;
}

}  // namespace

void InitResources() {
  // The initialiser of a local static runs once, so later calls cost only a check.
  static const bool done = [] {
    InitKestrelResources();
    return true;
  }();
  (void)done;
}

QPixmap Picture(const QString& name) {
  InitResources();
  // A name that fails to load is cached too, as a null pixmap, and is not tried again.
  static QHash<QString, QPixmap> cache;
  auto it = cache.find(name);
  if (it == cache.end())
    it = cache.insert(name, QPixmap(QStringLiteral(":/icons/") + name + QStringLiteral(".xpm")));
  return *it;
}

QIcon ToolIcon(const QString& name) {
  const QPixmap picture = Picture(name);
  QIcon icon(picture);
  // Without a pixmap for this mode, Qt would derive a disabled look from the normal one.
  icon.addPixmap(Dimmed(picture), QIcon::Disabled);
  return icon;
}

QPixmap TitlePicture(const QFont& font) {
  const QString title = QStringLiteral("KESTREL");
  QFont title_font = font;
  title_font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  const QFontMetrics metrics(title_font);
  const int text_width = metrics.horizontalAdvance(title);
  const int wing = 90;
  // Each side has a 90 pixel wing and 24 pixels for a 16 pixel icon with 4 free on either side. A
  // text 100 wide gives 328: icons at 94 and 218, text from 114 to 214.
  const int width = 2 * wing + 2 * 24 + text_width;
  QPixmap picture(width, 20);
  picture.fill(Qt::black);
  QPainter painter(&picture);

  // Two thin lines that fade out towards the ends, like the banner of an old cartridge.
  for (int side = 0; side < 2; ++side) {
    // The left wing starts at the edge and brightens inwards; the right one ends at the other edge
    // with its colour stops swapped.
    const int x0 = side == 0 ? 0 : width - wing;
    QLinearGradient fade(x0, 0, x0 + wing, 0);
    fade.setColorAt(side == 0 ? 0.0 : 1.0, QColor(0, 0, 0));
    fade.setColorAt(side == 0 ? 1.0 : 0.0, kBlue);
    painter.fillRect(x0, 8, wing, 1, fade);
    QLinearGradient fade2(x0, 0, x0 + wing, 0);
    fade2.setColorAt(side == 0 ? 0.0 : 1.0, QColor(0, 0, 0));
    fade2.setColorAt(side == 0 ? 1.0 : 0.0, kOrange);
    painter.fillRect(x0, 11, wing, 1, fade2);
  }
  painter.drawPixmap(wing + 4, 2, Picture(QStringLiteral("NES")));
  painter.drawPixmap(width - wing - 20, 2, Picture(QStringLiteral("PRGFILE")));

  painter.setFont(title_font);
  const int x = wing + 24;
  // drawText takes the baseline, so the ascent is added to the centred top: height 16 and ascent
  // 13 give 2 + 13 = 15.
  const int y = (20 - metrics.height()) / 2 + metrics.ascent();
  // The dark copy goes first, one pixel down and right, so that the bright text covers it and
  // leaves a shadow.
  painter.setPen(kDarkOrange);
  painter.drawText(x + 1, y + 1, title);
  painter.setPen(kOrange);
  painter.drawText(x, y, title);
  return picture;
}

QPixmap AboutPicture(const QSize& size, const QFont& title_font) {
  QPixmap picture(size);
  picture.fill(Qt::black);
  QPainter painter(&picture);

  // A faint grid of scan lines behind the title.
  for (int y = 4; y < 52; y += 3) painter.fillRect(0, y, size.width(), 1, QColor(14, 14, 24));

  QFont big = title_font;
  // pixelSize() is -1 for a font sized in points; the fixed 32 stands in then.
  big.setPixelSize(title_font.pixelSize() > 0 ? 2 * title_font.pixelSize() : 32);
  big.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  painter.setFont(big);
  const QString title = QStringLiteral("KESTREL");
  const QFontMetrics metrics(big);
  const int x = (size.width() - metrics.horizontalAdvance(title)) / 2;
  const int y = 8 + metrics.ascent();
  painter.setPen(kDarkOrange);
  painter.drawText(x + 2, y + 2, title);
  painter.setPen(kOrange);
  painter.drawText(x, y, title);

  QFont line = title_font;
  painter.setFont(line);
  painter.setPen(kBlue);
  const QString motto = QStringLiteral("NES ROMs for EPROM and flash");
  const QFontMetrics line_metrics(line);
  painter.drawText((size.width() - line_metrics.horizontalAdvance(motto)) / 2,
                   y + metrics.descent() + 6 + line_metrics.ascent(), motto);

  // The work of the program in pictures: a cartridge becomes chip images and back.
  const QString row[] = {QStringLiteral("NES"),     QStringLiteral("SPLIT"),
                         QStringLiteral("PRGFILE"), QStringLiteral("CHRFILE"),
                         QStringLiteral("HDRFILE"), QStringLiteral("MULTI"),
                         QStringLiteral("MAP")};
  const int icon = 32;
  const int gap = 10;
  const int count = static_cast<int>(std::size(row));
  // Seven icons of 32 and six gaps of 10 take 284 pixels, so a picture 400 wide starts the row at
  // 58.
  int ix = (size.width() - (count * icon + (count - 1) * gap)) / 2;
  const int iy = 86;
  for (const QString& name : row) {
    // The target rectangle scales the 16 pixel icons to twice their size.
    painter.drawPixmap(QRect(ix, iy, icon, icon), Picture(name));
    ix += icon + gap;
  }
  painter.fillRect(20, iy + icon + 8, size.width() - 40, 1, QColor(60, 60, 60));
  return picture;
}

}  // namespace kestrel
