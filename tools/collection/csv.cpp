/*
 * Builds the ROM list as text and passes it piece by piece to a sink. ExportRomList supplies a
 * sink that writes to an AtomicFile and commits it only when WriteRomList has reached the closing
 * lines. Each .nes entry has its header read just before its row is made, so an unreadable ROM
 * stops the list midway with an exception.
 */
#include "tools/collection/csv.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/file_io.h"
#include "core/product.h"
#include "platform/os.h"

namespace kestrel {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEol = "\r\n";

const char* Flag(bool on) { return on ? "+" : "-"; }

}  // namespace

// Example: a;"b" becomes "a;""b""", while plain text comes back unchanged.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvFileNameField(std::string_view name) {
  // The empty test comes first because front() needs a character. A name such as =A;1 gets its
  // apostrophe before quoting and comes out as "'=A;1".
  if (name.empty() || std::string_view("=+-@\t\r").find(name.front()) == std::string_view::npos)
    return CsvField(name);
  return CsvField("'" + std::string(name));
}

std::string CsvRow(const tf_list& entry, const NES_class& header) {
  // The order must match kCsvTitleLine column by column.
  const std::string fields[] = {
      CsvFileNameField(entry.name + std::string(KindText(entry.kind))),
      std::to_string(header.prg_kb),
      std::to_string(header.chr_kb),
      std::to_string(header.ram_kb),
      CsvField(MapperNameOf(header.mapper)),
      header.mirroring,
      Flag(header.battery),
      Flag(header.trainer),
      Flag(header.four_screen),
      Flag(header.vs_system),
      Flag(header.ntsc)};
  std::string row;
  // The last field gets its semicolon too, as the title line does.
  for (const std::string& field : fields) row.append(field).append(";");
  return row;
}

std::string CsvMoment(std::string_view date, std::string_view time, bool midnight) {
  std::string moment(date);
  if (!midnight) moment.append(" ").append(time);
  return moment;
}

std::string CsvMomentAt(std::time_t when) {
  const std::tm local = LocalTime(when);
  const auto format = [&](const char* pattern) {
    char text[128];
    // strftime returns the length written, or 0 if the text does not fit, which gives an empty
    // string.
    return std::string(text, std::strftime(text, sizeof text, pattern, &local));
  };
  const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
  return CsvMoment(format("%x"), format("%X"), midnight);
}

bool WriteRomList(const fs::path& folder, std::span<const tf_list> entries, std::string_view moment,
                  const std::function<void(std::string_view)>& sink, Progress* progress) {
  std::string head;
  for (const std::string_view line : {kProductBanner, kHomepageUrl}) head.append(line).append(kEol);
  head.append("Today is ").append(moment).append(kEol);
  head.append(kEol).append(kCsvTitleLine).append(kEol);
  sink(head);

  // Counts just the .nes entries, so the final Update equals the total given to Start.
  if (progress)
    progress->Start(
        static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                       [](const tf_list& e) { return e.kind == EntryKind::Nes; })));
  NES_class header;
  int rows = 0;
  for (const tf_list& entry : entries) {
    if (entry.kind != EntryKind::Nes) continue;
    // Polled before the header is read, so a cancel leaves whole rows in the sink but no closing
    // lines.
    if (IsCancelled(progress)) return false;
    ReadNesHeader(folder / entry.file, header);
    sink(CsvRow(entry, header) + std::string(kEol));
    if (progress) progress->Update(++rows, {});
  }
  sink(std::string(kEol) + "Thank you for using!" + std::string(kEol) + "Goodluck!" +
       std::string(kEol));
  return true;
}

bool ExportRomList(const fs::path& folder, std::span<const tf_list> entries,
                   std::string_view moment, const fs::path& out, Progress* progress) {
  // The same entries WriteRomList will read, given to the AtomicFile as its inputs.
  std::vector<fs::path> inputs;
  for (const tf_list& entry : entries)
    if (entry.kind == EntryKind::Nes) inputs.push_back(folder / entry.file);
  AtomicFile file(out, inputs);
  // An uncommitted file goes with `file`.
  if (!WriteRomList(
          folder, entries, moment,
          [&file](std::string_view text) { file.Write(text.data(), text.size()); }, progress))
    return false;
  // Reached only with a complete list; a cancel or an exception leaves before it.
  file.Commit();
  return true;
}

}  // namespace kestrel
