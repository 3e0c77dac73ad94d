/*
 * Takes one bank of a ROM out to a file, or puts a bank file back in its place. Both directions
 * read the ROM's header afresh and ask the bank map for the page, whose file_offset and size then
 * bound the copy. No state is kept between calls, and output begins after the size checks have
 * passed.
 */
#include "tools/map/bank_io.h"

#include "core/file_io.h"
#include "core/io_error.h"

namespace kestrel {

std::string SuggestedBankName(const std::string& stem, BankKind kind, int bank) {
  // The number is decimal despite the dollar sign and padded to two digits: bank 16 gives $16,
  // bank 100 gives $100.
  return stem + "." + KindName(kind) + (bank < 10 ? "$0" : "$") + std::to_string(bank) + ".bin";
}

std::filesystem::path SuggestedBankPath(const std::filesystem::path& rom, BankKind kind, int bank) {
  return rom.parent_path() / SuggestedBankName(rom.stem().string(), kind, bank);
}

BankPage LocateBank(const std::filesystem::path& rom, BankKind kind, int bank) {
  NES_class header;
  ReadNesHeader(rom, header);
  return PlanBankMap(header).Find(kind, bank);
}

ImageSums ExportBank(const std::filesystem::path& rom, BankKind kind, int bank,
                     const std::filesystem::path& out, ImageFormat format) {
  NES_class header;
  ReadNesHeader(rom, header);
  const BankPage page = PlanBankMap(header).Find(kind, bank);
  const InFile in(rom);
  // A bank that is there is exported also from a short ROM; a missing one says the sizes.
  if (page.file_offset + page.size > in.Size())
    RequireLength(rom, in.Size(), NeededFileSize(header));
  AtomicFile file(out, std::span<const std::filesystem::path>(&rom, 1));
  ImageWriter writer(file, format);
  writer.Copy(in, page.file_offset, page.size);
  const ImageSums sums = writer.Finish();
  file.Commit();
  return sums;
}

std::string WrongBankSizeText(std::uint64_t bank_size) {
  return "Wrong file size.\r\nneeded " + std::to_string(bank_size) + " bytes";
}

ImportResult ImportBank(const std::filesystem::path& rom, BankKind kind, int bank,
                        const std::filesystem::path& in) {
  ImportResult result;
  result.page = LocateBank(rom, kind, bank);
  RefuseOutputIsInput(rom, {in});
  {
    // The bank file is read whole inside this block, before PatchFile changes the ROM.
    const InFile bank_file(in);
    if (bank_file.Size() != result.page.size) {
      result.refusal = WrongBankSizeText(result.page.size);
      return result;
    }
    result.data.resize(result.page.size);
    bank_file.ReadExact(result.data.data(), result.data.size());
  }
  // Locked, checked, SIGINT and SIGTERM held until the bank is in and synced.
  PatchFile(rom, result.page.file_offset, result.data);
  // Counted from the new bytes, since LocateBank had only the header to go by.
  result.page.free = FreeCount(result.data);
  result.done = true;
  return result;
}

}  // namespace kestrel
