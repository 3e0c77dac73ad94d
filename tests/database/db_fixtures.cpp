/*
 * Builds input for the database tests: ROM images, database texts in several formats, and
 * archives. The text builders work in two layers: one function writes a single entry from ROM or
 * key bytes, with sizes and hashes computed from them, and another wraps the joined entries in the
 * format's outer text. Strings from the caller are inserted as they are, so they must already be
 * escaped for the format. The functions share no state and can be called in any order.
 */
#include "tests/database/db_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kestrel::test {
namespace fs = std::filesystem;

// The trailing bytes count up from 0xE0, so three of them are E0 E1 E2. The cast wraps, and the
// 33rd is 00.
Bytes RomBytes(const Header& header, std::size_t trailing, std::uint8_t prg_seed,
               std::uint8_t chr_seed) {
  Bytes rom = MakeRom(header, prg_seed, chr_seed);
  for (std::size_t i = 0; i < trailing; ++i) rom.push_back(static_cast<std::uint8_t>(0xE0 + i));
  return rom;
}

// The CHR seed is 0x40 above the PRG seed and wraps at 256, so seed 0xD0 gives 0x10. Different
// seeds give games with different data.
Bytes Game(std::uint8_t seed) {
  return RomBytes(MakeHeader(8, 1, 0x13), 0, seed, static_cast<std::uint8_t>(seed + 0x40));
}

Bytes Horizontal(std::uint8_t seed) {
  Bytes rom = Game(seed);
  // Only a header byte changes, so what AfterHeaderOf returns, and any hash of it, is the same as
  // for Game with this seed.
  rom[6] = 0x12;
  return rom;
}

// Reads the layout from the header: bit 0x04 of byte 6 means 512 trainer bytes to skip, byte 4
// counts 16384-byte PRG units and byte 5 counts 8192-byte CHR units. With 2 and 1 and no trainer
// it returns 40960 bytes from place 16. The ROM must be at least as long as its header says; bytes
// after the CHR are left out.
Bytes PrgChrOf(const Bytes& rom) {
  const std::size_t start = 16 + ((rom[6] & 0x04) ? 512 : 0);
  const std::size_t length = rom[4] * 16384u + rom[5] * 8192u;
  return Bytes(rom.begin() + static_cast<std::ptrdiff_t>(start),
               rom.begin() + static_cast<std::ptrdiff_t>(start + length));
}

// Unlike PrgChrOf this keeps a trainer and any trailing bytes. The ROM must have at least 16
// bytes.
Bytes AfterHeaderOf(const Bytes& rom) { return Bytes(rom.begin() + 16, rom.end()); }

// Gives 40 upper-case hex digits, two for each of the 20 digest bytes. Builders whose format is to
// show lower case convert the result themselves.
std::string Sha1Of(const Bytes& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("sha1");
  std::string hex;
  // Two digits and the terminating zero that snprintf writes.
  char two[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02X", digest[i]);
    hex += two;
  }
  return hex;
}

std::string CrcOf(const Bytes& data) {
  char text[9];
  // Padded with zeros to eight digits, so a CRC of 0xA0B becomes 00000A0B and the text has the
  // same length for any data.
  std::snprintf(text, sizeof text, "%08lX", crc32(0L, data.data(), static_cast<uInt>(data.size())));
  return text;
}

std::string NstXml(const std::string& games) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database version=\"1.0\" "
         "conformance=\"loose\">\n" +
         games + "</database>\n";
}

// The element name is used for the opening and the closing tag. The crc and sha1 attributes are
// added here, so attrs must not contain them, and board holds whole child lines that each end in a
// newline.
std::string NstGame(const Bytes& key, const std::string& attrs, const std::string& board_attrs,
                    const std::string& board, const std::string& element) {
  return "    <game>\n        <" + element + " " + attrs + " crc=\"" + CrcOf(key) + "\" sha1=\"" +
         Sha1Of(key) + "\">\n            <board " + board_attrs + ">\n" + board +
         "            </board>\n        </" + element + ">\n    </game>\n";
}

std::string HsiXml(const std::string& hashes) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashfile>\n" + hashes + "</hashfile>\n";
}

std::string HsiHash(const Bytes& key, const std::string& name, const std::string& status,
                    const std::string& extrainfo) {
  std::string crc = CrcOf(key), sha1 = Sha1Of(key);
  // This format gets its hashes in lower case, so a reader is tested with both cases. tolower is
  // given hex digits only.
  std::transform(crc.begin(), crc.end(), crc.begin(), ::tolower);
  std::transform(sha1.begin(), sha1.end(), sha1.begin(), ::tolower);
  std::string text = "\t<hash crc32=\"" + crc + "\" sha1=\"" + sha1 + "\" name=\"" + name + "\">\n";
  // An empty status or extrainfo leaves the element out altogether; it does not write an empty
  // one.
  if (!status.empty()) text += "\t\t<status>" + status + "</status>\n";
  if (!extrainfo.empty()) text += "\t\t<extrainfo>" + extrainfo + "</extrainfo>\n";
  return text + "\n\t</hash>\n";
}

std::string DatXml(const std::string& games) {
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
         "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n<datafile>\n\t<header>\n"
         "\t\t<name>Nintendo - Nintendo Entertainment System</name>\n\t</header>\n" +
         games + "</datafile>\n";
}

// The size is that of key, and with crc_only the md5 and sha1 attributes are both left out, so the
// entry can be matched by CRC32 alone. The name goes into attributes and element text, so an
// ampersand must be passed as an entity.
std::string DatGame(const std::string& name, const Bytes& key, bool crc_only) {
  std::string rom = "\t\t<rom name=\"" + name + ".nes\" size=\"" + std::to_string(key.size()) +
                    "\" crc=\"" + CrcOf(key) + "\"";
  if (!crc_only) rom += " md5=\"00000000000000000000000000000000\" sha1=\"" + Sha1Of(key) + "\"";
  return "\t<game name=\"" + name + "\">\n\t\t<description>" + name + "</description>\n" + rom +
         "/>\n\t</game>\n";
}

std::string Nes20Xml(const std::string& games) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nes20db date=\"2024-01-01\">\n" + games +
         "</nes20db>\n";
}

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), ::tolower);
  return text;
}

// One element for a piece of the ROM, with its size, CRC32 and SHA-1 taken from the bytes given.
std::string Nes20Part(const char* element, const Bytes& data) {
  return std::string("    <") + element + " size=\"" + std::to_string(data.size()) + "\" crc32=\"" +
         CrcOf(data) + "\" sha1=\"" + Sha1Of(data) + "\" sum16=\"0000\"/>\n";
}

}  // namespace

// The path is written as an XML comment, so it must not contain two hyphens in a row. Anything
// beyond the PRG, CHR and whole-ROM elements, a trainer element included, has to come in through
// rest.
std::string Nes20Game(const std::string& path, const Bytes& rom, const std::string& rest) {
  // With a trainer the PRG begins at 16 + 512 = 528, otherwise at 16.
  const std::size_t prg_at = 16 + ((rom[6] & 0x04) ? 512 : 0);
  const std::size_t prg = rom[4] * std::size_t{16384};
  const std::size_t chr = rom[5] * std::size_t{8192};
  std::string text = "  <game>\n    <!-- " + path + " -->\n";
  text += Nes20Part("prgrom", Bytes(rom.begin() + static_cast<std::ptrdiff_t>(prg_at),
                                    rom.begin() + static_cast<std::ptrdiff_t>(prg_at + prg)));
  // A ROM without CHR gets no chrrom element, not one of size 0.
  if (chr > 0)
    text += Nes20Part("chrrom", Bytes(rom.begin() + static_cast<std::ptrdiff_t>(prg_at + prg),
                                      rom.begin() + static_cast<std::ptrdiff_t>(prg_at + prg + chr)));
  // The hash of the whole ROM covers everything after the header, so a trainer counts here
  // although the prgrom element skips it.
  text += Nes20Part("rom", AfterHeaderOf(rom));
  return text + rest + "  </game>\n";
}

// The header block is closed before the games, so they simply follow it and need no closing text.
std::string CmpDat(const std::string& games) {
  return "clrmamepro (\n\tname \"Nintendo - Nintendo Entertainment System\"\n\tdescription "
         "\"Nintendo - NES (20240101)\"\n\tversion 20240101\n)\n\n" +
         games;
}

// The CRC is in lower case and the SHA-1 in upper case, so one entry has both. The name stands
// between quotes and must not contain one.
std::string CmpGame(const std::string& name, const Bytes& key) {
  return "game (\n\tname \"" + name + "\"\n\tdescription \"" + name + "\"\n\trom ( name \"" +
         name + ".nes\" size " + std::to_string(key.size()) + " crc " + Lower(CrcOf(key)) +
         " md5 00000000000000000000000000000000 sha1 " + Sha1Of(key) + " )\n)\n\n";
}

std::string SoftListXml(const std::string& entries) {
  return "<?xml version=\"1.0\"?>\n<softwarelist name=\"nes\" description=\"NES\">\n" + entries +
         "</softwarelist>\n";
}

std::string SoftEntry(const std::string& title, const char* mirroring, const std::vector<SoftChip>& chips) {
  // The short name is the CRC32 of the title, so the same title always gets the same name and the
  // caller needs to supply none.
  std::string text = "<software name=\"" + Lower(CrcOf(Bytes(title.begin(), title.end()))) +
                     "\">\n<description>" + title +
                     "</description>\n<part name=\"cart\" interface=\"nes_cart\">\n"
                     "<feature name=\"slot\" value=\"nrom\" />\n<feature name=\"mirroring\" value=\"" +
                     mirroring + "\" />\n";
  // Goes through the chips once for each area, so PRG comes before CHR whatever order they are
  // passed in. Chips of other areas are not written.
  for (const char* area : {"prg", "chr"}) {
    std::string roms;
    // Chips of an area are placed one after another in the order given: two of 16384 bytes get
    // offsets 0 and 16384, and the sum, 32768, becomes the size of the area.
    std::uint64_t offset = 0;
    for (const SoftChip& c : chips) {
      // Building a string makes this a comparison of the text, not of pointers.
      if (std::string(c.area) != area) continue;
      roms += "<rom name=\"" + std::string(c.name) + "\" size=\"" + std::to_string(c.bytes.size()) +
              "\" crc=\"" + CrcOf(c.bytes) + "\" sha1=\"" + Sha1Of(c.bytes) + "\" offset=\"" +
              std::to_string(offset) + "\" />\n";
      offset += c.bytes.size();
    }
    // An area without chips is left out, as for a game that has no CHR.
    if (!roms.empty())
      text += "<dataarea name=\"" + std::string(area) + "\" size=\"" + std::to_string(offset) + "\">\n" +
              roms + "</dataarea>\n";
  }
  return text + "</part>\n</software>\n";
}

std::string SoftXml(const std::string& software) {
  return "<?xml version=\"1.0\"?>\n<softwarelist name=\"nes\" description=\"NES\">\n" + software +
         "</softwarelist>\n";
}

// Writes a whole ROM as a software entry with one chip for the PRG and, if there is any, one for
// the CHR. A trainer is skipped and does not appear in the entry.
std::string SoftGame(const std::string& name, const std::string& title, const Bytes& rom,
                     const std::string& slot) {
  const std::size_t prg_at = 16 + ((rom[6] & 0x04) ? 512 : 0);
  const std::size_t prg = rom[4] * std::size_t{16384};
  const std::size_t chr = rom[5] * std::size_t{8192};
  // The chip fills its data area, so both have the same size and the offset is 0.
  const auto chip = [&](const char* area, std::size_t from, std::size_t size) {
    const Bytes data(rom.begin() + static_cast<std::ptrdiff_t>(from),
                     rom.begin() + static_cast<std::ptrdiff_t>(from + size));
    return std::string("<dataarea name=\"") + area + "\" size=\"" + std::to_string(size) +
           "\">\n<rom name=\"" + name + " " + area + "\" size=\"" + std::to_string(size) +
           "\" crc=\"" + Lower(CrcOf(data)) + "\" sha1=\"" + Lower(Sha1Of(data)) +
           "\" offset=\"0\" />\n</dataarea>\n";
  };
  std::string text = "<software name=\"" + name + "\">\n";
  // An empty title leaves out the description element.
  if (!title.empty()) text += "<description>" + title + "</description>\n";
  text += "<year>1987</year>\n<publisher>Acme</publisher>\n<part name=\"cart\" interface=\"nes_cart\">\n"
          "<feature name=\"slot\" value=\"" + slot + "\" />\n" + chip("prg", prg_at, prg);
  if (chr > 0) text += chip("chr", prg_at + prg, chr);
  return text + "</part>\n</software>\n";
}

// Writes the members to an archive in the order given. The format "7z" gives 7-Zip, "zip-store"
// gives a zip without compression, and any other text gives a plain zip.
void WriteArchive(const fs::path& path, const std::string& format,
                  const std::vector<std::pair<std::string, Bytes>>& members,
                  const std::string& passphrase) {
  archive* a = archive_write_new();
  const auto check = [&](int status, const char* what) {
    // libarchive's codes get lower as they get worse. A warning passes, and only what lies below
    // ARCHIVE_WARN throws, with the library's own message.
    if (status < ARCHIVE_WARN)
      throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
  };
  if (format == "7z") {
    check(archive_write_set_format_7zip(a), "7zip");
  } else {
    check(archive_write_set_format_zip(a), "zip");
    check(archive_write_set_options(a, "hdrcharset=UTF-8"), "names");  // the UTF-8 flag
    if (format == "zip-store") check(archive_write_set_options(a, "zip:compression=store"), "store");
  }
  if (!passphrase.empty()) {
    // The option is addressed to the zip writer, so a passphrase belongs with the zip formats.
    check(archive_write_set_options(a, "zip:encryption=zipcrypt"), "encryption");
    check(archive_write_set_passphrase(a, passphrase.c_str()), "passphrase");
  }
  // Format, options and passphrase must be set before this call, because opening starts the
  // archive with them.
  check(archive_write_open_filename(a, path.c_str()), "open");
  for (const auto& [name, data] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, name.c_str());
    // The size has to be known before the header is written, and it must equal the number of bytes
    // that follow.
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    check(archive_write_header(a, entry), "header");
    // The call returns the number of bytes written, so a short write is an error just like a
    // negative code. An empty member gives 0 on both sides.
    if (archive_write_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
      throw std::runtime_error("data");
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, such as the zip directory. It is called on its own so
  // that a failure there is checked, and only then is the handle freed.
  check(archive_write_close(a), "close");
  archive_write_free(a);
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted to let tests compare
  // against a fixed list. Subfolders are listed by name but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kestrel::test
