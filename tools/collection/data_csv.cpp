/*
 * Turns a folder's list into delimited text, one line at a time. WriteDataCsv reads and hashes
 * each ROM, gathers its values as cells and passes the joined line to a sink; ExportDataCsv makes
 * that sink an atomic file. Each cell carries a mark telling text from numbers and flags, because
 * only text gets the guard against formulas. The row's cells must stay in the order of
 * DataCsvColumns, since nothing but position ties them together.
 */
#include "tools/collection/data_csv.h"

#include <algorithm>
#include <cctype>

#include "core/file_io.h"
#include "core/rom_hash.h"

namespace kestrel {
namespace {

constexpr std::string_view kEol = "\r\n";

struct Cell {
  std::string text;
  bool is_text = false;
};

Cell Number(std::uint64_t value) {
  return {std::to_string(value), false};
}
Cell Flag(bool value) {
  return {value ? "true" : "false", false};
}
Cell Text(std::string text) {
  return {std::move(text), true};
}

}  // namespace

std::optional<std::string> HeaderFormatWord(const NES_class& header) {
  // The size is tested first, so a shorter or empty `raw` gives nothing. NES 2.0 is tested before
  // `dirty`, so such a header is "nes2" whatever that flag says.
  if (header.raw.size() < 4 || header.raw.compare(0, 4, "NES\x1A") != 0) return std::nullopt;
  if (header.IsNes2()) return "nes2";
  return header.dirty ? "dirty" : "ines";
}

std::string MirroringWord(const NES_class& header) {
  std::string word = header.mirroring;
  // tolower is undefined for negative values, which a plain char may hold, hence the unsigned char
  // parameter.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

// The views point at string literals, so they stay valid after the vector is gone. There are 15
// names, or 17 with the databases.
std::vector<std::string_view> DataCsvColumns(bool with_databases) {
  std::vector<std::string_view> columns = {"path",        "size",      "mapper",    "submapper",
                                           "mapper_name", "prg_bytes", "chr_bytes", "prg_ram_bytes",
                                           "mirroring",   "battery",   "trainer",   "four_screen",
                                           "format",      "crc32",     "sha1"};
  if (with_databases) columns.insert(columns.end(), {"status", "title"});
  return columns;
}

// The guard goes in before the quoting, so it lands inside the quotes: with a comma as separator,
// the text =a"b becomes '=a"b and then "'=a""b". Only the separator in use forces quotes, so a;b
// stays bare in a comma-separated list.
std::string DataCsvCell(std::string_view text, bool is_text, char separator) {
  std::string cell;
  if (is_text && !text.empty() &&
      (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
       text[0] == '\r'))
    cell = "'";
  cell += text;
  if (cell.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void WriteDataCsv(const std::filesystem::path& folder, std::span<const tf_list> entries,
                  char separator, const DataCsvIdentify& identify,
                  const std::function<void(std::string_view)>& sink) {
  const auto line = [separator](const std::vector<Cell>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) text += separator;
      text += DataCsvCell(cells[i].text, cells[i].is_text, separator);
    }
    return text.append(kEol);
  };
  std::vector<Cell> head;
  // An empty `identify` drops the two database names here and their cells below, which keeps the
  // header and the rows equally wide.
  for (const std::string_view name : DataCsvColumns(static_cast<bool>(identify)))
    head.push_back(Text(std::string(name)));
  sink(line(head));

  NES_class header;
  for (const tf_list& entry : entries) {
    if (entry.kind != EntryKind::Nes) continue;
    const std::filesystem::path path = folder / entry.file;
    // `header` is reused for each ROM and must be filled before HashRomData, which takes it along
    // with the path.
    ReadNesHeader(path, header);
    const RomHash hash = HashRomData(path, header);
    // A negative size is written as 0; cast directly, -1 would come out as 18446744073709551615.
    std::vector<Cell> cells = {
        Text(path.string()),
        Number(static_cast<std::uint64_t>(std::max<std::int64_t>(entry.size, 0))),
        Number(static_cast<std::uint64_t>(header.mapper)),
        Number(static_cast<std::uint64_t>(header.submapper)),
        Text(std::string(MapperNameOf(header.mapper))),
        Number(header.prg_bytes),
        Number(header.chr_bytes),
        Number(header.prg_ram_bytes),
        Text(MirroringWord(header)),
        Flag(header.battery),
        Flag(header.trainer),
        Flag(header.four_screen),
        Text(HeaderFormatWord(header).value_or("")),
        Text(hash.crc32_hex),
        Text(hash.sha1_hex)};
    if (identify) {
      const DataCsvMatch match = identify(path);
      cells.push_back(Text(match.status));
      cells.push_back(Text(match.title.value_or("")));
    }
    sink(line(cells));
  }
}

void ExportDataCsv(const std::filesystem::path& folder, std::span<const tf_list> entries,
                   char separator, const DataCsvIdentify& identify,
                   const std::filesystem::path& out) {
  // The same paths WriteDataCsv will read, given to AtomicFile along with `out`, which must not be
  // one of them.
  std::vector<std::filesystem::path> inputs;
  for (const tf_list& entry : entries)
    if (entry.kind == EntryKind::Nes) inputs.push_back(folder / entry.file);
  AtomicFile file(out, inputs);
  WriteDataCsv(folder, entries, separator, identify,
               [&file](std::string_view text) { file.Write(text.data(), text.size()); });
  // Reached only when every row was written: an exception from a ROM or from `identify` leaves the
  // function before the commit.
  file.Commit();
}

}  // namespace kestrel
