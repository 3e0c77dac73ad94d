/*
 * Builds, styles and updates the controls that panels are made of. The Add functions create a Qt
 * child, so its parent deletes it, then place it and hand back a plain pointer for the caller to
 * wire up. The setters for fields, boxes and radios write with signals blocked, so showing a value
 * is not taken for the user's input. The two dialog functions set the modes first, then share
 * SetFilters.
 */
#include "shell/panel_controls.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "core/dialog_filter.h"
#include "shell/widgets.h"

namespace kestrel {

// Hover and checked can hold together; the later rule wins, so a checked box keeps its light
// border under the pointer.
const QString kCheckBoxStyle = QStringLiteral(
    "QCheckBox::indicator { width: 9px; height: 9px; border: 1px solid rgb(150,150,150); "
    "background: rgb(0,0,0); }"
    "QCheckBox::indicator:hover { border-color: rgb(85,170,255); }"
    "QCheckBox::indicator:checked { background: rgb(85,170,255); "
    "border-color: rgb(220,220,220); }");

const QString kRadioStyle = QStringLiteral(
    "QRadioButton::indicator { width: 9px; height: 9px; border: 1px solid rgb(150,150,150); "
    "border-radius: 5px; background: rgb(0,0,0); }"
    "QRadioButton::indicator:hover { border-color: rgb(85,170,255); }"
    "QRadioButton::indicator:checked { background: rgb(85,170,255); "
    "border-color: rgb(220,220,220); }");

// Hover changes just the background and focus just the border, so a button in both states shows
// both.
const QString kButtonStyle = QStringLiteral(
    "QPushButton { color: rgb(230,230,230); background: rgb(50,50,50); border: 1px solid "
    "rgb(120,120,120); font: bold 10px; }"
    "QPushButton:hover { background: rgb(75,75,75); }"
    "QPushButton:focus { border-color: rgb(85,170,255); }"
    "QPushButton:disabled { color: rgb(110,110,110); border-color: rgb(70,70,70); }");

const QString kSortButtonStyle = QStringLiteral(
    "QPushButton { color: rgb(200,200,200); background: rgb(30,30,30); border: none;"
    " font: bold 9px; text-align: left; padding-left: 4px; }"
    "QPushButton:hover { background: rgb(55,55,55); }"
    "QPushButton:disabled { color: rgb(100,100,100); }");

const QString kInfoButtonStyle = QStringLiteral(
    "QPushButton { color: rgb(230,230,230); background: rgb(45,45,45); border: 1px solid "
    "rgb(120,120,120); font: bold 11px; }"
    "QPushButton:hover { background: rgb(65,65,65); }"
    "QPushButton:disabled { color: rgb(120,120,120); border-color: rgb(70,70,70); }");

QFont PanelFont() {
  QFont font = QApplication::font();
  font.setPixelSize(11);
  font.setBold(false);
  return font;
}

QFont FontToFit(const QFont& font, const QString& text, int width, int min_pixels) {
  if (QFontMetrics(font).horizontalAdvance(text) <= width) return font;
  // pixelSize() is -1 for a font set in points; QFontInfo then gives the size really used.
  const int start = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  QFont fitted = font;
  // Size is the outer loop, so from 11 pixels it tries stretch 100, 87 and 75 before going to 10.
  // The std::min gives a font that starts below min_pixels, say 6 against 7, its one round of
  // narrowing.
  for (int pixels = start; pixels >= std::min(start, min_pixels); --pixels) {
    for (const int stretch :
         {int{QFont::Unstretched}, int{QFont::SemiCondensed}, int{QFont::Condensed}}) {
      fitted = font;
      fitted.setPixelSize(pixels);
      fitted.setStretch(stretch);
      if (QFontMetrics(fitted).horizontalAdvance(text) <= width) return fitted;
    }
  }
  return fitted;
}

void FillBackground(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  // A child widget does not paint its Window colour unless this is on.
  widget->setAutoFillBackground(true);
}

QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  SetTextColour(label, kLabelText);
  return label;
}

ClickLabel* AddClickLabel(QWidget* parent, const char* name, const QString& text,
                          const QRect& geometry) {
  auto* label = new ClickLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  label->setCursor(Qt::PointingHandCursor);
  SetTextColour(label, kLabelText);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QRect& geometry, int max_length) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setGeometry(geometry);
  if (max_length > 0) edit->setMaxLength(max_length);
  edit->setTextMargins(1, 0, 1, 0);
  return edit;
}

QCheckBox* AddCheckBox(QWidget* parent, QCheckBox* existing, const char* name,
                       const QRect& geometry) {
  // A box passed in keeps its parent, check state and connections; `parent` serves a new one only.
  QCheckBox* box = existing ? existing : new QCheckBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setGeometry(geometry);
  box->setStyleSheet(kCheckBoxStyle);
  // A child added to a parent already on screen stays hidden until it is shown.
  box->show();
  return box;
}

QRadioButton* AddRadio(QGroupBox* group, const char* name, const QString& text, int top) {
  auto* radio = new QRadioButton(text, group);
  radio->setObjectName(QLatin1String(name));
  // The width is read once, so the group needs its size before its radios are added: a group 100
  // wide gives a radio from 6 to 96.
  radio->setGeometry(6, top, group->width() - 10, 16);
  radio->setStyleSheet(kRadioStyle);
  SetTextColour(radio, kLabelText);
  return radio;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& text,
                       const QString& hint, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  button->setGeometry(geometry);
  button->setStyleSheet(kButtonStyle);
  return button;
}

void FitPopupToItems(QComboBox* combo) {
  QAbstractItemView* view = combo->view();
  const int scroll_bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  // Measured from the items present now, so call this after filling the combo. Rows 120 wide, a
  // scroll bar of 14 and a frame of 1 give 120 + 14 + 2 = 136.
  view->setMinimumWidth(view->sizeHintForColumn(0) + scroll_bar + 2 * view->frameWidth());
}

void SetEditText(QLineEdit* edit, const QString& text) {
  // setText moves the cursor to the end and drops the selection and undo history, so an equal text
  // must not reach it.
  if (edit->text() == text) return;
  const QSignalBlocker blocker(edit);
  edit->setText(text);
}

void SetChecked(QCheckBox* box, bool checked) {
  const QSignalBlocker blocker(box);
  box->setChecked(checked);
}

void SetRadioPair(QRadioButton* first, QRadioButton* second, int which) {
  const QSignalBlocker b1(first), b2(second);
  // Qt refuses to uncheck the checked button of an auto-exclusive group, so `which` 0 could not
  // clear the pair with this on. It goes back on below, so that the user's clicks exclude each
  // other again.
  for (QRadioButton* r : {first, second}) r->setAutoExclusive(false);
  first->setChecked(which == 1);
  second->setChecked(which == 2);
  for (QRadioButton* r : {first, second}) r->setAutoExclusive(true);
}

namespace {

void SetFilters(QFileDialog& dialog, std::string_view filter, int chosen) {
  QStringList filters;
  for (const std::string& item : DialogNameFilters(filter)) filters << Q(item);
  dialog.setNameFilters(filters);
  // `chosen` counts from 0. value() returns an empty string for an index out of range, where
  // operator[] would assert. The list must be set first, as the selection is made from it.
  dialog.selectNameFilter(filters.value(chosen));
}

}  // namespace

void SetUpSaveDialog(QFileDialog& dialog, std::string_view filter, const QString& suffix,
                     const QString& proposed) {
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  SetFilters(dialog, filter, 0);
  dialog.setDefaultSuffix(suffix);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
}

void SetUpOpenDialog(QFileDialog& dialog, std::string_view filter, int chosen, bool several) {
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  SetFilters(dialog, filter, chosen);
}

}  // namespace kestrel
