#pragma once
// The dump's health beside the analyser's rows, in a label that scrolls when its lines
// are many.

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace kestrel {

// The label (objectName HealthLabel) inside a frameless area at `geometry` that
// scrolls it when its lines do not fit.
QLabel* MakeHealthLabel(QWidget* parent, const QRect& geometry);
// Shows `text` (lines joined by line feeds) in the label one line a row: in a narrower
// face where a line is wider than the area, cut with "…" only where even that face is
// too wide. The hint holds the whole text.
void ShowHealth(QLabel& label, const QString& text);

}  // namespace kestrel
