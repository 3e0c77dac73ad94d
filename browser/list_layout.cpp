/*
 * Works out the colours, icon names and shortened texts that rows and labels are drawn with,
 * keeping no state between calls. Each shortening function returns a text that fits unchanged, and
 * otherwise measures the whole candidate again after every change instead of adding up character
 * widths. Row names and middle cuts lose whole UTF-8 characters, paths lose whole folders.
 */
#include "browser/list_layout.h"

#include <vector>

namespace kestrel {

std::uint32_t RowBackground(int index) { return index % 2 == 0 ? 0x000000 : 0x1E1E1E; }

RowStyle ListRowStyle(const tf_list& entry) {
  RowStyle style;
  if (entry.kind == EntryKind::Nes) {
    style.text_rgb = 0x55AAFF;
    style.icon = "NES";
  } else if (entry.kind == EntryKind::Bin) {
    style.text_rgb = 0x00FF00;
    // The name comes without its .bin, so "game.prg.bin" arrives as "game.prg" and gives ".PRG" in
    // any case.
    const std::string suffix = PieceSuffix(entry.name);
    style.icon = suffix == ".PRG"   ? "PRGFILE"
                 : suffix == ".CHR" ? "CHRFILE"
                 : suffix == ".HDR" ? "HDRFILE"
                                    : "BIN";
  } else if (entry.IsFolder()) {
    style.text_rgb = 0xFFA000;
    style.icon = "FOLDER";
  }
  style.size_text = SizeText(entry);
  return style;
}

void PopLastCharacter(std::string& text) {
  if (text.empty()) return;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, so both bytes of "é" go
  // together.
  std::size_t n = text.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

std::string FitRowName(const std::string& name, int client_width, int size_text_width,
                       const TextWidth& width) {
  if (width(name) <= client_width - size_text_width - 19) return name;
  // With a client width of 200, a size text of 30 and dots of 9, names up to 151 stay whole and
  // longer ones are cut to 142.
  const int limit = client_width - size_text_width - width("...") - 19;
  std::string cut = name;
  while (!cut.empty() && width(cut) > limit) PopLastCharacter(cut);
  return cut + "...";
}

std::string EllipsizeMiddle(const std::string& text, int max_width, const TextWidth& width) {
  if (width(text) <= max_width) return text;
  // The characters, whole: a UTF-8 sequence is never split.
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  std::string head, tail;
  // Characters from front up to, not including, back are the ones still left out.
  std::size_t front = 0, back = chars.size();
  // Taken from both ends in turn while the result still fits.
  for (bool grew = true; grew && front < back;) {
    grew = false;
    if (front < back && width(head + chars[front] + "..." + tail) <= max_width) {
      head += chars[front++];
      grew = true;
    }
    // Tested again because the head may just have taken the last character.
    if (front < back && width(head + "..." + chars[back - 1] + tail) <= max_width) {
      tail.insert(0, chars[--back]);
      grew = true;
    }
  }
  return head + "..." + tail;
}

namespace {

// Drops the first folder of `dir` ("/a/b/" -> "/.../b/", "/.../b/" -> "/.../").
void CutFirstFolder(std::string& dir) {
  const bool rooted = !dir.empty() && dir.front() == '/';
  std::string rest = rooted ? dir.substr(1) : dir;
  // An earlier marker is no folder; left in, it would be cut in place of the next real one.
  if (rest.starts_with(".../")) rest.erase(0, 4);
  const auto slash = rest.find('/');
  rest = slash == std::string::npos ? std::string() : ".../" + rest.substr(slash + 1);
  dir = (rooted ? "/" : "") + rest;
}

}  // namespace

std::string EllipsizePath(const std::string& path, int max_width, const TextWidth& width) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  std::string dir = path.substr(0, slash + 1);
  const std::string name = path.substr(slash + 1);
  if (name.empty()) return path;  // the root itself
  std::string result = path;
  while (!dir.empty() && width(result) > max_width) {
    // CutFirstFolder would turn this into "/", losing the dots before the root. "/roms/nes" goes
    // through "/.../nes" and ".../nes" to "nes".
    if (dir == "/.../")
      dir = ".../";
    else if (dir == "/")
      dir.clear();
    else
      CutFirstFolder(dir);
    result = dir + name;
  }
  return result;
}

std::string DriveIconName(std::string_view type_word, bool floppy) {
  if (type_word == "Removable") return floppy ? "DISKETTA" : "REMOVABLE";
  if (type_word == "Fixed") return "FIXED";
  if (type_word == "CDROM") return "CDR";
  return "REMOTE";  // Remote, RAM and anything else
}

}  // namespace kestrel
