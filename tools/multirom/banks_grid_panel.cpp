#include "tools/multirom/banks_grid_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>

#include "shell/panel_controls.h"
#include "shell/widgets.h"

namespace kestrel {
namespace {

constexpr std::array<int, 2> kBanksWidths = {140, 40};  // the offsets take the rest
constexpr int kBanksRowHeight = 12;
static_assert(kBanksGridHeight >= 4 * kBanksRowHeight, "the header and three rows");

QFont SmallFont() {
  QFont font = PanelFont();
  font.setPixelSize(10);
  return font;
}

}  // namespace

QTableWidget* MakeBanksGrid(QWidget* parent, const QRect& geometry) {
  auto* grid = new QTableWidget(1, 3, parent);
  grid->setObjectName(QStringLiteral("BanksGrid"));
  grid->setGeometry(geometry);
  // No frame: its two lines are what a third row needs at the smallest window.
  grid->setFrameShape(QFrame::NoFrame);
  QStringList titles;
  for (const char* title : kBanksTitles) titles << QLatin1String(title);
  grid->setHorizontalHeaderLabels(titles);
  grid->horizontalHeader()->setMinimumSectionSize(10);
  grid->horizontalHeader()->setHighlightSections(false);
  for (int i = 0; i < 2; ++i) grid->setColumnWidth(i, kBanksWidths[static_cast<std::size_t>(i)]);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->verticalHeader()->hide();
  // Rows a little lower than the found grid's, so three fit the band the panel has.
  grid->verticalHeader()->setMinimumSectionSize(kBanksRowHeight);
  grid->verticalHeader()->setDefaultSectionSize(kBanksRowHeight);
  grid->horizontalHeader()->setFixedHeight(kBanksRowHeight);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  grid->setFont(SmallFont());
  grid->horizontalHeader()->setFont(SmallFont());
  // The offsets of a game of many banks run long: cut at the right, whole in the hint.
  grid->setTextElideMode(Qt::ElideRight);
  grid->setStyleSheet(
      QStringLiteral("QTableView::item { padding: 0px 1px; }"
                     "QHeaderView::section { padding: 0px 1px; }"));
  ShowBanks(*grid, {});
  return grid;
}

void ShowBanks(QTableWidget& grid, const std::vector<BankResult>& banks) {
  grid.clearContents();
  grid.setRowCount(std::max<int>(1, static_cast<int>(banks.size())));
  for (int row = 0; row < grid.rowCount(); ++row) {
    const std::array<std::string, 3> texts = banks.empty()
                                                 ? std::array<std::string, 3>{}
                                                 : BanksTexts(banks[static_cast<std::size_t>(row)]);
    for (int column = 0; column < 3; ++column) {
      auto* item = new QTableWidgetItem(Q(texts[static_cast<std::size_t>(column)]));
      item->setToolTip(item->text());
      grid.setItem(row, column, item);
    }
  }
}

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
  label->setTextFormat(Qt::PlainText);
  area->setWidget(label);
  return label;
}

void ShowHealth(QLabel& label, const QString& text) {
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
  font = FontToFit(font, widest, room, 9);
  label.setFont(font);
  const QFontMetrics metrics(font);
  QStringList shown;
  for (const QString& line : lines) shown << metrics.elidedText(line, Qt::ElideRight, room);
  label.setText(shown.join(QLatin1Char('\n')));
  label.setToolTip(text);
}

}  // namespace kestrel
