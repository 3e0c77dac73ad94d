#pragma once
// What the analyser's panel shows beside its rows: the games found bank by bank in a
// second grid, and the dump's health in a label that scrolls when its lines are many.

#include <QRect>
#include <QString>
#include <vector>

#include "tools/multirom/analyser.h"
#include "tools/multirom/bank_search.h"

class QLabel;
class QTableWidget;
class QWidget;

namespace kestrel {

// The grid (objectName BanksGrid): NAME, FOUND/TOTAL and OFFSETS of each game, in the
// look of the found-games grid; the offsets scroll sideways.
QTableWidget* MakeBanksGrid(QWidget* parent, const QRect& geometry);
// The height that shows the grid's header and three games without scrolling.
inline constexpr int kBanksGridHeight = 48;
// One row a game; an empty row when there are none.
void ShowBanks(QTableWidget& grid, const std::vector<BankResult>& banks);

// The label (objectName HealthLabel) inside a frameless area at `geometry` that
// scrolls it when its lines do not fit.
QLabel* MakeHealthLabel(QWidget* parent, const QRect& geometry);
// Shows `text` (lines joined by line feeds) in the label one line a row: in a narrower
// face where a line is wider than the area, cut with "…" only where even that face is
// too wide. The hint holds the whole text.
void ShowHealth(QLabel& label, const QString& text);

}  // namespace kestrel
