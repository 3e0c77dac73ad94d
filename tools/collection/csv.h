#pragma once
// The ROM list of a folder as semicolon-separated text: banner lines, one row per
// .nes file with its decoded header, closing lines; CR LF after every line.

#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "browser/listing.h"
#include "core/ines.h"
#include "core/progress.h"

namespace kestrel {

inline constexpr std::string_view kCsvTitleLine =
    "FileName;PRG size;CHR size;RAM size;Mapper;Mirroring;Battery;Trainger;Four screen RAM;"
    "VS unisystem;NTSC;";

// The save dialog of the export.
inline constexpr std::string_view kCsvDialogTitle = "Save game list";
inline constexpr std::string_view kCsvDialogFilter = "CSV files|*.csv|All files|*.*";
inline constexpr std::string_view kCsvDefaultSuffix = "csv";
inline constexpr std::string_view kCsvProposedName = "gamelist";

// One field as written: a field holding ";", a double quote or a line break is put in
// double quotes with its quotes doubled, so every row keeps its eleven fields.
std::string CsvField(std::string_view text);
// The FileName field: a name starting with "=", "+", "-", "@", TAB or CR gets a leading
// "'" (inside the quotes where it is quoted), so a spreadsheet does not run it as a
// formula. The other fields are left as they are.
std::string CsvFileNameField(std::string_view name);

// The row of a listing entry whose header is `header`, ";" after each field.
std::string CsvRow(const tf_list& entry, const NES_class& header);

// The moment of line 3: the date, a space and the time; the date alone at exactly
// midnight. The texts come formatted in the user's formats.
std::string CsvMoment(std::string_view date, std::string_view time, bool midnight);
// The moment `when` in the formats of the process's LC_TIME (the window and kestrel-cli
// both take the user's).
std::string CsvMomentAt(std::time_t when);

// Writes the whole list in pieces to `sink`: the headers of the .nes entries of
// `entries` (in their order; folders and .bin entries skipped) are read from `folder`.
// Throws IoError at a header that cannot be read. The progress: Start(the number of
// .nes entries), then Update(rows written) after each row; Cancelled is polled before
// each row, and true ends the list there, unfinished: false is returned.
bool WriteRomList(const std::filesystem::path& folder, std::span<const tf_list> entries,
                  std::string_view moment, const std::function<void(std::string_view)>& sink,
                  Progress* progress = nullptr);

// The list written to `out` atomically: a failure or a cancel (false) leaves no file
// and an old one as it was. `out` must not be one of the listed ROMs.
bool ExportRomList(const std::filesystem::path& folder, std::span<const tf_list> entries,
                   std::string_view moment, const std::filesystem::path& out,
                   Progress* progress = nullptr);

}  // namespace kestrel
