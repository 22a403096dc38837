#include "imaging/octree.h"

#include <algorithm>
#include <map>

namespace tramelo::imaging {

namespace {

struct Node {
  std::uint64_t count = 0;
  std::uint64_t sum[3] = {0, 0, 0};
};

// A node of level d is named by the top d bits of each channel, packed as
// r << 10 | g << 5 | b after shifting back to five bits, so names of every
// level sort by red, then green, then blue.
std::uint32_t parent_name(std::uint32_t name, int level) {
  const int shift = 5 - level;
  const std::uint32_t r = (name >> 10) & 31, g = (name >> 5) & 31, b = name & 31;
  return ((r >> shift << shift) << 10) | ((g >> shift << shift) << 5) | (b >> shift << shift);
}

}  // namespace

std::vector<OctreeColour> octree_quantize(const RgbImage& picture, int max_colours) {
  max_colours = std::max(max_colours, 1);
  std::vector<Node> bins(1u << 15);
  const std::uint8_t* p = picture.rgb.data();
  for (std::size_t i = 0, n = picture.pixels(); i < n; ++i, p += 3) {
    Node& node = bins[(static_cast<std::uint32_t>(p[0] >> 3) << 10) |
                      (static_cast<std::uint32_t>(p[1] >> 3) << 5) | (p[2] >> 3)];
    ++node.count;
    node.sum[0] += p[0];
    node.sum[1] += p[1];
    node.sum[2] += p[2];
  }
  // Leaves by name; every leaf sits on the current level + 1 when a level starts.
  std::map<std::uint32_t, Node> leaves;
  for (std::uint32_t k = 0; k < bins.size(); ++k)
    if (bins[k].count) leaves.emplace(k, bins[k]);

  for (int level = 4; level >= 0 && static_cast<int>(leaves.size()) > max_colours; --level) {
    std::map<std::uint32_t, std::vector<std::uint32_t>> children;
    std::map<std::uint32_t, std::uint64_t> weight;
    for (const auto& [name, node] : leaves) {
      const std::uint32_t parent = parent_name(name, level);
      children[parent].push_back(name);
      weight[parent] += node.count;
    }
    std::vector<std::uint32_t> order;
    for (const auto& [parent, kids] : children) order.push_back(parent);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return weight[a] < weight[b];
    });
    for (std::uint32_t parent : order) {
      if (static_cast<int>(leaves.size()) <= max_colours) break;
      Node folded;
      for (std::uint32_t kid : children[parent]) {
        const Node& k = leaves[kid];
        folded.count += k.count;
        for (int c = 0; c < 3; ++c) folded.sum[c] += k.sum[c];
        leaves.erase(kid);
      }
      leaves[parent] = folded;  // a parent's name never equals another level-d leaf's
    }
  }
  std::vector<OctreeColour> out;
  for (const auto& [name, node] : leaves) {
    const double n = static_cast<double>(node.count);
    out.push_back({{node.sum[0] / n, node.sum[1] / n, node.sum[2] / n}, node.count});
  }
  return out;
}

}  // namespace tramelo::imaging
