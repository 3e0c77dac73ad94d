#include "tools/multirom/multi_panel.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "core/chips.h"
#include "shell/panel_controls.h"
#include "shell/widgets.h"

namespace kestrel {

MultiRomPanel::MultiRomPanel(PanelHost& host)
    : Panel(host, {"MultiBox", QStringLiteral("Make MultiROM"), QColor(255, 255, 0), {385, 275}}),
      MultiBox(box()),
      MultiBoxCloseButton(close_button()) {
  QWidget* c = content();
  ComboBox2 = new QComboBox(c);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  for (std::string_view chip : kPrgChipNames) ComboBox2->addItem(Q(chip));
  ComboBox2->hide();
  ComboBox3 = new QComboBox(c);
  ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
  for (std::string_view chip : kChrChipNames) ComboBox3->addItem(Q(chip));
  ComboBox3->hide();
  MultiImage = new QLabel(c);
  MultiImage->setObjectName(QStringLiteral("MultiImage"));
  MultiImage->setToolTip(QStringLiteral("Random Generator"));
  MultiImage->resize(layout::kMultiImageWidth, layout::kMultiImageHeight);
  MultiImage->hide();
  ComboBox2->setCurrentIndex(0);
  ComboBox3->setCurrentIndex(0);
  host.OnCommand(WindowCommand::MultiRom, [this] { MultiButtonClick(); });
}

void MultiRomPanel::MultiButtonClick() { Open(); }

void MultiRomPanel::TimerTick() {
  if (!MultiBox->isVisible()) return;
  QImage dots(layout::kMultiImageWidth, layout::kMultiImageHeight, QImage::Format_RGB32);
  dots.fill(QColor(30, 30, 30));
  std::mt19937& random = host().Random();
  const auto uniform = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (const layout::Dot& dot : layout::MultiDots(uniform))
    dots.setPixel(dot.at.x, dot.at.y, 0xFF000000u | dot.rgb);
  MultiImage->setPixmap(QPixmap::fromImage(dots));
}

}  // namespace kestrel
