#pragma once
// The bank map drawn with Qt Gui alone: the page pictures and page boxes the map panel
// shows, and the saved map picture. kestrel-cli draws the same pictures offscreen.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/map/bank_map.h"

class QPainter;

namespace kestrel {

inline const QColor kMapInfoGrey{160, 160, 160};

QFont MapTextFont();     // the page texts: "Small Fonts" (or its substitute), 9 pixels, bold
QFont MapCaptionFont();  // the page captions, bold like the panel captions
QFont MapInfoFont();     // MapBoxInfoLabel: bold "Small Fonts", 9 pixels
// The height of "A" in the information font: one banner line of the saved map.
int MapBannerLineHeight();

// The page picture of a bank, 266 x 73, texts included.
QImage PaintBankPicture(const BankPage& page, std::span<const std::uint8_t> data,
                        const QFont& font = MapTextFont());

QColor CaptionColour(BankKind kind);
// The export and import buttons' pictures.
QImage PageButtonPicture(bool import);

// A page box as it shows, its top-left corner at (x, y): background, frame, caption,
// picture and the faces of its two flat buttons.
void PaintPageBox(QPainter& painter, int x, int y, const QString& caption, BankKind kind,
                  const QImage& picture, const QFont& caption_font = MapCaptionFont());
// The frame and caption alone (the box's own part, under its child controls).
void PaintPageFrame(QPainter& painter, const QRect& box, const QString& caption,
                    const QColor& caption_colour, const QFont& caption_font);

// Save Map's picture: four banner lines, then MapPanel with every page at scroll
// position 0.
class MapPicture {
 public:
  MapPicture(int pages, int panel_width = kMapPanelWidth);
  void AddPage(int slot, const QString& caption, BankKind kind, const QImage& picture,
               const QFont& caption_font = MapCaptionFont());
  void SetBanner(const std::vector<std::string>& lines);
  const QImage& image() const { return image_; }
  // Written atomically: PNG for a .png name, otherwise BMP; throws IoError. `path`
  // naming `rom`, the ROM the map is of (also through a link), is refused.
  void Save(const std::filesystem::path& path, const std::filesystem::path& rom) const;

 private:
  int line_height_;
  QImage image_;
};

// The saved map of `rom` straight from the file, as the panel saves it. Throws IoError
// (a short file: "Read beyond end of file").
MapPicture DrawRomMap(const std::filesystem::path& rom);

}  // namespace kestrel
