#pragma once
// What a row of the file list and of the drive box looks like, and how names and the
// path label are shortened to fit. No Qt: text widths come from a measuring function.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "browser/listing.h"

namespace kestrel {

// Width in pixels of a UTF-8 text in the font at hand.
using TextWidth = std::function<int(std::string_view)>;

inline constexpr int kListRowHeight = 16;

struct RowStyle {
  std::uint32_t text_rgb = 0xC8C8C8;  // 0xRRGGBB
  std::string icon;                   // resource name, empty for none
  std::string size_text;
};

// Background of row `index`: black and RGB(30,30,30) in turn.
std::uint32_t RowBackground(int index);

RowStyle ListRowStyle(const tf_list& entry);

// The name as the row shows it: cut at the end and followed by "..." when it would run
// into the size text. `client_width` is the list's client width.
std::string FitRowName(const std::string& name, int client_width, int size_text_width,
                       const TextWidth& width);

// The current folder as Label4 shows it in `max_width` pixels: the root and the last
// name stay, the leading folders give way to "..." one at a time (/.../roms/nes), then
// the root goes (.../nes), then only the last name is left.
std::string EllipsizePath(const std::string& path, int max_width, const TextWidth& width);

// `text` in `max_width` pixels: whole when it fits, else its start and its end with
// "..." between them, as much of each as fits (a long mount path keeps its volume's
// kind at the end).
std::string EllipsizeMiddle(const std::string& text, int max_width, const TextWidth& width);

// Icon of a drive box row from the type word of its volume. The type word is kept with
// the row, so a volume shown under its label still gets the icon of its kind.
std::string DriveIconName(std::string_view type_word, bool floppy);

// Removes the last UTF-8 character of `text`.
void PopLastCharacter(std::string& text);

}  // namespace kestrel
