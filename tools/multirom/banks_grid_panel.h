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
// One row a game; an empty row when there are none.
void ShowBanks(QTableWidget& grid, const std::vector<BankResult>& banks);

// The label (objectName HealthLabel) inside a frameless area at `geometry` that
// scrolls it when its lines do not fit.
QLabel* MakeHealthLabel(QWidget* parent, const QRect& geometry);

}  // namespace kestrel
