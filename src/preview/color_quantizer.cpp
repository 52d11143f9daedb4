/*
 * Reduces a picture's colours to a limited palette with an octree. Each colour walks down from the
 * root by one bit of red, green and blue per level and is summed in a leaf; when there are too
 * many leaves, Reduce folds the deepest inner nodes into leaves. Colours then returns each leaf's
 * average. Nodes refer to each other by index into one vector, with -1 for none, and freed slots
 * are reused.
 */
#include "preview/color_quantizer.h"

#include <algorithm>

namespace kr {

TColorQuantizer::TColorQuantizer(int maxColours, int colourBits)
    : MaxColours_(std::max(1, maxColours)),
      ColourBits_(std::clamp(colourBits, 1, 8)),
      Reducible_(static_cast<std::size_t>(std::clamp(colourBits, 1, 8)), -1) {}

std::int32_t TColorQuantizer::NewNode(int depth) {
  std::int32_t n;
  if (!Free_.empty()) {
    n = Free_.back();
    Free_.pop_back();
    // Resets the reused slot, which still holds the sums and links of its former node.
    Nodes_[static_cast<std::size_t>(n)] = TOctreeNode{};
  } else {
    n = static_cast<std::int32_t>(Nodes_.size());
    Nodes_.emplace_back();
  }
  TOctreeNode& node = Nodes_[static_cast<std::size_t>(n)];
  if (depth == ColourBits_) {
    node.Leaf = true;
    ++LeafCount_;
  } else {
    // At the head of its depth's reducible list.
    node.Next = Reducible_[static_cast<std::size_t>(depth)];
    Reducible_[static_cast<std::size_t>(depth)] = n;
  }
  return n;
}

void TColorQuantizer::FreeNode(std::int32_t n) { Free_.push_back(n); }

void TColorQuantizer::AddColour(int r, int g, int b) {
  if (Root_ < 0) Root_ = NewNode(0);
  std::int32_t n = Root_;
  for (int depth = 0;; ++depth) {
    TOctreeNode* node = &Nodes_[static_cast<std::size_t>(n)];
    if (node->Leaf) {
      ++node->Count;
      node->SumR += static_cast<std::uint64_t>(r);
      node->SumG += static_cast<std::uint64_t>(g);
      node->SumB += static_cast<std::uint64_t>(b);
      break;
    }
    const int m = 128 >> depth, shift = 7 - depth;
    // Takes one bit per channel, red highest: 200, 100, 50 gives child 4 at depth 0 and 6 at depth
    // 1.
    const int child = ((r & m) >> shift) * 4 + ((g & m) >> shift) * 2 + ((b & m) >> shift);
    std::int32_t c = node->Child[child];
    if (c < 0) {
      c = NewNode(depth + 1);  // may move Nodes_
      // Indexed afresh because growing the vector leaves the pointer taken above dangling.
      Nodes_[static_cast<std::size_t>(n)].Child[child] = c;
    }
    n = c;
  }
  while (LeafCount_ > MaxColours_) Reduce();
}

void TColorQuantizer::Reduce() {
  // Searching from the deepest level ensures that the chosen node's children are all leaves, so
  // their sums are complete.
  int level = ColourBits_ - 1;
  while (level > 0 && Reducible_[static_cast<std::size_t>(level)] < 0) --level;
  const std::int32_t n = Reducible_[static_cast<std::size_t>(level)];
  if (n < 0) return;  // nothing left to merge
  TOctreeNode& node = Nodes_[static_cast<std::size_t>(n)];
  Reducible_[static_cast<std::size_t>(level)] = node.Next;
  int children = 0;
  for (std::int32_t& c : node.Child) {
    if (c < 0) continue;
    const TOctreeNode& child = Nodes_[static_cast<std::size_t>(c)];
    node.Count += child.Count;
    node.SumR += child.SumR;
    node.SumG += child.SumG;
    node.SumB += child.SumB;
    FreeNode(c);
    c = -1;
    ++children;
  }
  node.Leaf = true;
  // The children vanish and their parent becomes a leaf: merging three lowers the count by two,
  // merging one leaves it unchanged, hence the loop in AddColour.
  LeafCount_ -= children - 1;
}

void TColorQuantizer::AddPicture(const KRBitmap& pic) {
  const int bytes = pic.BitsPerPixel / 8;
  for (std::int32_t y = 0; y < pic.Height; ++y) {
    const std::uint8_t* p = pic.Bits + static_cast<std::ptrdiff_t>(y) * pic.Stride;
    // Pixels are stored blue, green, red; a fourth byte, if present, is skipped.
    for (std::int32_t x = 0; x < pic.Width; ++x, p += bytes) AddColour(p[2], p[1], p[0]);
  }
}

void TColorQuantizer::Collect(std::int32_t n, std::vector<Rgb8>& out) const {
  const TOctreeNode& node = Nodes_[static_cast<std::size_t>(n)];
  if (node.Leaf) {
    // Guards the divisions below, which round down.
    if (node.Count == 0) return;
    out.push_back({static_cast<int>(node.SumR / node.Count), static_cast<int>(node.SumG / node.Count),
                   static_cast<int>(node.SumB / node.Count)});
    return;
  }
  for (std::int32_t c : node.Child)
    if (c >= 0) Collect(c, out);
}

std::vector<Rgb8> TColorQuantizer::Colours() const {
  std::vector<Rgb8> out;
  if (Root_ >= 0) Collect(Root_, out);
  return out;
}

}  // namespace kr
