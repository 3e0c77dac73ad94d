#include "core/rom_hash.h"

#include <gtest/gtest.h>

#include "core/io_error.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {

// "abc" as the whole PRG (NES 2.0: 2^0 x 3 bytes), after a trainer, with bytes behind it.
TEST(HashRomData, HashesExactlyTheStatedDataAndStops) {
  test::TempDir dir;
  std::vector<std::uint8_t> rom = {'N', 'E', 'S', 0x1A, 0x01, 0, 0x04, 0x08, 0, 0x0F, 0, 0, 0, 0, 0, 0};
  rom.insert(rom.end(), 512, 0xEE);
  rom.insert(rom.end(), {'a', 'b', 'c', 'x', 'y'});
  test::WriteBytes(dir / "abc.nes", rom);
  NES_class record;
  ReadNesHeader(dir / "abc.nes", record);
  ASSERT_TRUE(record.IsNes2());
  ASSERT_EQ(record.prg_bytes, 3u);

  const RomHash hash = HashRomData(dir / "abc.nes", record);
  EXPECT_EQ(hash.crc32, 0x352441C2u);
  EXPECT_EQ(hash.crc32_hex, "352441c2");
  EXPECT_EQ(hash.sha1_hex, "a9993e364706816aba3e25717850c26c9cd0d89d");

  struct Stop : Progress {
    bool Cancelled() override { return true; }
  } cancelled;
  EXPECT_TRUE(HashRomData(dir / "abc.nes", record, &cancelled).sha1_hex.empty());

  record.prg_bytes = 6;  // one byte more than the file holds
  try {
    HashRomData(dir / "abc.nes", record);
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.reason(), "Read beyond end of file (the file has 533 bytes, its header needs 534)");
  }
}

}  // namespace
}  // namespace kestrel
