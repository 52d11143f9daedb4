/*
 * Works out window positions by integer arithmetic on the rectangles passed in, keeping no state
 * between calls. Snapping walks the neighbours in order and carries the adjusted x and y into the
 * next one's turn, so where several are in reach a later one can override an earlier one. Tiling,
 * cascading and the placement offset do not depend on it.
 */
#include "preview/gma_window_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace kr {

namespace {

// Tops or bottoms, then lefts or rights, tested on the turn's starting x0, y0.
void Align(int x0, int y0, int w, int h, const WindowRect& o, int& x, int& y) {
  const int t = kSnapDistance;
  // The test is strict: with the other top at 100, a top at 105 snaps to 100 and one at 106 stays.
  if (std::abs(y0 - o.Y) < t) y = o.Y;
  else if (std::abs(y0 + h - (o.Y + o.H)) < t) y = o.Y + o.H - h;
  if (std::abs(x0 - o.X) < t) x = o.X;
  else if (std::abs(x0 + w - (o.X + o.W)) < t) x = o.X + o.W - w;
}

}  // namespace

WindowPoint SnapWindowPosition(int x, int y, int w, int h, std::span<const WindowRect> others) {
  const int t = kSnapDistance;
  x = std::max(x, 0);
  y = std::max(y, 0);
  for (const WindowRect& o : others) {
    const int x0 = x, y0 = y;
    const int left = o.X, top = o.Y, right = o.X + o.W, bottom = o.Y + o.H;
    if (y0 + h + t >= top && bottom >= y0 - t) {
      if (std::abs(x0 - right) < t) x = right;
      else if (std::abs(x0 + w - left) < t) x = left - w;
      Align(x0, y0, w, h, o, x, y);
    }
    if (x0 + w + t >= left && x0 + t <= right) {
      if (std::abs(y0 + h - top) < t) y = top - h;
      else if (std::abs(y0 - bottom) < t) y = bottom;
      Align(x0, y0, w, h, o, x, y);
    }
  }
  return {x, y};
}

std::vector<WindowPoint> TilePositions(std::span<const WindowRect> windows, int panelWidth) {
  std::vector<WindowPoint> out;
  out.reserve(windows.size());
  int x = 0, y = 0;
  for (const WindowRect& r : windows) {
    if (x > 0 && x + r.W > panelWidth) {
      x = 0;
      y += r.H;
    }
    out.push_back({x, y});
    x += r.W;
  }
  return out;
}

std::vector<WindowPoint> CascadePositions(int count) {
  std::vector<WindowPoint> out;
  for (int i = 0; i < count; ++i) out.push_back({50 * i, 50 * i});
  return out;
}

int NextPlacementOffset(int offset, int windowCount, int listWidth) {
  if (windowCount <= 0) return 0;
  offset += 18;
  // With a list 300 wide, 72 gives 90, while 90 gives 108, which is above 100 and wraps to 0.
  return offset > listWidth - 200 ? 0 : offset;
}

std::string NumberedDescription(std::string_view desc, int windowsBefore) {
  // Without a " [" find returns npos, and the min then keeps the whole text.
  std::string out(desc.substr(0, std::min(desc.find(" ["), desc.size())));
  out += " [" + std::to_string(windowsBefore) + "]";
  if (out.size() > 40) out.resize(40);
  return out;
}

}  // namespace kr
