/*
 * Checks how chip names turn into capacities and how ImageWriter turns bytes into binary, Intel
 * HEX and S-record files with their sums. The table test parses names alone; the image tests send
 * generated data through WriteImage, which commits it by way of an AtomicFile, and then read the
 * file back. The writer is not judged by its own code: sums are compared with plain routines from
 * the fixtures, and the text formats are decoded by srec_cat where it is installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chip_image.h"
#include "core/chip_parts.h"
#include "core/file_io.h"
#include "core/hex_formats.h"
#include "tests/support/fixtures.h"

namespace kestrel {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(ChipParts, TheDensityTable) {
  // Part numbers count bits: 27C512 is 512 Kbit, so 512 / 8 = 64 KB, 27e010 is 1 Mbit or 128 KB,
  // and 29F016 is 16 Mbit or 2048 KB. A bare number is taken as KB. The same name can pass for one
  // part and fail for the other, as 27C64 does.
  const struct {
    const char* name;
    ChipPart part;
    std::int64_t kb;  // 0: refused
  } cases[] = {
      {"27C512", ChipPart::Prg, 64},  {"27SF512", ChipPart::Prg, 64},
      {"27e010", ChipPart::Prg, 128}, {"27C801", ChipPart::Prg, 1024},
      {"27C080", ChipPart::Prg, 1024}, {"27256", ChipPart::Prg, 32},
      {"27C128", ChipPart::Prg, 16},  {"27C64", ChipPart::Chr, 8},
      {"27C64", ChipPart::Prg, 0},    // the PRG list starts at 27xx128
      {"27C020", ChipPart::Prg, 256}, {"27C040", ChipPart::Chr, 512},
      {"29F002", ChipPart::Prg, 256}, {"29F010", ChipPart::Prg, 128},
      {"29C020", ChipPart::Prg, 256}, {"29LV040", ChipPart::Prg, 512},
      {"39SF040", ChipPart::Prg, 512}, {"39VF080", ChipPart::Prg, 1024},
      {"29F800", ChipPart::Prg, 1024}, {"29F016", ChipPart::Prg, 2048},
      {"39VF160", ChipPart::Chr, 2048}, {"29F032", ChipPart::Prg, 4096},
      {"29LV320", ChipPart::Prg, 4096}, {"29F032", ChipPart::Chr, 0},  // past the CHR list
      {"27C160", ChipPart::Prg, 0},   {"27C322", ChipPart::Prg, 0},   // word-wide
      {"27C", ChipPart::Prg, 0},      {"29F", ChipPart::Prg, 0},      // no size
      {"27C010B", ChipPart::Prg, 0},  {"28C256", ChipPart::Prg, 0},
      {"39SF512", ChipPart::Prg, 0},  {"128", ChipPart::Prg, 128},
      {"8", ChipPart::Chr, 8},        {"8192", ChipPart::Prg, 0},     // larger than 4096 KB
      {"", ChipPart::Prg, 0},
  };
  for (const auto& c : cases) {
    const ChipChoice choice = ParseChip(c.part, c.name);
    if (c.kb == 0) {
      EXPECT_LT(choice.row, 0) << c.name;
      // Every refusal lists what is accepted.
      EXPECT_NE(choice.error.find(AcceptedChipForms(c.part)), std::string::npos) << choice.error;
      continue;
    }
    // A refusal has a negative row and an error text, an accepted name a row and no error. The
    // assertion ends the test before ChipKb could be called with a row that means nothing.
    ASSERT_TRUE(choice.error.empty()) << c.name << ": " << choice.error;
    EXPECT_EQ(ChipKb(c.part, choice.row), c.kb) << c.name;
    EXPECT_EQ(choice.low_voltage, std::string(c.name).starts_with("29LV") ||
                                      std::string(c.name).starts_with("39VF"))
        << c.name;
  }
  EXPECT_NE(ParseChip(ChipPart::Prg, "27C160").error.find("16-bit EPROM"), std::string::npos);
  EXPECT_NE(ParseChip(ChipPart::Prg, "27C64").error.find("it starts at 16 KB"), std::string::npos);
  EXPECT_NE(ParseChip(ChipPart::Prg, "27C").error.find("names no size"), std::string::npos);
}

// A ROM-like pattern with every byte value, long enough to cross 64 KB segments.
Bytes Pattern(std::size_t n) {
  // A fixed seed gives the same bytes in each run. They are taken from bit 23 upwards because the
  // low bits of such a generator repeat after a short period.
  Bytes b(n);
  std::uint32_t x = 0x12345678;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 23);
  }
  return b;
}

ImageSums WriteImage(const fs::path& path, const Bytes& data, ImageFormat format) {
  AtomicFile out(path);
  ImageWriter writer(out, format);
  // Handed in uneven pieces, as a copy of several ranges does.
  std::size_t at = 0;
  // The pieces are 1, 10, 37, 118 bytes and so on, so they end in the middle of 32-byte records
  // and the writer has to carry the rest over to the next call.
  for (std::size_t step = 1; at < data.size(); step = step * 3 + 7) {
    const std::size_t n = std::min(step, data.size() - at);
    writer.Write(data.data() + at, n);
    at += n;
  }
  // Finish comes before Commit, since the text formats close with an end record that must be in
  // the file before it takes its name.
  const ImageSums sums = writer.Finish();
  out.Commit();
  return sums;
}

TEST(ChipImage, SumsAgreeWithABitwiseCrcAndAByteSum) {
  test::TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384},
                                 std::size_t{300000}}) {
    const Bytes data = Pattern(size);
    const ImageSums sums = WriteImage(dir / "a.bin", data, ImageFormat::Bin);
    EXPECT_EQ(sums.size, size);
    EXPECT_EQ(sums.crc32, test::BitwiseCrc32(data)) << size;
    EXPECT_EQ(sums.sum32, test::ByteSum32(data)) << size;
    EXPECT_EQ(test::ReadBytes(dir / "a.bin"), data);
    EXPECT_EQ(SumFile(dir / "a.bin").crc32, sums.crc32);
  }
  // All 0xFF: a sum past 16 bits, whose low four digits are the 16-bit sum.
  const Bytes erased(128 * 1024, 0xFF);
  // 131072 x 255 = 33423360, which is 01FE0000 in hex.
  const ImageSums sums = WriteImage(dir / "ff.bin", erased, ImageFormat::Bin);
  EXPECT_EQ(Hex8(sums.sum32), "01FE0000");
  EXPECT_EQ(SumsLine("ff.bin", sums), "ff.bin  131072  " + Hex8(test::BitwiseCrc32(erased)) + "  01FE0000");
}

TEST(ChipImage, HexAndSRecordsAreReadBackBySrecCat) {
  if (std::system("command -v srec_cat >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "srec_cat (srecord) is not installed";
  test::TempDir dir;
  // The 40 bytes beyond 192 KB make one full record of 32 bytes and a last one of 8.
  const Bytes data = Pattern(192 * 1024 + 40);  // three segments and a short last record
  const struct {
    ImageFormat format;
    const char* file;
    const char* reader;
    const char* first;  // the file's first line
  } cases[] = {
      {ImageFormat::Ihex, "a.hex", "-intel", ":020000040000FA"},
      {ImageFormat::Srec, "a.srec", "-motorola", "S2"},
  };
  for (const auto& c : cases) {
    const ImageSums sums = WriteImage(dir / c.file, data, c.format);
    EXPECT_EQ(sums.crc32, test::BitwiseCrc32(data));  // of the bytes, not of the text
    const fs::path back = dir / (std::string(c.file) + ".bin");
    const std::string command = "srec_cat '" + (dir / c.file).string() + "' " + c.reader +
                                " -o '" + back.string() + "' -binary";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(test::ReadBytes(back), data) << c.file;
    const Bytes text = test::ReadBytes(dir / c.file);
    const std::string s(text.begin(), text.end());
    // rfind with position 0 can match at the start alone, so this tests a prefix without searching
    // the whole text.
    EXPECT_EQ(s.rfind(c.first, 0), 0u) << s.substr(0, 40);
    // 32 data bytes a record; the end record last.
    if (c.format == ImageFormat::Ihex) {
      // 20 is the hex count of 32 data bytes, followed by address 0000 and type 00.
      EXPECT_NE(s.find("\r\n:20000000"), std::string::npos);
      EXPECT_NE(s.find(":020000040001F9\r\n"), std::string::npos);  // the second segment
      EXPECT_TRUE(s.ends_with(":00000001FF\r\n"));
    } else {
      // The count 24 is hex for 36: 3 address bytes, 32 data bytes and the checksum.
      EXPECT_NE(s.find("S224000000"), std::string::npos);
      EXPECT_TRUE(s.ends_with("S804000000FB\r\n"));
    }
  }
}

TEST(ChipImage, FormatNames) {
  // The last extension alone is replaced: ".prg" and the dot in the folder name stay. Format names
  // are not extensions either, so "hex" is refused although the files end in it.
  EXPECT_EQ(WithImageExtension("dir.x/Multi_2in1.prg.bin", ImageFormat::Ihex), "dir.x/Multi_2in1.prg.hex");
  EXPECT_EQ(WithImageExtension("Game.PRG$03.bin", ImageFormat::Srec), "Game.PRG$03.srec");
  EXPECT_EQ(WithImageExtension("Game.bin", ImageFormat::Bin), "Game.bin");
  EXPECT_FALSE(ParseImageFormat("hex"));
  EXPECT_EQ(ParseImageFormat("srec"), ImageFormat::Srec);
}

}  // namespace
}  // namespace kestrel
