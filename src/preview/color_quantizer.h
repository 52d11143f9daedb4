// Octree colour quantiser: at most MaxColours colours for a picture, from the
// top six bits of each channel (six levels below the root, leaves at depth 6).
// After every pixel, while there are too many leaves, the head node of the
// deepest non-empty reducible level (5 down to 1, else 0) is merged into a leaf.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bitmap.h"
#include "colour/colour_types.h"

namespace kr {

class TColorQuantizer {
 public:
  // maxColours of 0 or less means 1.
  explicit TColorQuantizer(int maxColours, int colourBits = 6);

  void AddColour(int r, int g, int b);
  // Every pixel of a checked 24- or 32-bit picture, rows top down, left to right
  // (32-bit pixels count by their B, G, R bytes).
  void AddPicture(const KRBitmap& picture);
  // The leaves in depth-first order (children 0..7), each sum div count.
  std::vector<Rgb8> Colours() const;
  int LeafCount() const { return LeafCount_; }

 private:
  struct TOctreeNode {
    bool Leaf = false;
    std::int32_t Next = -1;  // next node of the same reducible list
    std::uint32_t Count = 0;
    std::uint64_t SumR = 0, SumG = 0, SumB = 0;
    std::int32_t Child[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  };
  std::int32_t NewNode(int depth);
  void FreeNode(std::int32_t n);
  void Reduce();
  void Collect(std::int32_t n, std::vector<Rgb8>& out) const;

  int MaxColours_;
  int ColourBits_;
  int LeafCount_ = 0;
  std::int32_t Root_ = -1;
  std::vector<TOctreeNode> Nodes_;
  std::vector<std::int32_t> Free_;
  std::vector<std::int32_t> Reducible_;  // head of each depth's list, -1 when empty
};

}  // namespace kr
