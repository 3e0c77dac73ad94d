#pragma once
// Small databases of each format, written by the tests for ROMs they build, and
// archives written with libarchive's writer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace kestrel::test {

using Bytes = std::vector<std::uint8_t>;

// A ROM (MakeRom) with `trailing` bytes after its CHR data.
Bytes RomBytes(const Header& header, std::size_t trailing = 0, std::uint8_t prg_seed = 0x10,
               std::uint8_t chr_seed = 0x80);
// The game most database tests describe: 128 KB PRG, 8 KB CHR, mapper 1 with battery,
// vertical; its PRG and CHR filled from `seed` and `seed + 0x40`.
Bytes Game(std::uint8_t seed);
// The same game with a header that says horizontal: a header that differs.
Bytes Horizontal(std::uint8_t seed);
// The bytes each format hashes: PRG then CHR as the header states them (NstDatabase),
// everything after the 16-byte header (nes.hsi, Logiqx).
Bytes PrgChrOf(const Bytes& rom);
Bytes AfterHeaderOf(const Bytes& rom);
// Upper-case hex, as NstDatabase writes them (the readers take either case).
std::string Sha1Of(const Bytes& data);
std::string CrcOf(const Bytes& data);

// NstDatabase.xml: a <database> of the given games.
std::string NstXml(const std::string& games);
// One <game> with one <cartridge> (or `element`) for `key`'s hashes; `attrs` are the
// element's other attributes, `board_attrs` and `board` the <board>'s.
std::string NstGame(const Bytes& key, const std::string& attrs, const std::string& board_attrs,
                    const std::string& board, const std::string& element = "cartridge");

// nes.hsi: a <hashfile> of the given hashes.
std::string HsiXml(const std::string& hashes);
// One <hash>; an empty status or extrainfo is left out.
std::string HsiHash(const Bytes& key, const std::string& name, const std::string& status,
                    const std::string& extrainfo);

// A Logiqx DAT with a DOCTYPE, as No-Intro writes them.
std::string DatXml(const std::string& games);
// One <game> with one <rom> of `key` (size, crc and, unless `crc_only`, md5 and sha1).
std::string DatGame(const std::string& name, const Bytes& key, bool crc_only = false);

// nes20db.xml: a <nes20db> of the given games.
std::string Nes20Xml(const std::string& games);
// One <game> of the NES 2.0 database for `rom` (a whole file): a comment holding `path`
// first, then <prgrom>, <chrrom> (for CHR ROM) and <rom> hashing the file's parts as its
// header states them (trainer included in <rom>), then `rest` (<pcb .../> and the like).
std::string Nes20Game(const std::string& path, const Bytes& rom, const std::string& rest);

// A clrmamepro DAT: its header block, then the given games.
std::string CmpDat(const std::string& games);
// One game block with one rom of `key` (name, size, crc, md5 and sha1, quoted or bare).
std::string CmpGame(const std::string& name, const Bytes& key);

// A MAME software list (nes.xml) of the given entries.
std::string SoftListXml(const std::string& entries);
// One entry on the NROM board with `mirroring` ("horizontal", "vertical"): its chips as
// (area, name, bytes), each area's in address order.
struct SoftChip {
  const char* area;
  const char* name;
  Bytes bytes;
};
std::string SoftEntry(const std::string& title, const char* mirroring, const std::vector<SoftChip>& chips);
// A MAME software list: a <softwarelist> of the given software.
std::string SoftXml(const std::string& software);
// One <software> for `rom` (a whole file): its PRG and CHR as one chip each (as the
// header states them), slot `slot`; `title` is its description, left out when empty.
std::string SoftGame(const std::string& name, const std::string& title, const Bytes& rom,
                     const std::string& slot = "nrom");

// A .zip (store or deflate) or .7z archive of the members, written with libarchive.
// A passphrase makes a zip with traditional PKWARE encryption.
void WriteArchive(const std::filesystem::path& path, const std::string& format,
                  const std::vector<std::pair<std::string, Bytes>>& members,
                  const std::string& passphrase = {});

// Names of the entries of `dir`, sorted: to check that nothing was written.
std::vector<std::string> Names(const std::filesystem::path& dir);

}  // namespace kestrel::test
