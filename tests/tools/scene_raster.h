// A CPU rasteriser of the sample title's scene that reads only the scene header and follows
// the usual rasterisation rules (pixel centres, the top-left rule, linear interpolation,
// round-to-nearest 8-bit conversion, nearest texels), sharing no code with the runtime's
// draw path, so the picture it makes is an independent reference for the whole path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks::test {
using std::size_t;
struct SceneImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;    // rows from the top, three bytes a pixel
  std::vector<uint8_t> owner;  // what covers each pixel: 0 the clear, 1 the triangle, 2 the quad (empty for a file)
  const uint8_t* at(int x, int y) const { return rgb.data() + 3 * (size_t(y) * size_t(width) + size_t(x)); }
  int owner_at(int x, int y) const { return owner[size_t(y) * size_t(width) + size_t(x)]; }
};

SceneImage rasterise_scene();
}  // namespace ks::test
