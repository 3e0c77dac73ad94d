#pragma once
// Points and rectangles in pixels, for the numbers of the window and the tools' panels
// that are worked out without Qt.

namespace kestrel::layout {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }    // first column past the rectangle
  int Bottom() const { return top + height; }   // first row past the rectangle
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace kestrel::layout
