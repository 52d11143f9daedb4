/*
 * Packs the node amounts into the binary table and unpacks them again. Both directions reverse the
 * ink order: a node {10, 20, 30, 40, 50, 60} is stored as 60, 50, 40, 30, 20, 10, 0, 0.
 */
#include "lut_file.h"

#include <cstring>

#include "base/le_io.h"

namespace kr::orvane {

std::vector<std::uint8_t> LutFileImage(const std::vector<NodeInks>& nodes) {
  std::vector<std::uint8_t> out(kLutFileSize, 0);
  le::PutI32(out.data(), kLutTag);
  static const char kId[] = "orvane 65x65x65 a,b,J G,O,Y,M,C,K";
  std::memcpy(out.data() + 4, kId, sizeof kId - 1);
  // Missing nodes keep the zeros of the fresh buffer, surplus ones are dropped.
  for (std::size_t e = 0; e < kLutEntries && e < nodes.size(); ++e) {
    std::uint8_t* p = out.data() + kLutHeaderSize + e * 8;
    const NodeInks& n = nodes[e];
    p[0] = n[5];
    p[1] = n[4];
    p[2] = n[3];
    p[3] = n[2];
    p[4] = n[1];
    p[5] = n[0];
  }
  return out;
}

std::vector<NodeInks> ReadLutImage(const std::vector<std::uint8_t>& image) {
  // The size is tested first, so the tag is read from an image that has those bytes.
  if (image.size() != kLutFileSize || le::GetI32(image.data()) != kLutTag) return {};
  std::vector<NodeInks> nodes(kLutEntries);
  for (std::size_t e = 0; e < kLutEntries; ++e) {
    const std::uint8_t* p = image.data() + kLutHeaderSize + e * 8;
    nodes[e] = {p[5], p[4], p[3], p[2], p[1], p[0]};
  }
  return nodes;
}

}  // namespace kr::orvane
