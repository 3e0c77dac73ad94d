#pragma once
// The ROM list of a folder as plain data for scripts and spreadsheets: one header line
// of column names (those of kestrel-cli info --json), one row per .nes file, nothing
// before or after. RFC 4180 quoting, CR LF line ends; comma- or TAB-separated.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "browser/listing.h"
#include "core/ines.h"

namespace kestrel {

// "ines", "nes2", "dirty" (an iNES header with foreign bytes in 7-15), or nothing
// without the NES<1A> signature.
std::optional<std::string> HeaderFormatWord(const NES_class& header);
// "horizontal" or "vertical".
std::string MirroringWord(const NES_class& header);

// What the databases say of a ROM, for the two columns they add.
struct DataCsvMatch {
  std::string status;  // "ok", "header-differs", "bad-dump", "overdump", "unknown"
  std::optional<std::string> title;
};
using DataCsvIdentify = std::function<DataCsvMatch(const std::filesystem::path& rom)>;

// The column names, in order; "status" and "title" last when `with_databases`.
std::vector<std::string_view> DataCsvColumns(bool with_databases);

// One cell as written: a text cell starting with "=", "+", "-", "@", TAB or CR gets a
// leading "'" so a spreadsheet does not run it as a formula; a cell holding the
// separator, a double quote, CR or LF is put in double quotes with its quotes doubled.
std::string DataCsvCell(std::string_view text, bool is_text, char separator);

// The whole list, in pieces to `sink`: the header line, then a row for each .nes entry
// of `entries` (in their order), read from `folder`. With `identify` the databases'
// columns too. Throws IoError at a ROM that cannot be read.
void WriteDataCsv(const std::filesystem::path& folder, std::span<const tf_list> entries,
                  char separator, const DataCsvIdentify& identify,
                  const std::function<void(std::string_view)>& sink);
// The list written to `out` atomically: a failure leaves no file and an old one as it
// was. `out` must not be one of the listed ROMs.
void ExportDataCsv(const std::filesystem::path& folder, std::span<const tf_list> entries,
                   char separator, const DataCsvIdentify& identify,
                   const std::filesystem::path& out);

}  // namespace kestrel
