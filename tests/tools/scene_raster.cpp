#include "scene_raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

extern "C" {
#include "scene.h"
}

namespace ks::test {
namespace {
struct Vertex {
  double x, y;        // window pixels, y down
  double attr[4];     // colour (0-1) or texture coordinates
};

// NDC (y up) to window pixels with the full-target viewport; row 0 is the top.
Vertex to_window(double x, double y, const double (&attr)[4]) {
  Vertex v{(x + 1.0) * 0.5 * SCENE_WIDTH, (1.0 - y) * 0.5 * SCENE_HEIGHT, {attr[0], attr[1], attr[2], attr[3]}};
  return v;
}

double edge(const Vertex& a, const Vertex& b, double px, double py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// With the triangle wound so that its area is positive (y down), a sample on an edge belongs
// to it only for a left edge (going up) or a top edge (horizontal, going right).
bool top_left(const Vertex& a, const Vertex& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dy < 0 || (dy == 0 && dx > 0);
}

uint8_t to_unorm8(double v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return uint8_t(std::floor(v * 255.0 + 0.5));
}

// Calls shade(x, y, interpolated attributes) for every pixel centre the triangle covers.
template <typename Shade>
void triangle(Vertex a, Vertex b, Vertex c, Shade shade) {
  if (edge(a, b, c.x, c.y) < 0) std::swap(b, c);
  const double area = edge(a, b, c.x, c.y);
  if (area <= 0) return;
  const bool tlAB = top_left(a, b), tlBC = top_left(b, c), tlCA = top_left(c, a);
  const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
  const int x1 = std::min(SCENE_WIDTH - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
  const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
  const int y1 = std::min(SCENE_HEIGHT - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double eab = edge(a, b, px, py), ebc = edge(b, c, px, py), eca = edge(c, a, px, py);
      auto inside = [](double e, bool tl) { return e > 0 || (e == 0 && tl); };
      if (!inside(eab, tlAB) || !inside(ebc, tlBC) || !inside(eca, tlCA)) continue;
      // Barycentric weights: each vertex's is the opposite edge's function over the area.
      const double wa = ebc / area, wb = eca / area, wc = eab / area;
      double attr[4];
      for (int i = 0; i < 4; ++i) attr[i] = wa * a.attr[i] + wb * b.attr[i] + wc * c.attr[i];
      shade(x, y, attr);
    }
}
}  // namespace

SceneImage rasterise_scene() {
  SceneImage img;
  img.width = SCENE_WIDTH;
  img.height = SCENE_HEIGHT;
  img.rgb.resize(size_t(SCENE_WIDTH) * SCENE_HEIGHT * 3);
  img.owner.assign(size_t(SCENE_WIDTH) * SCENE_HEIGHT, 0);
  uint8_t drawing = 0;
  for (size_t i = 0; i < img.rgb.size(); i += 3) {
    img.rgb[i] = SCENE_CLEAR_R;
    img.rgb[i + 1] = SCENE_CLEAR_G;
    img.rgb[i + 2] = SCENE_CLEAR_B;
  }
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = img.rgb.data() + 3 * (size_t(y) * SCENE_WIDTH + size_t(x));
    p[0] = r, p[1] = g, p[2] = b;
    img.owner[size_t(y) * SCENE_WIDTH + size_t(x)] = drawing;
  };

  Vertex t[3];
  for (int i = 0; i < 3; ++i) {
    const SceneColourVertex& v = scene_triangle[i];
    const double colour[4] = {v.r / 255.0, v.g / 255.0, v.b / 255.0, v.a / 255.0};
    t[i] = to_window(v.x, v.y, colour);
  }
  drawing = 1;
  triangle(t[0], t[1], t[2], [&](int x, int y, const double* c) {
    put(x, y, to_unorm8(c[0]), to_unorm8(c[1]), to_unorm8(c[2]));
  });

  // The quad as two triangles sharing the diagonal from its first to its third corner.
  Vertex q[4];
  for (int i = 0; i < 4; ++i) {
    const SceneTextureVertex& v = scene_quad[i];
    const double uv[4] = {v.u, v.v, 0, 1};
    q[i] = to_window(v.x, v.y, uv);
  }
  auto texel = [&](int x, int y, const double* uv) {
    auto index = [](double u) {
      const int i = int(std::floor(u * SCENE_TEXTURE_SIZE));
      return i < 0 ? 0 : i >= SCENE_TEXTURE_SIZE ? SCENE_TEXTURE_SIZE - 1 : i;  // clamp
    };
    const int tx = index(uv[0]), ty = index(uv[1]);
    put(x, y, SCENE_TEXEL_R(tx, ty), SCENE_TEXEL_G(tx, ty), SCENE_TEXEL_B(tx, ty));
  };
  drawing = 2;
  triangle(q[0], q[1], q[2], texel);
  triangle(q[0], q[2], q[3], texel);
  return img;
}
}  // namespace ks::test
