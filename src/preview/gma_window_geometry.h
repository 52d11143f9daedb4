// Arrangement of the GMA windows inside the window list: snapping a moved
// window to its neighbours, tiling, cascading, the placement offset of new
// windows and the numbered descriptions of added windows. Pixels throughout,
// relative to the list's client panel.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr {

inline constexpr int kSnapDistance = 6;  // T: edges closer than this snap together

struct WindowRect {
  int X = 0, Y = 0, W = 0, H = 0;  // left, top, width, height
};
struct WindowPoint {
  int X = 0, Y = 0;
  bool operator==(const WindowPoint&) const = default;
};

// The position of a window of size w × h proposed at (x, y) after snapping to
// `others` (the other visible windows, in list order). x and y are first raised
// to 0; each other window is then taken in turn, its tests all made with x and y
// as they stood at the start of its turn: side by side (vertical ranges within
// T) the touching edges meet, then tops or bottoms, then lefts or rights align;
// one above the other (horizontal ranges within T) the facing edges meet, then
// the same alignments.
WindowPoint SnapWindowPosition(int x, int y, int w, int h, std::span<const WindowRect> others);

// Tiling: left to right in rows as wide as `panelWidth`; a window that would
// pass the right edge starts a new row, its height below the previous row's
// top. The first window of a row is always placed at x = 0.
std::vector<WindowPoint> TilePositions(std::span<const WindowRect> windows, int panelWidth);
// Cascading: window i at (50 i, 50 i).
std::vector<WindowPoint> CascadePositions(int count);

// The placement offset after a change of the list: +18 while the list has
// windows, back to 0 once above listWidth - 200; 0 for an empty list.
int NextPlacementOffset(int offset, int windowCount, int listWidth);

// The description of an added window: `desc` without anything from its first
// " [" on, then " [n]" with n the number of windows before adding; at most 40
// characters. "Photo [3]" with two windows open becomes "Photo [2]".
std::string NumberedDescription(std::string_view desc, int windowsBefore);

}  // namespace kr
