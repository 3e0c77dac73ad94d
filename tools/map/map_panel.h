#pragma once
// "ROM Binary Map": one page per bank of the selected ROM, each with its picture, free
// count and export / import buttons; the whole map saved as a picture.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "shell/panel.h"
#include "shell/widgets.h"
#include "tools/map/bank_map.h"
#include "tools/map/map_layout.h"

namespace kestrel {

namespace Ui {
class BankMapPanel;
}

// A page box: frame and caption painted by the map's drawing code. Plain, so the
// hundreds of pages of a large ROM are cheap; a left press on it starts a drag.
class BankPageBox : public DragArea<QWidget> {
  Q_OBJECT
  Q_PROPERTY(QString caption READ caption WRITE set_caption)
  Q_PROPERTY(QColor captionColour READ caption_colour WRITE set_caption_colour)

 public:
  explicit BankPageBox(QWidget* parent);
  QString caption() const { return caption_; }
  void set_caption(const QString& caption);
  QColor caption_colour() const { return caption_colour_; }
  void set_caption_colour(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  QColor caption_colour_;
};

// A page's picture, drawn from its bank for every page (so not a copied setting).
class BankPagePicture : public QWidget {
  Q_OBJECT

 public:
  explicit BankPagePicture(QWidget* parent);
  const QImage& picture() const { return picture_; }
  void set_picture(QImage picture);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press on the picture is the picture's, not a drag of its page.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};

// The page tables.
struct map_obj {
  std::vector<BankPageBox*> boxes;
  std::vector<std::int32_t> home_tops;
  std::vector<BankPagePicture*> images;
  std::vector<FlatButton*> export_buttons;
  std::vector<FlatButton*> import_buttons;
  std::int32_t last = -1;
};

// Its controls are the form map_panel.ui: MapBoxInfoLabel, MapBoxSaveButton, MapPanel (the
// page area) with the template page GroupBox0001 (Image0001, SaveButton0001,
// OpenButton0001), MapScrollBar.
class BankMapPanel : public Panel {
 public:
  explicit BankMapPanel(PanelHost& host);
  ~BankMapPanel() override;

  PanelBox* const MapBox;
  FlatButton* const MapBoxCloseButton;

  // Slot 0 is the form's template page.
  map_obj map_pages;
  // Kind, bank and offsets of each slot's page.
  const std::vector<BankPage>& pages() const { return pages_; }

  // The opener (MapButton, "Binary map"): opens the panel and builds the map.
  void MapButtonClick();
  void DrawBankPage(int slot, BankKind kind, int bank, std::span<const std::uint8_t> data);
  void MapScrollBarScroll(int scroll_pos);
  void FormMouseWheelUp();
  void FormMouseWheelDown();
  void GroupBox0001MouseDown(QPoint pos);
  void GroupBox0001MouseMove(QPoint pos);
  void GroupBox0001MouseUp();
  void SaveButton0001Click(QObject* sender);
  void OpenButton0001Click(QObject* sender);
  void MapBoxSaveButtonClick();
  // What closing by the panel's own button removes before the listing runs.
  void ClearMapPages();

  void MainControlsDisabled() override;
  // The box, the page area and the scroll bar follow the list's height, the scroll
  // range the pages shown (closed, the selected ROM's); then the panel is centred.
  void WindowResized(const layout::ListArea& list) override;
  bool MouseWheel(QWheelEvent& event) override;
  void InfoFontLoaded(const QFont& font) override;
  // Esc closes the map as its own button does.
  bool EscapePressed() override;
  void Closing(QObject* sender) override;

 private:
  void SetInfoText(const QString& text);
  void SetScrollRange(const layout::ScrollRange& scroll);
  void PrepareCopies();
  void AddPage(int slot);
  int SlotOf(QObject* sender, const std::vector<FlatButton*>& buttons) const;

  std::unique_ptr<Ui::BankMapPanel> ui_;

  std::vector<BankPage> pages_;
  std::filesystem::path rom_;
  NES_class header_;  // rom_'s, as read when the map was made
  std::uint64_t rom_size_ = 0;
  QString box_text_, image_text_, export_text_, import_text_;
  bool dragging_ = false;
  int press_y_ = 0;  // in MapPanel's coordinates
  int press_scroll_ = 0;
};

}  // namespace kestrel
