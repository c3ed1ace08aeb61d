// The value blends: floats, parameters and 3x4 matrices.
#include <cmath>
#include <limits>

#include "fps60_fixture.h"
#include "highfps/matrix_hooks.h"

namespace ks::fps60::test {
namespace {
// Checks the blend functions on raw float bits, from an older value p to a newer value q, with
// blend_step at 0.5 so that blended results are plain midpoints. The scalar rules come first and
// the matrix tests lean on them: a mirrored matrix must match blend_float element by element. The
// fixture starts with a step of 1.0, at which should_blend() is false, so each test stores its own
// step first.
class HighFpsBlend : public Fps60Test {};

TEST_F(HighFpsBlend, FloatsBlendOnlyWhenBothAreUsable) {
  blend_step.store(0.5f);
  const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    f32 p, q, expected;
  } cases[] = {{1.0f, 2.0f, 1.5f}, {-4.0f, 4.0f, 0.0f}, {inf, 2.0f, 2.0f},    {1.0f, nan, nan},
               {1e7f, 2.0f, 2.0f}, {1e-31f, 2.0f, 2.0f}, {0.0f, 2.0f, 1.0f}, {-0.0f, 2.0f, 1.0f}};
  for (const Case& c : cases) {
    const u32 r = blend_float(bits(c.p), bits(c.q));
    // NaN never compares equal to itself, so this case checks that the bits of q come back.
    if (std::isnan(c.expected))
      EXPECT_EQ(r, bits(c.q));
    else
      EXPECT_FLOAT_EQ(flt(r), c.expected) << c.p << " " << c.q;
  }
}

// Neither ratio nor difference decides alone: 0.1 to 0.3 triples yet blends to 0.2, and 100 to 110
// moves by 10 yet blends to 105, while 1 to 2 gives 2 at once.
TEST_F(HighFpsBlend, ParametersLetLargeJumpsThrough) {
  blend_step.store(0.5f);
  struct Case {
    f32 p, q, expected;
  } cases[] = {{1.0f, 1.2f, 1.1f}, {1.0f, 2.0f, 2.0f}, {0.1f, 0.3f, 0.2f}, {100.0f, 110.0f, 105.0f},
               {5.0f, 5.0f, 5.0f}, {-1.0f, 1.0f, 1.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(flt(blend_parameter(bits(c.p), bits(c.q))), c.expected) << c.p << " " << c.q;
}

TEST_F(HighFpsBlend, TestModeOneSwitchesBlendingOff) {
  blend_step.store(0.5f);
  EXPECT_TRUE(should_blend());
  gpu::test_mode.store(1);
  EXPECT_FALSE(should_blend());
  // Mode 0 again, so that the step of 1.0 alone accounts for the next refusal.
  gpu::test_mode.store(0);
  blend_step.store(1.0f);
  EXPECT_FALSE(should_blend());
}

// A rotation about z by `degrees`, scaled, with a translation.
std::vector<u32> rotation_z(f64 degrees, f32 scale = 1.0f, f32 tx = 0) {
  const f64 a = degrees * M_PI / 180.0;
  const f32 c = static_cast<f32>(std::cos(a)) * scale, s = static_cast<f32>(std::sin(a)) * scale;
  // Row-major with the axes in columns: elements 0, 4 and 8 are the x axis, and 3, 7 and 11 the
  // translation.
  const f32 m[12] = {c, -s, 0, tx, s, c, 0, 0, 0, 0, scale, 0};
  std::vector<u32> w(12);
  for (int i = 0; i < 12; ++i) w[i] = bits(m[i]);
  return w;
}

TEST_F(HighFpsBlend, MatrixBlendTurnsAlongTheShortestArcUpToAbout100Degrees) {
  blend_step.store(0.5f);
  u32 out[12];
  struct Case {
    f64 degrees;
    bool blended;
  } cases[] = {{90, true}, {110, false}, {180, false}, {-90, true}};
  for (const Case& c : cases) {
    const auto p = rotation_z(0, 1.0f, 0), q = rotation_z(c.degrees, 3.0f, 10.0f);
    EXPECT_EQ(blend_matrix(p.data(), q.data(), out), c.blended) << c.degrees;
    if (c.blended) {
      // Angle, scale and translation are each halved: at 90 degrees element 0 must be 2 * cos 45,
      // about 1.41, where blending 1 and 0 directly would give 0.5.
      const auto half = rotation_z(c.degrees / 2, 2.0f, 5.0f);
      for (int i = 0; i < 12; ++i) EXPECT_NEAR(flt(out[i]), flt(half[i]), 1e-5) << i;
    } else {
      // A refusal still fills out, with q bit for bit.
      EXPECT_TRUE(std::equal(out, out + 12, q.begin()));
    }
  }
}

TEST_F(HighFpsBlend, AMirroredMatrixTakesThePlainBlend) {
  blend_step.store(0.5f);
  auto p = rotation_z(0), q = rotation_z(60);
  q[10] = bits(-1.0f);  // mirrored
  u32 out[12];
  EXPECT_TRUE(blend_matrix(p.data(), q.data(), out));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], blend_float(p[i], q[i])) << i;
}

TEST_F(HighFpsBlend, AStillShearedMatrixComesBackUnchanged) {
  blend_step.store(0.5f);
  // The y axis (0.5, 1, 0) is not perpendicular to the x axis, so a rotation and a scale alone
  // could not reproduce this matrix.
  const f32 m[12] = {1, 0.5f, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9};
  u32 w[12], out[12];
  for (int i = 0; i < 12; ++i) w[i] = bits(m[i]);
  EXPECT_TRUE(blend_matrix(w, w, out));
  EXPECT_TRUE(std::equal(out, out + 12, w));
}

TEST_F(HighFpsBlend, UnusableOrCollapsedAxesRefuse) {
  blend_step.store(0.5f);
  u32 out[12];
  auto p = rotation_z(0), q = rotation_z(10);
  q[4] = bits(std::numeric_limits<f32>::quiet_NaN());
  EXPECT_FALSE(blend_matrix(p.data(), q.data(), out));
  q = rotation_z(10);
  // Zeroes the whole x axis, which leaves it no direction to turn.
  q[0] = q[4] = q[8] = 0;
  EXPECT_FALSE(blend_matrix(p.data(), q.data(), out));
  EXPECT_TRUE(std::equal(out, out + 12, q.begin()));
}
}  // namespace
}  // namespace ks::fps60::test
