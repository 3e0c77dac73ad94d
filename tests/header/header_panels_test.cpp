// The header editor's panel and the repair button of the information panel, driven in
// the main window offscreen.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "browser/list_view_widgets.h"
#include "core/rom_hash.h"
#include "shell/widgets.h"
#include "tests/header/editor_controls.h"
#include "tests/support/gui_test_support.h"

namespace kestrel::test {
namespace {
namespace fs = std::filesystem;

using ByteList = std::vector<std::uint8_t>;

// At most 16 bytes; the limit keeps the end iterator within a file that is shorter.
ByteList Head(const fs::path& path) {
  const ByteList bytes = ReadBytes(path);
  return ByteList(bytes.begin(), bytes.begin() + std::min<std::size_t>(16, bytes.size()));
}

// Makes a vector of the header so that it compares directly with what ReadBytes returns.
ByteList Bytes(const Header& h) { return ByteList(h.begin(), h.end()); }

// dir: Dirty.nes, Game.nes, Game.hdr.bin, Other.bin
class EditorTest : public FormTest {
 protected:
  void SetUp() override {
    // The base part runs first, as the lines below use the fixture's folder and window. The files
    // are written before Open so that the listing contains them.
    FormTest::SetUp();
    WriteRom(dir / "Game.nes", MakeHeader(8, 16, 0x40));  // 128 KB + 128 KB, mapper 4
    dirty = MakeHeader(1, 1, 0x21, 0xD7);  // byte 7 high nibble D, VS bit, junk bits 1-3
    for (int k = 8; k < 16; ++k) dirty[static_cast<std::size_t>(k)] = 'X';
    WriteRom(dir / "Dirty.nes", dirty);
    // Just the 16 header bytes, with no ROM data behind them.
    WriteBytes(dir / "Game.hdr.bin", Bytes(MakeHeader(2, 1, 0x01)));
    // A .bin that is not a header image, on which the editor opens empty.
    WriteBytes(dir / "Other.bin", ByteList(300, 1));
    Open(dir.path());
  }

  // Collected anew at each call from the window's current editor, so nothing is stored in the
  // fixture.
  EditorControls ui() const { return EditorControls(editor()); }

  void OpenEditorOn(const QString& row) {
    Select(row);
    QTest::mouseClick(win().AdvancedButton, Qt::LeftButton);
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_TRUE(editor().AdvancedBox->isVisible());
  }

  // Types `text` over the whole field, as the user does.
  static void Type(QLineEdit* edit, const QString& text) {
    // Focus comes first, because for the mapper it decides whether the number or the list row
    // counts.
    edit->setFocus();
    edit->selectAll();
    // With text, the first key replaces the selection; with none, Delete has to empty the field.
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    // Keys arrive one by one and the editor updates on each, so "300" passes through 3 and 30
    // first. A lone "-" on the way to "-8" is briefly no number.
    QTest::keyClicks(edit, text);
  }

  // Byte k of the hex record.
  int RecordByte(int k) const {
    // Byte k starts at character 3 * k. An empty record reads as 0, which toInt returns when it
    // fails.
    return ui().hex_box->text().mid(3 * k, 2).toInt(nullptr, 16);
  }

  // The label's text is there even when nothing has changed, so the state has to be read from its
  // colour.
  QColor ModifiedColour() const {
    return ui().ModifiedLabel->palette().color(QPalette::WindowText);
  }
  // Besides telling the state, checks that the colour is one of the two known ones and that Save
  // is enabled exactly when it shows a change. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  bool Modified() const {
    const QColor on(200, 55, 55), off(45, 45, 45);
    const QColor c = ModifiedColour();
    EXPECT_TRUE(c == on || c == off);
    EXPECT_EQ(ui().SaveHeaderButton->isEnabled(), c == on);
    return c == on;
  }

  // Kept so that a test can build the repaired header it expects from the original bytes.
  Header dirty{};
};

TEST_F(EditorTest, OpensOnARomWithItsRecordAndFields) {
  OpenEditorOn(QStringLiteral("Game"));
  EXPECT_EQ(ui().hex_box->text(), QStringLiteral("4E 45 53 1A 08 10 40 00 00 00 00 00 00 00 00 00 "));
  EXPECT_TRUE(ui().hex_box->isReadOnly());
  // The bytes as CP437 glyphs, zeros as dots.
  EXPECT_EQ(ui().full_box->text(), QStringLiteral("NES\u2192\u25D8\u25BA@........."));
  // The fourth signature byte, 0x1A, appears as a visible arrow, so the field holds four
  // characters.
  EXPECT_EQ(ui().hdr_box->text(), QStringLiteral("NES\u2192"));
  EXPECT_EQ(ui().prg_box->text(), QStringLiteral("128"));
  EXPECT_EQ(ui().chr_box->text(), QStringLiteral("128"));
  EXPECT_EQ(ui().ram_box->text(), QStringLiteral("0"));
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("4"));
  EXPECT_EQ(ui().ComboBox1->currentIndex(), 4);
  EXPECT_TRUE(ui().MirroringHorizontal->isChecked());
  EXPECT_FALSE(ui().MirroringVertical->isChecked());
  EXPECT_TRUE(ui().RegionNtsc->isChecked());
  for (QCheckBox* box : {ui().CheckBox2, ui().CheckBox3, ui().CheckBox4, ui().CheckBox5})
    EXPECT_FALSE(box->isChecked());
  // The text is set even on an unmodified header; the next line checks that its colour is the
  // quiet one.
  EXPECT_EQ(ui().ModifiedLabel->text(), QStringLiteral("**Modified**"));
  EXPECT_FALSE(Modified());
  EXPECT_TRUE(ui().ReloadHeaderButton->isEnabled());
  EXPECT_FALSE(ui().ClearHeaderButton->isEnabled());
  EXPECT_TRUE(ui().GenerateHeaderButton->isEnabled());
  // The panel protocol, and the buttons Open takes away besides.
  for (QWidget* w : {static_cast<QWidget*>(win().ListPanel), static_cast<QWidget*>(win().MapButton),
                     static_cast<QWidget*>(win().AnalizeButton),
                     static_cast<QWidget*>(win().AdvancedButton)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  const layout::ListArea list = form->ListArea();
  // Centred over the list area: half of the width left beside 361 and half of the height left
  // beside 193, the latter counted from the list's top.
  EXPECT_EQ(editor().AdvancedBox->pos(), QPoint((list.width - 361) / 2, list.top + (list.height - 193) / 2));
  // Hints of the buttons.
  EXPECT_EQ(ui().GenerateHeaderButton->toolTip(), QStringLiteral("Generate new clear iNes header"));
  EXPECT_EQ(ui().ReloadHeaderButton->toolTip(), QStringLiteral("Reload iNes header from file"));
  EXPECT_EQ(ui().SaveHeaderButton->toolTip(), QStringLiteral("Save iNes header"));
  EXPECT_EQ(ui().ClearHeaderButton->toolTip(), QStringLiteral("Clear iNes header"));
}

TEST_F(EditorTest, FieldsRebuildTheRecordAndTheIndicatorFollows) {
  OpenEditorOn(QStringLiteral("Game"));
  Type(ui().prg_box, QStringLiteral("4096"));
  EXPECT_EQ(ui().prg_box->text(), QStringLiteral("4095"));
  EXPECT_EQ(RecordByte(4), 0xFF);
  EXPECT_TRUE(Modified());
  Type(ui().prg_box, QStringLiteral("128"));
  // 128 / 16 is 8, the byte in the file, so the indicator goes off again without a save or reload.
  EXPECT_EQ(RecordByte(4), 0x08);
  EXPECT_FALSE(Modified());  // back to the file's bytes

  Type(ui().chr_box, QStringLiteral("12"));
  // 12 / 8 is 1; the remainder is dropped.
  EXPECT_EQ(RecordByte(5), 0x01);
  Type(ui().ram_box, QStringLiteral("-8"));  // negative numbers count as 0
  EXPECT_EQ(ui().ram_box->text(), QStringLiteral("0"));
  Type(ui().ram_box, QString());  // empty reads 0
  EXPECT_EQ(ui().ram_box->text(), QStringLiteral("0"));
  EXPECT_EQ(RecordByte(8), 0x00);

  // The typed mapper number moves the list, a row picked in the list moves the number.
  Type(ui().mapp_box, QStringLiteral("300"));
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("255"));
  EXPECT_EQ(ui().ComboBox1->currentIndex(), 255);
  EXPECT_EQ(RecordByte(6) >> 4, 0xF);
  EXPECT_EQ(RecordByte(7), 0xF0);
  // Without this the focus would still be in the number box and its 255 would count, pulling the
  // list back.
  ui().ComboBox1->setFocus();
  ui().ComboBox1->setCurrentIndex(0xA5);
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("165"));
  // 165 is 0xA5: the 5 goes to the upper half of byte 6 and the A to the upper half of byte 7.
  EXPECT_EQ(RecordByte(6), 0x50);
  EXPECT_EQ(RecordByte(7), 0xA0);

  // Each label toggles the check box beside it; the radio groups set their bits.
  const struct {
    ClickLabel* label;
    QCheckBox* box;
    int byte, bit;
  } flags[] = {{ui().BBRamLabel, ui().CheckBox2, 6, 0x02},
               {ui().ATrainerLabel, ui().CheckBox4, 6, 0x04},
               {ui().VRAMLabel, ui().CheckBox3, 6, 0x08},
               {ui().VSCartridgeLabel, ui().CheckBox5, 7, 0x01}};
  // The flags add up over the loop: byte 6 goes from 0x50 to 0x5E. Vertical mirroring below then
  // sets bit 0, which makes 0x5F.
  for (const auto& flag : flags) {
    QTest::mouseClick(flag.label, Qt::LeftButton);
    EXPECT_TRUE(flag.box->isChecked()) << flag.label->objectName().toStdString();
    EXPECT_EQ(RecordByte(flag.byte) & flag.bit, flag.bit) << flag.label->objectName().toStdString();
  }
  // A second click takes the flag back, leaving only the mapper nibble in byte 7.
  QTest::mouseClick(ui().VSCartridgeLabel, Qt::LeftButton);
  EXPECT_FALSE(ui().CheckBox5->isChecked());
  EXPECT_EQ(RecordByte(7), 0xA0);
  ui().MirroringVertical->click();
  EXPECT_EQ(RecordByte(6), 0x5F);
  ui().RegionPal->click();
  EXPECT_EQ(RecordByte(9), 0x01);

  Type(ui().hdr_box, QStringLiteral("UNIF"));
  EXPECT_EQ(ui().hex_box->text().left(12), QStringLiteral("55 4E 49 46 "));
  EXPECT_EQ(ui().full_box->text().left(4), QStringLiteral("UNIF"));
  EXPECT_TRUE(Modified());
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(EditorTest, TextThatIsNoNumberIsNamedBesideTheRecordWithoutAMessageBox) {
  OpenEditorOn(QStringLiteral("Game"));
  Type(ui().chr_box, QStringLiteral("12a"));
  // The last key made the field invalid, so that update failed and the record is still the one
  // built when the field read "12".
  EXPECT_EQ(ui().HeaderErrorLabel->text(), QStringLiteral("'12a' is not a valid integer value"));
  EXPECT_EQ(RecordByte(5), 0x01);  // the record of "12" stays
  EXPECT_TRUE(errors.isEmpty());   // nothing at each key

  // Save writes nothing while a field holds no number, and says why once.
  ASSERT_TRUE(ui().SaveHeaderButton->isEnabled());
  const ByteList before = ReadBytes(dir / "Game.nes");
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors.front(), QStringLiteral("'12a' is not a valid integer value"));
  errors.clear();
  EXPECT_EQ(ReadBytes(dir / "Game.nes"), before);
  EXPECT_TRUE(editor().AdvancedBox->isVisible());

  // Leaves "12", a number again, so the message goes away by itself.
  QTest::keyClick(ui().chr_box, Qt::Key_Backspace);
  EXPECT_EQ(ui().HeaderErrorLabel->text(), QString());
  EXPECT_EQ(RecordByte(5), 0x01);
  Type(ui().chr_box, QStringLiteral("-"));
  EXPECT_FALSE(ui().HeaderErrorLabel->text().isEmpty());
  Type(ui().chr_box, QStringLiteral("128"));
  EXPECT_TRUE(ui().HeaderErrorLabel->text().isEmpty());
  // 128 / 8 is 16, the file's own byte 5, so the record matches the file again.
  EXPECT_FALSE(Modified());
}

TEST_F(EditorTest, SaveInPlaceRewritesTheFirst16BytesOfARomOrAHeaderImage) {
  const ByteList rom = ReadBytes(dir / "Game.nes");
  OpenEditorOn(QStringLiteral("Game"));
  Type(ui().prg_box, QStringLiteral("64"));
  QTest::mouseClick(ui().BBRamLabel, Qt::LeftButton);
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  const ByteList after = ReadBytes(dir / "Game.nes");
  // Stops here on a different size, as the comparison of the data below relies on both files being
  // equally long.
  ASSERT_EQ(after.size(), rom.size());
  // 64 / 16 gives 4 in byte 4, and the battery bit turns 0x40 into 0x42.
  EXPECT_EQ(Head(dir / "Game.nes"), Bytes(MakeHeader(4, 16, 0x42)));
  EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), rom.begin() + 16));
  // The listing ran on the same row: panel gone, the new header described.
  EXPECT_FALSE(editor().AdvancedBox->isVisible());
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Game"));
  EXPECT_EQ(form->listing.cur_nes.prg_kb, 64);
  EXPECT_TRUE(form->listing.cur_nes.battery);

  OpenEditorOn(QStringLiteral("Game.hdr"));
  EXPECT_FALSE(ui().ReloadHeaderButton->isEnabled());  // for .nes files only
  EXPECT_TRUE(ui().MirroringVertical->isChecked());
  ui().MirroringHorizontal->click();
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  // Compares the whole file, so it also shows that the image is still 16 bytes long. Going back to
  // horizontal clears bit 0 of byte 6.
  EXPECT_EQ(ReadBytes(dir / "Game.hdr.bin"), Bytes(MakeHeader(2, 1, 0x00)));
  EXPECT_FALSE(editor().AdvancedBox->isVisible());
}

TEST_F(EditorTest, ReloadReadsTheFileAgain) {
  OpenEditorOn(QStringLiteral("Game"));
  Type(ui().prg_box, QStringLiteral("16"));
  ASSERT_TRUE(Modified());
  // Differs both from the edit and from the header first opened, so the values below can only come
  // from a new read of the file.
  WriteRom(dir / "Game.nes", MakeHeader(2, 1, 0x11));  // changed meanwhile
  QTest::mouseClick(ui().ReloadHeaderButton, Qt::LeftButton);
  EXPECT_TRUE(editor().AdvancedBox->isVisible());
  EXPECT_EQ(ui().hex_box->text().left(24), QStringLiteral("4E 45 53 1A 02 01 11 00 "));
  EXPECT_EQ(ui().prg_box->text(), QStringLiteral("32"));
  EXPECT_TRUE(ui().MirroringVertical->isChecked());
  // Reload also moves the reference to the new bytes; against the header first opened, this record
  // would count as modified.
  EXPECT_FALSE(Modified());
}

TEST_F(EditorTest, GenerateThenSaveToANewHeaderImageThroughTheDialog) {
  OpenEditorOn(QStringLiteral("Other"));
  // Not a file with a header: the editor is empty, and changes do nothing.
  EXPECT_EQ(ui().hex_box->text(), QString());
  EXPECT_EQ(ui().prg_box->text(), QString());
  EXPECT_FALSE(Modified());
  EXPECT_FALSE(ui().ReloadHeaderButton->isEnabled());
  Type(ui().prg_box, QStringLiteral("99"));
  EXPECT_EQ(ui().hex_box->text(), QString());
  // The field keeps what was typed, since there is no record to rebuild from it.
  EXPECT_EQ(ui().prg_box->text(), QStringLiteral("99"));

  QTest::mouseClick(ui().GenerateHeaderButton, Qt::LeftButton);
  EXPECT_EQ(ui().hex_box->text(), QStringLiteral("4E 45 53 1A 00 00 00 00 00 00 00 00 00 00 00 00 "));
  EXPECT_EQ(ui().full_box->text(), QStringLiteral("NES\u2192............"));
  EXPECT_EQ(ui().prg_box->text(), QStringLiteral("0"));
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("0"));
  EXPECT_EQ(ui().ComboBox1->currentIndex(), 0);
  // With the focus on the number, the number decides the mapper at the next update and the list
  // follows.
  EXPECT_TRUE(ui().mapp_box->hasFocus());
  EXPECT_TRUE(ui().MirroringHorizontal->isChecked());
  EXPECT_TRUE(ui().RegionNtsc->isChecked());
  EXPECT_FALSE(ui().ReloadHeaderButton->isEnabled());
  EXPECT_TRUE(Modified());
  Type(ui().prg_box, QStringLiteral("32"));
  Type(ui().prg_box, QStringLiteral("0"));
  EXPECT_TRUE(Modified());  // a generated header stays modified
  // Two banks of 16 KB, which gives the 2 in byte 4 of the saved file below.
  Type(ui().prg_box, QStringLiteral("32"));

  // Cancelled: nothing happens.
  int runs = 0;
  // Stands in for showing the dialog. An empty name means that the user cancelled.
  form->dialogs.save_file = [&](QFileDialog&) {
    ++runs;
    return QString();
  };
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(editor().AdvancedBox->isVisible());

  // A file chosen in another folder: written, listed there and selected.
  fs::create_directory(dir / "Out");
  // Files that sort before and after the new one, so its selection cannot come from simply landing
  // on the first or last row.
  WriteRom(dir / "Out" / "A.nes", MakeHeader(1, 0));
  WriteRom(dir / "Out" / "Z.nes", MakeHeader(1, 0));
  const fs::path target = dir / "Out" / "New.hdr.bin";
  // The hook gets the dialog as the editor prepared it, so its title, filters, suffix, start
  // folder and proposed name can be checked before a name is returned.
  form->dialogs.save_file = [&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Binary Header"));
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("Binary files (*.bin)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Binary files (*.bin)"));
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("bin"));
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), dir.path());
    // The part after the last slash, as the dialog returns full paths.
    EXPECT_EQ(dialog.selectedFiles().value(0).section(QLatin1Char('/'), -1),
              QStringLiteral("noname.hdr.bin"));
    return QString::fromStdString(target.string());
  };
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  EXPECT_EQ(ReadBytes(target), Bytes(MakeHeader(2, 0)));
  // The browser follows the saved file into its folder, and the working directory moves with it.
  EXPECT_EQ(form->CurrentFolder(), dir / "Out");
  EXPECT_EQ(fs::current_path(), dir / "Out");
  EXPECT_TRUE(win().Label4->text().endsWith(QStringLiteral("/Out")));
  EXPECT_FALSE(editor().AdvancedBox->isVisible());
  EXPECT_EQ(SelectedRow(), QStringLiteral("New.hdr"));
  EXPECT_EQ(form->listing.cur_nes.prg_kb, 32);
}

TEST_F(EditorTest, ClearInesHeaderFromTheInformationPanel) {
  const ByteList rom = ReadBytes(dir / "Dirty.nes");
  Select(QStringLiteral("Dirty"));
  ASSERT_FALSE(win().ClearINESButton->isHidden());
  QTest::mouseClick(win().ClearINESButton, Qt::LeftButton);
  // The expected header starts from the dirty one, so bytes 0 to 6 must come through unchanged. In
  // byte 7, 0xD7 loses its junk bits 1 to 3.
  Header clean = dirty;
  clean[7] = 0xD1;  // the mapper's high nibble and the VS bit
  for (int k = 8; k < 16; ++k) clean[static_cast<std::size_t>(k)] = 0;
  const ByteList after = ReadBytes(dir / "Dirty.nes");
  ASSERT_EQ(after.size(), rom.size());
  EXPECT_EQ(Head(dir / "Dirty.nes"), Bytes(clean));
  EXPECT_TRUE(std::equal(after.begin() + 16, after.end(), rom.begin() + 16));
  // Refreshed as after a key: the button goes, the same row is described again.
  EXPECT_TRUE(win().ClearINESButton->isHidden());
  EXPECT_EQ(SelectedRow(), QStringLiteral("Dirty"));
  // The text from the header's tail is gone from the description, so the file was read again after
  // the repair.
  EXPECT_FALSE(win().iLabel->text().contains(QStringLiteral("XXXX")));
  EXPECT_TRUE(win().ListPanel->isEnabled());
  EXPECT_TRUE(win().ListBox1->hasFocus());
}

TEST_F(EditorTest, ClearHeaderButtonRepairsAndShowsTheCleanHeader) {
  OpenEditorOn(QStringLiteral("Dirty"));
  EXPECT_TRUE(ui().ClearHeaderButton->isEnabled());
  // Character 24 is where byte 8 begins.
  EXPECT_EQ(ui().hex_box->text().mid(24), QStringLiteral("58 58 58 58 58 58 58 58 "));
  // The dirty layout: the region and RAM change nothing.
  ui().RegionPal->click();
  Type(ui().ram_box, QStringLiteral("64"));
  EXPECT_FALSE(Modified());
  QTest::mouseClick(ui().ClearHeaderButton, Qt::LeftButton);
  EXPECT_TRUE(editor().AdvancedBox->isVisible());
  EXPECT_EQ(ui().hex_box->text(), QStringLiteral("4E 45 53 1A 01 01 21 D1 00 00 00 00 00 00 00 00 "));
  EXPECT_FALSE(ui().ClearHeaderButton->isEnabled());
  // The repaired bytes have become the reference; measured against the dirty ones, this record
  // would be modified.
  EXPECT_FALSE(Modified());
  EXPECT_TRUE(ui().CheckBox5->isChecked());
  // 2 from byte 6 and D from byte 7 make 0xD2, which is 210. Before the repair the header was
  // dirty and byte 7 did not count as part of the mapper.
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("210"));
  EXPECT_FALSE(form->listing.cur_nes.dirty);
  // Now clean: the region is the record's again.
  ui().RegionPal->click();
  EXPECT_EQ(RecordByte(9), 0x01);
  EXPECT_TRUE(Modified());
}

// Esc in the open mapper list closes the list only: the editor and its edits stay.
TEST_F(EditorTest, EscInTheOpenMapperListClosesOnlyTheList) {
  OpenEditorOn(QStringLiteral("Game"));
  // An unsaved edit, by which it can be seen later that the editor was neither closed nor loaded
  // again.
  Type(ui().prg_box, QStringLiteral("64"));
  QComboBox* mappers = ui().ComboBox1;
  mappers->setFocus();
  mappers->showPopup();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  // The press goes to the open list, the release to the control that has the focus.
  QTest::keyPress(popup, Qt::Key_Escape);
  ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
  // The list is already gone when the release arrives, so it reaches the editor's control. The
  // panel must not take it as an Esc of its own.
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(editor().AdvancedBox->isVisible());
  EXPECT_FALSE(win().ListPanel->isEnabled());
  EXPECT_EQ(ui().prg_box->text(), QStringLiteral("64"));
  // The next Esc is the panel's.
  Escape();
  EXPECT_FALSE(editor().AdvancedBox->isVisible());
}

// The closed mapper list shows the name of mapper 0 whole, in its own place.
TEST_F(EditorTest, TheClosedMapperListShowsTheFirstNameWhole) {
  OpenEditorOn(QStringLiteral("Game"));
  QComboBox* mappers = ui().ComboBox1;
  EXPECT_EQ(mappers->geometry(), QRect(218, 31, 135, 20));
  mappers->setCurrentIndex(0);
  const QString name = mappers->itemText(0);
  // Measures the drawn name against the same box with its text blanked. It is used at two widths,
  // and equal results mean that the narrow box cuts nothing off.
  const auto ink = [mappers, name] {
    return TextInk(
        mappers, mappers->rect(), [&] { mappers->setItemText(0, name); },
        [&] { mappers->setItemText(0, QString()); });
  };
  const int shown = ink();
  mappers->resize(400, 20);
  EXPECT_EQ(shown, ink());
  // Without this, two empty drawings would pass as equal.
  EXPECT_GT(shown, 0);
  // The measurement ends with the text blanked, so the name is put back, and then the size.
  mappers->setItemText(0, name);
  mappers->resize(135, 20);
}

// A name too wide for the closed list ends in "…" where it is cut; the hint names it whole.
TEST_F(EditorTest, TheClosedMapperListCutsALongNameWithAnEllipsisAndHintsItWhole) {
  OpenEditorOn(QStringLiteral("Game"));
  WideListComboBox* mappers = ui().ComboBox1;
  // Looks for the first name wider than the room for text, so the test does not depend on a
  // particular mapper.
  int row = 0;
  while (row < mappers->count() &&
         mappers->fontMetrics().horizontalAdvance(mappers->itemText(row)) <= mappers->TextRoom())
    ++row;
  // If each name fitted, `row` would be one past the last item and the checks below would have no
  // name to work on.
  ASSERT_LT(row, mappers->count()) << "no mapper name is wider than the closed list";
  mappers->setCurrentIndex(row);
  const QString name = mappers->itemText(row);
  EXPECT_EQ(mappers->toolTip(), name);
  const QString cut = mappers->fontMetrics().elidedText(name, Qt::ElideRight, mappers->TextRoom());
  // If nothing were cut, the comparison of drawings below would compare a text with itself.
  ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  // Drawn, the long name is the cut text: not a clipped one.
  EXPECT_EQ(TextInk(
                mappers, mappers->rect(), [&] { mappers->setItemText(row, name); },
                [&] { mappers->setItemText(row, cut); }),
            0);
  // The measurement left the shortened text in the item. The real name goes back before the row
  // changes, and the hint then has to follow the new row.
  mappers->setItemText(row, name);
  mappers->setCurrentIndex(0);
  EXPECT_EQ(mappers->toolTip(), mappers->itemText(0));
}

// Every mapper name shows whole in the open list.
TEST_F(EditorTest, TheOpenMapperListIsAsWideAsItsLongestName) {
  OpenEditorOn(QStringLiteral("Game"));
  QComboBox* mappers = ui().ComboBox1;
  // A larger font makes the names wider, so a popup width worked out for the usual font would be
  // too small.
  QFont large = mappers->font();
  large.setPixelSize(16);  // as wide as the information font draws
  mappers->setFont(large);
  mappers->showPopup();
  QAbstractItemView* view = mappers->view();
  EXPECT_GE(view->viewport()->width(), view->sizeHintForColumn(0));
  // Measured from the names themselves, as a check that does not rest on the view's own size hint.
  // The list has to be wider, not just equal, since items have margins.
  int longest = 0;
  for (int i = 0; i < mappers->count(); ++i)
    longest = std::max(longest, view->fontMetrics().horizontalAdvance(mappers->itemText(i)));
  EXPECT_GT(view->viewport()->width(), longest);
  mappers->hidePopup();
}

// The chosen radio button is filled: it differs clearly from the other on the dark panel.
TEST_F(EditorTest, TheChosenRadioButtonStandsOut) {
  OpenEditorOn(QStringLiteral("Game"));
  QRadioButton* on = ui().MirroringHorizontal;
  QRadioButton* off = ui().MirroringVertical;
  ASSERT_TRUE(on->isChecked() != off->isChecked());
  // Swaps if needed, so that `on` is the chosen button whichever way the header had it.
  if (!on->isChecked()) std::swap(on, off);
  const QImage a = on->grab().toImage();
  const QImage b = off->grab().toImage();
  // The indicator sits at the left; count its pixels that differ strongly.
  int strong = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < 16; ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      // The sum of the three channel differences, from 0 to 765. Weak differences such as soft
      // edges stay below the 200 asked for in the next line.
      const int d = std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                    std::abs(p.blue() - q.blue());
      strong += d >= 200;
    }
  EXPECT_GE(strong, 50) << strong;  // a filled disc, not a dot
}

TEST_F(EditorTest, TheContextMenuEntryOpensTheEditorOnTheRowUnderThePointer) {
  const int row = static_cast<int>(Rows().indexOf(QStringLiteral("Game.hdr")));
  const QRect rect = win().ListBox1->RowRect(row);
  // A real press and release on the row, so that the entry has to work on the row under the
  // pointer and not on an earlier selection.
  MousePress(win().ListBox1->viewport(), rect.center(), Qt::RightButton);
  MouseRelease(win().ListBox1->viewport(), rect.center(), Qt::RightButton);
  // Called directly, so that no menu needs to open; the entry's enabled state is looked at after
  // it.
  form->PopupMenu1Popup();
  ASSERT_TRUE(win().HeaderEdit1->isEnabled());
  win().HeaderEdit1->trigger();
  ASSERT_TRUE(editor().AdvancedBox->isVisible());
  // These size and flag bytes are those of Game.hdr.bin, which shows that the right row was
  // opened.
  EXPECT_EQ(ui().hex_box->text().left(24), QStringLiteral("4E 45 53 1A 02 01 01 00 "));
  QTest::mouseClick(editor().AdvancedBoxCloseButton, Qt::LeftButton);
  EXPECT_FALSE(editor().AdvancedBox->isVisible());
  EXPECT_TRUE(win().AdvancedButton->isEnabled());
}

// Mapper 268, submapper 1, PRG-NVRAM 8 KB, PAL: everything in bytes 7-15 matters.
Header Nes2Rom() {
  Header h = MakeHeader(2, 1, 0xC2, 0x08);
  // The lower half gives the mapper's top bits: 0x100 + 0x0C from byte 6 is 268. The upper half is
  // the submapper.
  h[8] = 0x11;
  h[10] = 0x70;
  h[12] = 0x01;
  return h;
}

TEST_F(EditorTest, Nes2HeaderIsNotOfferedTheRepairAndKeepsBytes7To15) {
  const Header h = Nes2Rom();
  WriteRom(dir / "New.nes", h);
  // SetUp listed this folder before New.nes existed, so the list must not be kept when the folder
  // is opened again.
  form->listing.keep_list = false;
  Open(dir.path());
  Select(QStringLiteral("New"));
  EXPECT_TRUE(win().ClearINESButton->isHidden());
  EXPECT_TRUE(win().iLabel->text().contains(QStringLiteral("Format: NES 2.0")));

  QTest::mouseClick(win().AdvancedButton, Qt::LeftButton);
  ASSERT_TRUE(editor().AdvancedBox->isVisible());
  EXPECT_TRUE(ui().Nes2Label->isVisible());
  EXPECT_FALSE(Modified());
  EXPECT_FALSE(ui().ClearHeaderButton->isEnabled());
  EXPECT_EQ(ui().mapp_box->text(), QStringLiteral("268"));
  // The list has no row for 268, so none is chosen and the placeholder shows instead.
  EXPECT_EQ(ui().ComboBox1->currentIndex(), -1);
  EXPECT_EQ(ui().ComboBox1->placeholderText(), QStringLiteral("No Info"));
  for (QWidget* w : {static_cast<QWidget*>(ui().ram_box),
                     static_cast<QWidget*>(ui().RegionGroup),
                     static_cast<QWidget*>(ui().CheckBox5)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(ui().prg_box->isEnabled());

  // The mapper's low nibble and the flags go into byte 6; bytes 7-15 stay as read.
  Type(ui().mapp_box, QStringLiteral("269"));
  ui().CheckBox2->click();
  EXPECT_TRUE(Modified());
  // 269 is 0x10D, so D replaces C in the upper half. The header came with the battery bit set and
  // the click clears it: 0xC2 becomes 0xD0.
  EXPECT_EQ(RecordByte(6), 0xD0);
  // Character 21 is where byte 7 begins.
  EXPECT_EQ(ui().hex_box->text().mid(21), QStringLiteral("08 11 00 70 00 01 00 00 00 "));
  QTest::mouseClick(ui().SaveHeaderButton, Qt::LeftButton);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
  Header saved = h;
  saved[6] = 0xD0;
  EXPECT_EQ(Head(dir / "New.nes"), Bytes(saved));
  // Read back from the saved file: D from byte 6 joins the untouched top bits in byte 8.
  EXPECT_TRUE(win().iLabel->text().contains(QStringLiteral("Mapper: 269 [No Info]")));

  // A generated header is iNES again: every field counts.
  QTest::mouseClick(win().AdvancedButton, Qt::LeftButton);
  QTest::mouseClick(ui().GenerateHeaderButton, Qt::LeftButton);
  EXPECT_FALSE(ui().Nes2Label->isVisible());
  EXPECT_TRUE(ui().ram_box->isEnabled());
  EXPECT_TRUE(ui().RegionGroup->isEnabled());
  EXPECT_TRUE(ui().CheckBox5->isEnabled());
}

TEST_F(EditorTest, ShowsTheCrc32OfTheRomData) {
  OpenEditorOn(QStringLiteral("Game"));
  // The sum is worked out in a task of its own. Waiting for the task is not enough: its result
  // reaches the label through the event loop, which has to run once.
  editor().CrcTask().Wait();
  QCoreApplication::processEvents();
  NES_class record;
  ReadNesHeader(dir / "Game.nes", record);
  EXPECT_EQ(ui().CrcLabel->text(),
            QStringLiteral("CRC32: ") + QString::fromStdString(HashRomData(dir / "Game.nes", record).crc32_hex));
  // A header image has no data to sum.
  QTest::mouseClick(editor().AdvancedBoxCloseButton, Qt::LeftButton);
  OpenEditorOn(QStringLiteral("Game.hdr"));
  EXPECT_EQ(ui().CrcLabel->text(), QString());
}

}  // namespace
}  // namespace kestrel::test
