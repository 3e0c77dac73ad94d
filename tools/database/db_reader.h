#pragma once
// The readers of the NES 2.0 database and clrmamepro DATs, each in a file of its own,
// and what they share. Inside the library only: Database::Parse picks the reader.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/database/database.h"

namespace pugi {
class xml_node;
}

namespace kestrel::db::reader {

// What a reader gives: the entries it could use, in file order, those it could not
// with their line, and (NES 2.0 database) the PRG and CHR hashes of its entries.
struct ReadOut {
  std::vector<DbEntry> entries;
  std::vector<IgnoredEntry> ignored;
  std::vector<DbCutEntry> cuts;
};

// The line of an offset into `text`. The newlines are found when it is made, before a
// parse in place writes into the text (a name's end over the blank after it).
class LineCounter {
 public:
  explicit LineCounter(std::string_view text);
  std::uint32_t At(std::size_t offset) const;
  std::uint32_t Of(const pugi::xml_node& node) const;  // 0 for a node of no offset

 private:
  std::vector<std::uint32_t> newlines_;  // the file is at most 64 MB
};

// The name of the root element of the XML `text`, read past its declaration, comments,
// processing instructions and document type; empty where it cannot tell.
std::string_view PeekRootName(std::string_view text);

// A decimal number of at most `max`; false for anything else.
bool ParseNumber(std::string_view text, std::uint64_t max, std::uint64_t& out);

// The crc/sha1 pair of an entry (either may be empty, not both); false with `why` for a
// malformed or missing pair. `crc_name` is the format's word for the CRC32.
bool ReadHashes(std::string_view crc, std::string_view sha1, std::string_view crc_name,
                bool& has_crc, std::uint32_t& crc_out, bool& has_sha1, Sha1& sha1_out,
                std::string& why);

std::string Quoted(std::string_view text);

// nes20db.xml: the <game>s of `root` (<nes20db>), from a document parsed with its
// comments, which hold each game's file name.
void ReadNes20Db(const pugi::xml_node& root, const LineCounter& lines, ReadOut& out);

// Whether `text` starts as a clrmamepro DAT does: a word, then "(" (after an optional
// byte order mark and blanks). XML starts with "<".
bool LooksLikeClrmamepro(std::string_view text);
// A clrmamepro DAT: its game, machine and resource blocks' ROMs. Throws IoError naming
// `path` and the line for text it cannot read (an unclosed block or string, a stray
// ")").
void ReadClrmamepro(const std::filesystem::path& path, std::string_view text, ReadOut& out);

}  // namespace kestrel::db::reader
