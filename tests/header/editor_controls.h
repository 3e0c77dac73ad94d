/*
 * Resolves the widgets once, while the struct is being built, and keeps them as typed pointers for
 * tests to read and drive. Construction takes the panel's box first, then runs the lookups against
 * it. The struct owns nothing, so a fresh one per expression is fine, but the widgets must outlive
 * any pointer taken from it.
 */
#pragma once
// The header editor's controls, found by their layout names in its box, the way its
// tests reach them: EditorControls(editor).hdr_box.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "shell/widgets.h"
#include "tests/support/qt_support.h"
#include "tools/header/header_editor_panel.h"

namespace kestrel::test {

struct EditorControls {
  explicit EditorControls(const HeaderEditorPanel& editor) : box(editor.box()) {}

  // Must stay the first member: initialisers run in declaration order, and each lookup below reads
  // it.
  const QObject* box;
  WideListComboBox* ComboBox1 = Child<WideListComboBox>(box, "ComboBox1");  // the mappers
  QLineEdit* hdr_box = Child<QLineEdit>(box, "hdr_box");
  QLineEdit* prg_box = Child<QLineEdit>(box, "prg_box");
  QLineEdit* chr_box = Child<QLineEdit>(box, "chr_box");
  QLineEdit* ram_box = Child<QLineEdit>(box, "ram_box");
  QLineEdit* mapp_box = Child<QLineEdit>(box, "mapp_box");
  QGroupBox* MirroringGroup = Child<QGroupBox>(box, "MirroringGroup");
  QRadioButton* MirroringVertical = Child<QRadioButton>(box, "MirroringVertical");
  QRadioButton* MirroringHorizontal = Child<QRadioButton>(box, "MirroringHorizontal");
  QGroupBox* RegionGroup = Child<QGroupBox>(box, "RegionGroup");
  QRadioButton* RegionNtsc = Child<QRadioButton>(box, "RegionNtsc");
  QRadioButton* RegionPal = Child<QRadioButton>(box, "RegionPal");
  QCheckBox* CheckBox2 = Child<QCheckBox>(box, "CheckBox2");  // battery-backed RAM
  QCheckBox* CheckBox3 = Child<QCheckBox>(box, "CheckBox3");  // four-screen VRAM
  QCheckBox* CheckBox4 = Child<QCheckBox>(box, "CheckBox4");  // trainer
  QCheckBox* CheckBox5 = Child<QCheckBox>(box, "CheckBox5");  // VS-System
  ClickLabel* BBRamLabel = Child<ClickLabel>(box, "BBRamLabel");
  ClickLabel* ATrainerLabel = Child<ClickLabel>(box, "ATrainerLabel");
  ClickLabel* VRAMLabel = Child<ClickLabel>(box, "VRAMLabel");
  ClickLabel* VSCartridgeLabel = Child<ClickLabel>(box, "VSCartridgeLabel");
  // Tests expect sixteen upper-case hex pairs, each followed by a space, the last one too: 48
  // characters, starting "4E 45 53 1A ".
  QLineEdit* hex_box = Child<QLineEdit>(box, "hex_box");
  QLineEdit* full_box = Child<QLineEdit>(box, "full_box");
  QLabel* ModifiedLabel = Child<QLabel>(box, "ModifiedLabel");
  // Text here hides DbLabel, which shares its place: an "a" typed in chr_box does it, and
  // Backspace brings the line back.
  QLabel* HeaderErrorLabel = Child<QLabel>(box, "HeaderErrorLabel");
  QPushButton* GenerateHeaderButton = Child<QPushButton>(box, "GenerateHeaderButton");
  QPushButton* ReloadHeaderButton = Child<QPushButton>(box, "ReloadHeaderButton");
  QPushButton* SaveHeaderButton = Child<QPushButton>(box, "SaveHeaderButton");
  QPushButton* ClearHeaderButton = Child<QPushButton>(box, "ClearHeaderButton");
  QLabel* Nes2Label = Child<QLabel>(box, "Nes2Label");
  QLabel* CrcLabel = Child<QLabel>(box, "CrcLabel");
  // A line too wide for the label is cut with an ellipsis and kept whole in the tooltip, so
  // compare the tooltip when it is set.
  QLabel* DbLabel = Child<QLabel>(box, "DbLabel");
  // Disabled until the lookup ends, and again whenever the fields already match the entry.
  QPushButton* DbButton = Child<QPushButton>(box, "DbButton");
};

}  // namespace kestrel::test
