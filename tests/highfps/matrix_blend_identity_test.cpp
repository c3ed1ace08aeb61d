// The matrix blend gives, bit for bit, what it gave before its latency work: the same words
// and the same result on generated matrix pairs of every kind and at many blend steps.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "fps60_fixture.h"
#include "highfps/matrix_hooks.h"
#include "matrix_blend_reference.h"

namespace ks::fps60::test {
namespace {
class HighFpsBlendIdentity : public Fps60Test {};

struct Rot {
  f64 x, y, z, w;
};

// A 3x4 matrix of rotation q, column scales and translation, rounded to floats.
std::vector<u32> compose(const Rot& q, const f64 scale[3], const f64 move[3]) {
  const f64 n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const f64 x = q.x / n, y = q.y / n, z = q.z / n, w = q.w / n;
  const f64 r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                       {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                       {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  std::vector<u32> m(12);
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) m[4 * row + c] = bits(static_cast<f32>(r[row][c] * scale[c]));
    m[4 * row + 3] = bits(static_cast<f32>(move[row]));
  }
  return m;
}

// q turned further by `angle` radians about a random axis.
Rot turn(const Rot& q, f64 angle, std::mt19937_64& g) {
  std::normal_distribution<f64> nd;
  f64 ax = nd(g), ay = nd(g), az = nd(g);
  const f64 len = std::sqrt(ax * ax + ay * ay + az * az);
  const f64 s = std::sin(angle / 2) / len, c = std::cos(angle / 2);
  ax *= s, ay *= s, az *= s;
  return {c * q.x + ax * q.w + ay * q.z - az * q.y, c * q.y - ax * q.z + ay * q.w + az * q.x,
          c * q.z + ax * q.y - ay * q.x + az * q.w, c * q.w - ax * q.x - ay * q.y - az * q.z};
}

Rot random_rotation(std::mt19937_64& g) {
  std::normal_distribution<f64> nd;
  return {nd(g), nd(g), nd(g), nd(g)};
}

// Replaces words of m with the awkward values the blend must refuse or pass through.
void spoil(std::vector<u32>& m, std::mt19937_64& g) {
  const u32 bad[] = {0x7FC00000u, 0x7F800000u, 0xFF800000u, bits(1e7f), bits(-2e7f), bits(1e-31f), 0x00000001u,
                     0x80000000u, 0u};
  const u32 which = static_cast<u32>(g() % 12);
  m[which] = bad[g() % std::size(bad)];
}

void expect_same(const std::vector<u32>& p, const std::vector<u32>& l, f32 t, const char* kind, u32 round) {
  blend_step.store(t);
  u32 want[12], got[12];
  std::fill(std::begin(want), std::end(want), 0xDEADBEEFu);
  std::fill(std::begin(got), std::end(got), 0xDEADBEEFu);
  const bool want_ok = reference::reference_blend_matrix(p.data(), l.data(), want);
  const bool got_ok = blend_matrix(p.data(), l.data(), got);
  ASSERT_EQ(got_ok, want_ok) << kind << " round " << round << " t " << t;
  for (int i = 0; i < 12; ++i) ASSERT_EQ(got[i], want[i]) << kind << " round " << round << " t " << t << " word " << i;
}

TEST_F(HighFpsBlendIdentity, EveryKindOfPairGivesTheSameBitsAsBefore) {
  std::mt19937_64 g(20261227);
  std::uniform_real_distribution<f64> unit(0.0, 1.0);
  std::uniform_real_distribution<f32> step(0.0f, 1.0f);
  const f32 steps[] = {0.5f, 0.25f, 0.75f, 1.0f / 3, 2.0f / 3, 0.0f, 1.0f, 0.5f + 0x1p-24f, 0.5f - 0x1p-25f, 0.1f};
  auto scales = [&](f64 out[3]) {
    for (int c = 0; c < 3; ++c) {
      const u64 k = g() % 8;
      out[c] = k == 0 ? 1.0 : k == 1 ? std::exp2(unit(g) * 40 - 30) : 0.05 + 4 * unit(g);
    }
  };
  auto moves = [&](f64 out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = (unit(g) - 0.5) * std::exp2(unit(g) * 24 - 4);
  };
  for (u32 round = 0; round < 60000; ++round) {
    const Rot a = random_rotation(g);
    Rot b;
    const u64 kind = round % 10;
    if (kind < 3) {
      b = turn(a, unit(g) * M_PI * 1.2, g);  // up to well past the 100-degree limit
    } else if (kind < 5) {
      b = turn(a, std::exp2(-unit(g) * 22) , g);  // tiny turns around both small-angle limits
    } else if (kind == 5) {
      b = turn(a, 2 * std::acos(0.64) + (unit(g) - 0.5) * 1e-3, g);  // at the 100-degree limit
    } else if (kind == 6) {
      b = turn(a, M_PI, g);  // half a turn
    } else {
      b = random_rotation(g);
    }
    f64 sa[3], sb[3], ta[3], tb[3];
    scales(sa);
    scales(sb);
    moves(ta);
    moves(tb);
    if (kind == 7) std::copy(sa, sa + 3, sb);
    std::vector<u32> p = compose(a, sa, ta), l = compose(b, sb, tb);
    if (kind == 8) {
      // A mirrored input, a collapsed column or a sheared one.
      const u64 k = g() % 3;
      std::vector<u32>& m = g() % 2 ? p : l;
      const u32 c = static_cast<u32>(g() % 3);
      for (u32 r = 0; r < 3; ++r) {
        const u32 i = 4 * r + c;
        if (k == 0) m[i] ^= 0x80000000u;
        if (k == 1) m[i] = 0;
        if (k == 2) m[i] = bits(flt(m[i]) + 0.3f * flt(m[4 * r + (c + 1) % 3]));
      }
    }
    if (kind == 9) spoil(g() % 2 ? p : l, g);
    if (round % 97 == 0) l = p;  // a still matrix
    expect_same(p, l, steps[round % std::size(steps)], "generated", round);
    expect_same(p, l, step(g), "generated, random step", round);
    if (HasFatalFailure()) return;
  }
}

// The quaternion conversion has four branches chosen by the largest diagonal term; rotations
// of 0 to 180 degrees about each axis and the diagonals reach all of them, and their ties.
TEST_F(HighFpsBlendIdentity, EveryConversionBranchAndTieGivesTheSameBitsAsBefore) {
  const f64 one[3] = {1, 1, 1}, none[3] = {0, 0, 0};
  const Rot axes[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {0, 1, 1, 0}};
  for (const Rot& axis : axes) {
    const f64 n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    for (int deg = 0; deg <= 180; deg += 5) {
      const f64 h = deg * M_PI / 360;
      const Rot q = {axis.x / n * std::sin(h), axis.y / n * std::sin(h), axis.z / n * std::sin(h), std::cos(h)};
      const std::vector<u32> m = compose(q, one, none);
      for (int other = deg - 100; other <= deg + 100; other += 25) {
        const f64 k = other * M_PI / 360;
        const Rot r = {axis.x / n * std::sin(k), axis.y / n * std::sin(k), axis.z / n * std::sin(k), std::cos(k)};
        for (f32 t : {0.5f, 0.3f, 0.9f}) expect_same(m, compose(r, one, none), t, "axis", static_cast<u32>(deg));
      }
    }
  }
}
}  // namespace
}  // namespace ks::fps60::test
