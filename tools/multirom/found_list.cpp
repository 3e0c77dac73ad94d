#include "tools/multirom/found_list.h"

#include <algorithm>
#include <vector>

#include "core/file_io.h"
#include "core/io_error.h"
#include "core/product.h"
#include "core/text.h"

namespace kestrel {
namespace fs = std::filesystem;
namespace {

// The stretch's length, once it is known to lie inside a dump of `dump_size` bytes
// (so the length cannot overflow).
std::uint64_t StretchLength(const fs::path& dump, std::uint64_t dump_size, std::uint64_t begin,
                            std::uint64_t end) {
  if (end < begin) throw IoError(dump, "the stretch ends before it begins");
  if (end >= dump_size) throw IoError(dump, StretchPastEndText(dump_size));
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
    text += OffsetText(row.begin) + "\t" + OffsetText(row.end) + "\t" + PercentText(row) + "\t" +
            NameText(row) + crlf;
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

std::string StretchPastEndText(std::uint64_t dump_size) {
  return "Stretch ends past the end of the dump (" + std::to_string(dump_size) + " bytes)";
}

void SaveGameList(const fs::path& target, const std::string& text,
                  std::span<const fs::path> inputs) {
  AtomicFile out(target, inputs);
  out.Write(text);
  out.Commit();
}

void CheckListNames(const std::vector<FoundRow>& rows, const fs::path& target) {
  for (const FoundRow& row : rows)
    if (row.name.find_first_of("\t\n") != std::string::npos)
      throw IoError(target, "the list cannot hold a name with a TAB or a line feed: " +
                                PlainField(row.name));
}

void SaveFoundList(const fs::path& target, const std::vector<FoundRow>& rows,
                   const AnalyseRequest& searched, const std::string& date_time) {
  CheckListNames(rows, target);
  const std::string dump_text = fs::absolute(searched.dump).lexically_normal().string();
  // The games searched are inputs too: a list saved over one would destroy it.
  std::vector<fs::path> inputs{searched.dump};
  for (const GameFile& game : ListGameFiles(searched.folder)) inputs.push_back(game.path);
  SaveGameList(target, GameListText(rows, searched.part, dump_text, date_time), inputs);
}

std::string ExportFileName(const FoundRow& row) {
  const std::string name = NameText(row);
  const std::size_t keep = name.size() >= 4 ? name.size() - 4 : 0;
  return name.substr(0, keep) + ".prg.bin";
}

ImageSums ExportStretch(const fs::path& dump, std::uint64_t begin, std::uint64_t end,
                        const fs::path& out) {
  const InFile in(dump);
  const std::uint64_t length = StretchLength(dump, in.Size(), begin, end);
  AtomicFile file(out, {{dump}});
  ImageWriter writer(file, ImageFormat::Bin);
  writer.Copy(in, begin, length);
  const ImageSums sums = writer.Finish();
  file.Commit();
  return sums;
}

bool ReplaceStretch(const fs::path& dump, std::uint64_t begin, std::uint64_t end,
                    const fs::path& file) {
  // Everything is checked before the first byte changes: the piece is a regular file
  // and not the dump, fits the stretch, the stretch lies in the dump, the dump opens
  // for writing. Only the write itself can then be cut short.
  const InFile in(file);
  InPlaceFile out(dump);
  if (SameFile(file, dump)) throw IoError(file, kOutputIsInput);
  const std::uint64_t length = StretchLength(dump, out.Size(), begin, end);
  if (in.Size() > length) return false;
  // What goes in comes from a copy, so a piece that changes meanwhile cannot tear it.
  const FileSnapshot snapshot(in);
  const std::uint64_t piece = snapshot.Size();
  if (piece > length) return false;
  out.Reserve(begin, length);
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kStreamBlock)));
  const HoldSignals held;  // SIGINT or SIGTERM waits for the write's end
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t part =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
    const std::size_t from_piece =
        done < piece ? static_cast<std::size_t>(std::min<std::uint64_t>(piece - done, part)) : 0;
    if (from_piece > 0) snapshot.ReadAt(done, buffer.data(), from_piece);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(from_piece),
              buffer.begin() + static_cast<std::ptrdiff_t>(part), 0xFF);
    out.WriteAt(begin + done, buffer.data(), part);
    done += part;
  }
  out.Sync();
  return true;
}

bool ReplaceRow(const fs::path& dump, FoundRow& row, const fs::path& file) {
  if (!ReplaceStretch(dump, row.begin, row.end, file)) return false;
  row.name = file.filename().string();
  row.kind = RowKind::Replaced;
  row.percent.reset();
  return true;
}

}  // namespace kestrel
