/*
 * Turns a ROM file into one picture of its banks and writes that picture to disk. DrawRomMap plans
 * the pages from the header, then the reading callback sends each bank through PaintBankPicture to
 * MapPicture::AddPage. The banner goes on last because its totals exist only once the reading has
 * finished. The box and frame painters draw with the caller's QPainter and keep no state of their
 * own, so the same code serves a widget or an image.
 */
#include "tools/map/map_picture.h"

#include <QBuffer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include "core/file_io.h"
#include "core/io_error.h"

namespace kestrel {
namespace {

#include "resources/icons/DISKETTA.xpm"
#include "resources/icons/FOLDER.xpm"

const QColor kPageBackground{66, 66, 66};
const QColor kFrameGrey{110, 110, 110};
const QColor kMapPanelColour{30, 30, 30};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The style hint steers Qt to a sans serif face where "Small Fonts" is not installed.
QFont SmallFonts(bool bold) {
  QFont font(QStringLiteral("Small Fonts"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(9);
  font.setBold(bold);
  return font;
}

// A text in its cell of page colour, the cell's top-left corner at `at`; returns the width.
int WriteCell(QPainter& painter, const QFontMetrics& metrics, TextPlace at, const QString& text) {
  const int width = metrics.horizontalAdvance(text);
  const QRect cell(at.x, at.y, width, metrics.height());
  painter.fillRect(cell, kPageBackground);
  painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop, text);
  return width;
}

}  // namespace

QFont MapTextFont() {
  return SmallFonts(true);
}

QFont MapCaptionFont() {
  // The window gives the pages the information font; offscreen it is found where
  // fontconfig has it (Debian's fonts-pc).
  QFont info(QStringLiteral("Px IBM VGA8"));
  info.setPixelSize(16);
  // QFontInfo reports the font Qt really resolved; another family there means the wanted one is
  // missing, and the default face in bold is used instead.
  if (QFontInfo(info).family() == info.family()) return info;
  QFont font;
  font.setBold(true);
  font.setPixelSize(12);
  return font;
}

QFont MapInfoFont() {
  return SmallFonts(true);
}

int MapBannerLineHeight() {
  return QFontMetrics(MapInfoFont()).height();
}

QImage PaintBankPicture(const BankPage& page, std::span<const std::uint8_t> data,
                        const QFont& font) {
  PagePicture picture;
  // The image borrows picture.pixels without copying, four bytes a pixel, so the bank drawing
  // functions and the QPainter below work on the same memory.
  QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), kPageWidth, kPageHeight,
               kPageWidth * 4, QImage::Format_RGB32);
  const QFontMetrics metrics(font);
  const QString free_text = FromUtf8(page.FreeText());
  int free_width = 0;
  FillPage(picture);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    WriteCell(painter, metrics, kAxisMarkPlace, QStringLiteral("0"));
    WriteCell(painter, metrics, kOffsetLabelPlace,
              QStringLiteral("0x") + FromUtf8(page.OffsetDigits()));
    // The painter is ended before the bytes are written straight into the pixels. Beginning again
    // resets its state, hence the font and pen are set a second time. The order also decides what
    // covers what: the bytes go over the axis mark and offset label, the free text over the bytes.
    painter.end();
    DrawBankBytes(picture, page.kind, data);
    painter.begin(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    free_width = metrics.horizontalAdvance(free_text);
    WriteCell(painter, metrics, FreeTextPlace(free_width), free_text);
  }
  RepaintBottomRow(picture, page.kind, data, free_width);
  // A deep copy is needed because the image's pixels belong to the local `picture`, which is gone
  // after the return.
  return image.copy();
}

QColor CaptionColour(BankKind kind) {
  // The colour is packed as 0xRRGGBB: 0x336699 gives red 51, green 102 and blue 153.
  const std::uint32_t rgb = KindColour(kind);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QImage PageButtonPicture(bool import) {
  // Each XPM is parsed once, on the first call; the returned QImage shares that data.
  static const QImage export_picture(disketta_xpm);
  static const QImage import_picture(folder_xpm);
  return import ? import_picture : export_picture;
}

void PaintPageFrame(QPainter& painter, const QRect& box, const QString& caption,
                    const QColor& caption_colour, const QFont& caption_font) {
  const QFontMetrics metrics(caption_font);
  const int strip = metrics.height();
  painter.fillRect(box, kPageBackground);
  painter.setPen(kFrameGrey);
  // The frame's top line runs through the middle of the caption. A one-pixel pen draws the right
  // and bottom edges one pixel past the given size, hence each "- 1".
  painter.drawRect(
      QRect(box.x(), box.y() + strip / 2, box.width() - 1, box.height() - strip / 2 - 1));
  // Clears a gap in the frame line, 3 pixels wider than the text on either side: a 40-pixel
  // caption gets a 46-pixel gap.
  const QRect caption_rect(box.x() + 6, box.y(), metrics.horizontalAdvance(caption) + 6, strip);
  painter.fillRect(caption_rect, kPageBackground);
  painter.setFont(caption_font);
  painter.setPen(caption_colour);
  painter.drawText(caption_rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
}

void PaintPageBox(QPainter& painter, int x, int y, const QString& caption, BankKind kind,
                  const QImage& picture, const QFont& caption_font) {
  // The frame fills the whole box with the page colour, so it must come before the picture and
  // icons.
  PaintPageFrame(painter, QRect(x, y, kPageBoxWidth, kPageBoxHeight), caption, CaptionColour(kind),
                 caption_font);
  painter.drawImage(x + kPicturePlace.x, y + kPicturePlace.y, picture);
  for (const bool import : {false, true}) {
    const QImage icon = PageButtonPicture(import);
    const TextPlace at = import ? kImportButtonPlace : kExportButtonPlace;
    painter.drawImage(x + at.x + (kPageButtonSize - icon.width()) / 2,
                      y + at.y + (kPageButtonSize - icon.height()) / 2, icon);
  }
}

MapPicture::MapPicture(int pages, int panel_width) : line_height_(MapBannerLineHeight()) {
  const MapPictureSize size = MapPictureSizeOf(pages, line_height_, panel_width);
  image_ = QImage(size.width, size.height, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so areas that no page covers need this fill.
  image_.fill(kMapPanelColour);
}

void MapPicture::AddPage(int slot, const QString& caption, BankKind kind, const QImage& picture,
                         const QFont& caption_font) {
  // Page positions count from the panel's top, which lies below the four banner lines: at a line
  // height of 11 the panel starts at row 44.
  QPainter painter(&image_);
  PaintPageBox(painter, kPageBoxLeft, 4 * line_height_ + PageHomeTop(slot), caption, kind, picture,
               caption_font);
}

void MapPicture::SetBanner(const std::vector<std::string>& lines) {
  QPainter painter(&image_);
  // Wiping the whole banner first lets a second call replace the first; lines after the fourth are
  // dropped.
  painter.fillRect(QRect(0, 0, image_.width(), 4 * line_height_), kMapPanelColour);
  painter.setFont(MapInfoFont());
  painter.setPen(kMapInfoGrey);
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i)
    painter.drawText(QRect(0, static_cast<int>(i) * line_height_, image_.width(), line_height_),
                     Qt::AlignLeft | Qt::AlignTop, FromUtf8(lines[i]));
}

void MapPicture::Save(const std::filesystem::path& path, const std::filesystem::path& rom) const {
  std::string ext = path.extension().string();
  // Lower-cased so that ".PNG" selects PNG too.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const char* format = ext == ".png" ? "PNG" : "BMP";
  // Encoding into memory first means a failed encoding throws before the output file is touched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The bitmap keeps 24 bits a pixel; every colour of the map survives.
  const QImage out = image_.convertToFormat(QImage::Format_RGB888);
  if (!out.save(&buffer, format)) throw IoError(path, "The picture cannot be encoded");
  AtomicFile file(path, std::span<const std::filesystem::path>(&rom, 1));
  file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  file.Commit();
}

MapPicture DrawRomMap(const std::filesystem::path& rom) {
  NES_class header;
  ReadNesHeader(rom, header);
  const BankMapPlan plan = PlanBankMap(header);
  MapPicture picture(plan.pages());
  const BankMapTotals totals =
      ReadBankMap(rom, plan, [&](const BankPage& page, std::span<const std::uint8_t> data) {
        picture.AddPage(page.slot, FromUtf8(page.Caption()), page.kind,
                        PaintBankPicture(page, data));
      });
  picture.SetBanner(MapBannerLines(rom, FileSize(rom), plan.CountsText() + TotalsText(totals)));
  return picture;
}

}  // namespace kestrel
