#pragma once
// The controls every panel is made of, in the program's black look, and their style
// sheets: one set for the tool panels and the window.

#include <QColor>
#include <QRect>
#include <QString>
#include <string_view>

#include "shell/look.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFont;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kestrel {

class ClickLabel;

inline const QColor kPanelBackground{30, 30, 30};  // inside every floating panel
inline const QColor kLabelText{200, 200, 200};
inline const QColor kErrorText{255, 110, 90};

// Fusion draws check boxes black on the panel's near-black; these stand out.
extern const QString kCheckBoxStyle;
// Radio buttons the same way: the chosen one is filled.
extern const QString kRadioStyle;
// The panels' push buttons.
extern const QString kButtonStyle;
// The two sort captions over the list.
extern const QString kSortButtonStyle;
// The information panel's "Advanced" button.
extern const QString kInfoButtonStyle;

// The controls' own font: plain, not the caption's bold.
QFont PanelFont();

// `font`, or where `text` is wider than `width` pixels, the same face narrowed (semi-
// condensed, then condensed) and then a pixel smaller at a time, down to `min_pixels`:
// the first in which the whole text fits, else the smallest tried.
QFont FontToFit(const QFont& font, const QString& text, int width, int min_pixels = 7);

// Fills `widget`'s background with `colour`.
void FillBackground(QWidget* widget, const QColor& colour);

QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry);
ClickLabel* AddClickLabel(QWidget* parent, const char* name, const QString& text,
                          const QRect& geometry);
// `max_length` 0 for no limit.
QLineEdit* AddEdit(QWidget* parent, const char* name, const QRect& geometry, int max_length);
// Places and styles `existing`, or a new box when it is nullptr, and shows it.
QCheckBox* AddCheckBox(QWidget* parent, QCheckBox* existing, const char* name,
                       const QRect& geometry);
QRadioButton* AddRadio(QGroupBox* group, const char* name, const QString& text, int top);
QPushButton* AddButton(QWidget* parent, const char* name, const QString& text,
                       const QString& hint, const QRect& geometry);

// The open list of `combo` as wide as its widest row, so no name is cut.
void FitPopupToItems(QComboBox* combo);

// File dialogs. `filter` is in the form "Binary files|*.bin|All files|*.*".
// A save dialog: the first filter chosen, `suffix` added to a bare name, `proposed`
// filled in unless it is empty.
void SetUpSaveDialog(QFileDialog& dialog, std::string_view filter, const QString& suffix,
                     const QString& proposed = {});
// An open dialog for one existing file (or `several`), with filter item `chosen`.
void SetUpOpenDialog(QFileDialog& dialog, std::string_view filter, int chosen,
                     bool several = false);

// Changes a field's text only when it differs, so typing keeps its cursor; no signal.
void SetEditText(QLineEdit* edit, const QString& text);
// Checks a box without its signal.
void SetChecked(QCheckBox* box, bool checked);
// Selects `which` of a pair of radio buttons (0 none, 1 the first, 2 the second).
void SetRadioPair(QRadioButton* first, QRadioButton* second, int which);

}  // namespace kestrel
