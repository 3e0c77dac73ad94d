/*
 * Builds the small-type label that shows the dump's health and fits a text into it.
 * MakeHealthLabel nests the label in a scroll area, and ShowHealth relies on that nesting to find
 * the area and measure the room a line has.
 */
#include "tools/multirom/banks_grid_panel.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>

#include "shell/panel_controls.h"
#include "shell/widgets.h"

namespace kestrel {
namespace {

QFont SmallFont() {
  QFont font = PanelFont();
  font.setPixelSize(10);
  return font;
}

}  // namespace

QLabel* MakeHealthLabel(QWidget* parent, const QRect& geometry) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QStringLiteral("HealthArea"));
  area->setGeometry(geometry);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  QLabel* label = AddLabel(area, QString(), geometry);
  label->setObjectName(QStringLiteral("HealthLabel"));
  label->setFont(SmallFont());
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text, so that a "<" or "&" in a line shows as typed and is not read as markup.
  label->setTextFormat(Qt::PlainText);
  area->setWidget(label);
  return label;
}

void ShowHealth(QLabel& label, const QString& text) {
  // setWidget put the label inside the area's viewport, so the area is two parents up. A label
  // that does not come from MakeHealthLabel would give null here.
  auto* area = qobject_cast<QScrollArea*>(label.parentWidget()->parentWidget());
  const QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  QFont font = SmallFont();
  // The room a line has: less the scroll bar when the lines are more than the area shows.
  int room = area->width();
  if (lines.size() * QFontMetrics(font).lineSpacing() > area->height())
    room -= area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  room -= 2 * label.margin() + label.contentsMargins().left() + label.contentsMargins().right();
  QString widest;
  for (const QString& line : lines)
    if (QFontMetrics(font).horizontalAdvance(line) > QFontMetrics(font).horizontalAdvance(widest))
      widest = line;
  // The face is chosen for the widest line, so that one font serves all the lines.
  font = FontToFit(font, widest, room, 9);
  label.setFont(font);
  const QFontMetrics metrics(font);
  QStringList shown;
  for (const QString& line : lines) shown << metrics.elidedText(line, Qt::ElideRight, room);
  label.setText(shown.join(QLatin1Char('\n')));
  label.setToolTip(text);
}

}  // namespace kestrel
