#pragma once
// The objects of --json that several commands print (docs/json.md): one per line, each
// with its type word.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "core/chip_image.h"
#include "core/ines.h"
#include "tools/database/identify.h"

namespace kestrel::cli {

using Json = nlohmann::ordered_json;

// An object of `type`, its fields to follow.
Json Typed(const char* type);
// `object` on one line of `out`.
void PrintJson(const Json& object, std::ostream& out);

// "ines", "nes2", "dirty" (an iNES header with foreign bytes in 7-15), null without
// the NES<1A> signature.
Json FormatWord(const NES_class& record);
// The file's size in bytes, null when it has none to tell (gone, not a regular file).
Json FileSize(const std::filesystem::path& path);
// A `rom` object: the header as `info` decodes it, of the file given as `path` whose
// `size` is told apart (FileSize of the file read: for "-" the copy of standard input).
Json RomJson(const std::string& path, const NES_class& record, const Json& size);
// An `image` object for a file just written.
Json ImageJson(const std::filesystem::path& path, const char* part);
// The same for the output `named` (as given: "-" for standard output) written at `written`.
Json ImageJson(const std::string& named, const std::filesystem::path& written, const char* part);
// `crc32` and `sum32` of an image's bytes, lower-case hex, into its `image` object.
void AddSums(Json& image, const ImageSums& sums);
// The status as a word: "ok", "header-differs", "bad-dump", "overdump", "unknown".
const char* StatusWord(db::RomStatus status);
// A `match` object: the file `file` against the databases, as `identify` prints it.
Json MatchJson(const std::string& file, const db::Identification& id);
// The part word of a chip image by its name: STEM.prg.bin is "prg", and so on.
const char* PieceWord(const std::filesystem::path& path);

}  // namespace kestrel::cli
