// The header editor on FakePanelHost: it edits a header of its own and, once it has
// changed the file, asks the host for the refresh instead of writing the listing.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "shell/widgets.h"
#include "tests/header/editor_controls.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/fixtures.h"
#include "tools/header/header_editor_panel.h"

namespace kestrel::test {
namespace {

TEST(HeaderEditorAlone, ARepairAsksForTheRefreshAndGenerateLeavesTheListingAlone) {
  TempDir dir;
  Header dirty = MakeHeader(1, 1, 0x21, 0xD7);
  for (int k = 8; k < 16; ++k) dirty[static_cast<std::size_t>(k)] = 'X';
  WriteRom(dir / "Dirty.nes", dirty);
  FakePanelHost host;
  HeaderEditorPanel& editor = host.Make<HeaderEditorPanel>();
  const EditorControls ui(editor);
  host.Open(dir.path());
  host.Select("Dirty");
  ASSERT_TRUE(host.listing.cur_nes.dirty);

  host.Run(WindowCommand::HeaderEditor);
  ASSERT_TRUE(editor.AdvancedBox->isVisible());
  QTest::mouseClick(ui.GenerateHeaderButton, Qt::LeftButton);
  EXPECT_EQ(ui.hex_box->text(), QStringLiteral("4E 45 53 1A 00 00 00 00 00 00 00 00 00 00 00 00 "));
  // The generated header is the editor's; the host's is still the file's.
  EXPECT_TRUE(host.listing.cur_nes.dirty);
  EXPECT_EQ(host.listing.cur_nes.raw, std::string(dirty.begin(), dirty.end()));

  const int runs = host.listing_runs;
  QTest::mouseClick(ui.ClearHeaderButton, Qt::LeftButton);
  EXPECT_EQ(host.returns_to_list, 1);
  EXPECT_EQ(host.listing_runs, runs + 1);
  EXPECT_FALSE(host.listing.cur_nes.dirty);  // read again from the repaired file
  EXPECT_TRUE(editor.AdvancedBox->isVisible());
  EXPECT_EQ(ui.hex_box->text(), QStringLiteral("4E 45 53 1A 01 01 21 D1 00 00 00 00 00 00 00 00 "));
  EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace kestrel::test
