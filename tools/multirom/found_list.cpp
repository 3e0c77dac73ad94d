#include "tools/multirom/found_list.h"

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/product.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

std::uint64_t StretchLength(const fs::path& dump, std::uint64_t begin, std::uint64_t end) {
  if (end < begin) throw IoError(dump, "the stretch ends before it begins");
  return end - begin + 1;
}

}  // namespace

std::string GameListText(const std::vector<FoundRow>& rows, ChipPart part,
                         const std::string& dump_text, const std::string& date_time) {
  const std::string crlf = "\r\n";
  std::string text;
  text += std::string(kProductBanner) + crlf;
  text += std::string(kHomepageUrl) + crlf;
  text += "Today is " + date_time + crlf;
  text += (part == ChipPart::Prg ? "Game List of PRG part " : "Game List of CHR part ") +
          dump_text + crlf;
  text += crlf;
  text += "Begin offset\tEnd offset\t\t%\tROM Name" + crlf;
  for (const FoundRow& row : rows)
    text += OffsetText(row.begin) + "\t" + OffsetText(row.end) + "\t" + row.percent + "\t" +
            row.name + crlf;
  text += crlf;
  text += "Thank you for using!" + crlf;
  text += "Goodluck!" + crlf;
  return text;
}

std::string LocalDateTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, "%x %X", &local);
  return std::string(text, n);
}

void SaveGameList(const fs::path& target, const std::string& text) {
  WriteFileAtomic(target, text);
}

std::string ExportFileName(const FoundRow& row) {
  const std::size_t keep = row.name.size() >= 4 ? row.name.size() - 4 : 0;
  return row.name.substr(0, keep) + ".prg.bin";
}

void ExportStretch(const fs::path& dump, std::uint64_t begin, std::uint64_t end,
                   const fs::path& out) {
  const Bytes bytes = ReadRange(dump, begin, StretchLength(dump, begin, end));
  WriteFileAtomic(out, bytes);
}

bool ReplaceStretch(const fs::path& dump, std::uint64_t begin, std::uint64_t end,
                    const fs::path& file) {
  const std::uint64_t length = StretchLength(dump, begin, end);
  if (FileSize(file) > length) return false;
  Bytes buffer(length, 0xFF);
  const Bytes content = ReadFile(file);
  // The file may have grown since its size was taken.
  if (content.size() > length) return false;
  std::copy(content.begin(), content.end(), buffer.begin());
  PatchFile(dump, begin, buffer);
  return true;
}

bool ReplaceRow(const fs::path& dump, FoundRow& row, const fs::path& file) {
  if (!ReplaceStretch(dump, row.begin, row.end, file)) return false;
  row.name = file.filename().string();
  row.percent = std::string(kReplacedText);
  return true;
}

}  // namespace kestrel
