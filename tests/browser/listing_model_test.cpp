// The listing's rows as the file list's model: the listing's own rows, in its order,
// replaced as a whole when the folder is read again.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include "browser/listing_model.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using test::MakeHeader;

// Checks that the model serves the listing's own entries through its roles and moves to new
// contents only through Replace. The fixture fills a temporary folder and lists it once, then the
// tests change the order or the files and compare the rows before and after Relist. The last test
// bypasses the disk and fills the listing by hand inside Replace.
QStringList Rows(const QAbstractItemModel& model) {
  QStringList rows;
  for (int i = 0; i < model.rowCount(); ++i) rows << model.index(i, 0).data().toString();
  return rows;
}

// The folder read again into the model, as the window does it.
void Relist(ListingModel& model, Listing& listing) {
  // The rows change inside the callback, so the model can wrap the whole change in a single reset.
  // Row 0 is selected because ".." is there whatever files have gone.
  model.Replace([&] { listing.Execute(0); });
}

// Member order matters: the model refers to the listing and the tester watches the model, so each
// must be built after, and destroyed before, what it uses.
struct ModelTest : ::testing::Test {
  test::TempDir dir;
  Listing listing;
  ListingModel model{listing};
  // With Fatal, a breach of Qt's model rules during any reset aborts the test program instead of
  // only logging a warning.
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

  void SetUp() override {
    listing.folder = dir.path();
    fs::create_directory(dir / "Sub");
    // 16 header bytes + 2 * 16,384 PRG + 1 * 8,192 CHR = 40,976.
    test::WriteRom(dir / "Big.nes", MakeHeader(2, 1));             // 40,976 bytes
    test::WriteRom(dir / "Alpha.nes", MakeHeader(1, 0));           // 16,400 bytes
    test::WriteBytes(dir / "Tiny.bin", std::vector<std::uint8_t>(16, 1));
    Relist(model, listing);
  }
};

TEST_F(ModelTest, RowsStandInTheListingsOrderAfterTheOrderChanges) {
  EXPECT_EQ(model.Order(), ListOrder::Name);
  EXPECT_EQ(Rows(model), (QStringList{QStringLiteral(".."), QStringLiteral("Sub"),
                                      QStringLiteral("Alpha"), QStringLiteral("Big"),
                                      QStringLiteral("Tiny")}));
  // Created after SetUp's own Relist, so that earlier reset is not counted.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  model.SetOrder(ListOrder::Size);
  // The new order reaches the listing at once, though the rows have not moved yet.
  EXPECT_FALSE(listing.by_name);
  EXPECT_TRUE(resets.isEmpty());  // the order is the next rebuild's
  Relist(model, listing);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(Rows(model), (QStringList{QStringLiteral(".."), QStringLiteral("Sub"),
                                      QStringLiteral("Tiny"), QStringLiteral("Alpha"),
                                      QStringLiteral("Big")}));
  // Each row is the listing's entry of the same number.
  for (int row = 0; row < model.rowCount(); ++row) {
    const tf_list& entry = listing.dir_list.items[static_cast<std::size_t>(row)];
    // Addresses are compared, so an equal copy of the entry would fail.
    EXPECT_EQ(model.Entry(row), &entry);
    const QModelIndex index = model.index(row, 0);
    EXPECT_EQ(index.data(ListingModel::KindRole).toInt(), static_cast<int>(entry.kind));
    EXPECT_EQ(index.data(ListingModel::SizeRole).toLongLong(), entry.size);
    EXPECT_EQ(index.data(ListingModel::FileRole).toString().toStdString(), entry.file);
  }
  model.SetOrder(ListOrder::Name);
  Relist(model, listing);
  EXPECT_EQ(Rows(model).mid(2), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Big"),
                                             QStringLiteral("Tiny")}));
}

TEST_F(ModelTest, AFileChangedOnDiskShowsAsItIsNowOnceListedAgain) {
  // A name that is not listed gives an empty text, which fails the comparison instead of reading a
  // wrong row.
  const auto size_text = [&](const QString& name) {
    const int row = static_cast<int>(Rows(model).indexOf(name));
    return row < 0 ? QString() : model.index(row, 0).data(ListingModel::SizeTextRole).toString();
  };
  EXPECT_EQ(size_text(QStringLiteral("Big")), QStringLiteral("40Kb"));
  EXPECT_EQ(size_text(QStringLiteral("Tiny")), QStringLiteral("16b"));
  EXPECT_EQ(size_text(QStringLiteral("Sub")), QStringLiteral("Folder"));
  test::WriteRom(dir / "Big.nes", MakeHeader(8, 0));  // 131,088 bytes
  fs::remove(dir / "Tiny.bin");
  test::WriteRom(dir / "New.nes", MakeHeader(1, 1));
  // Until it is read again the model shows what the listing holds.
  EXPECT_EQ(size_text(QStringLiteral("Big")), QStringLiteral("40Kb"));
  Relist(model, listing);
  // 131,088 / 1,024 is 128 with 16 bytes over, and the remainder is dropped.
  EXPECT_EQ(size_text(QStringLiteral("Big")), QStringLiteral("128Kb"));
  EXPECT_EQ(model.index(static_cast<int>(Rows(model).indexOf(QStringLiteral("Big"))), 0)
                .data(ListingModel::SizeRole)
                .toLongLong(),
            131088);
  EXPECT_EQ(Rows(model).mid(2), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Big"),
                                             QStringLiteral("New")}));
}

// 100,000 rows, made in memory: the model reads them where they are.
TEST(ListingModelRows, AHundredThousandRowsAreTheListingsOwn) {
  Listing listing;
  ListingModel model(listing);
  constexpr int kRows = 100000;
  model.Replace([&] {
    f_list& list = listing.dir_list;
    list.items.reserve(kRows);
    list.items.push_back({"..", EntryKind::Folder, kFolderSize, ""});
    for (int i = 1; i < kRows; ++i) {
      const std::string name = "Game " + std::to_string(i);
      // The extra 16 bytes vanish in the size text: row 99,999 holds 102,398,992 bytes and reads
      // "99999Kb".
      list.items.push_back({name, EntryKind::Nes, 16 + 1024 * static_cast<std::int64_t>(i), name + ".nes"});
    }
    // The counts are set by hand since no folder is read; ".." counts as a row but not as a .nes
    // file.
    list.count = kRows;
    list.nes_count = kRows - 1;
  });
  ASSERT_EQ(model.rowCount(), kRows);
  EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral(".."));
  EXPECT_EQ(model.index(kRows - 1, 0).data().toString(), QStringLiteral("Game 99999"));
  EXPECT_EQ(model.index(kRows - 1, 0).data(ListingModel::SizeTextRole).toString(),
            QStringLiteral("99999Kb"));
  EXPECT_EQ(model.Entry(kRows - 1), &listing.dir_list.items.back());
  // kRows is one past the last row: Entry answers null and index an invalid index.
  EXPECT_EQ(model.Entry(kRows), nullptr);
  EXPECT_FALSE(model.index(kRows, 0).isValid());
  EXPECT_EQ(model.rowCount(model.index(5, 0)), 0);  // a list: rows have no children
  EXPECT_TRUE(model.flags(model.index(5, 0)) & Qt::ItemIsSelectable);
}

}  // namespace
}  // namespace kestrel
