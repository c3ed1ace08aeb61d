/*
 * Blends two 3x4 matrices, stored as rows of four words, at the current blend step. Each 3x3 block
 * is split into column lengths and a rotation; lengths and translation go linearly, the rotation
 * along the shorter arc between two quaternions, and the parts are multiplied together again.
 * Pairs that cannot or should not be blended yield the later matrix and false. A separate
 * diagnostic counts bursts of matrix calls that straddle a frame change.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "highfps/frame_state.h"
#include "highfps/matrix_hooks.h"
#include "platform/env.h"

namespace ks::fps60 {
std::atomic<u32> matrix_calls{0};
std::atomic<u32> split_bursts{0};

namespace {
bool plain_lerp() {
  static const bool on = platform::has_env("KS_60FPS_PLAINLERP");
  return on;
}
bool thread_log() {
  static const bool on = platform::has_env("KS_60FPS_THREADLOG");
  return on;
}

// Each thread has its own burst, so calls from two threads are never taken for one run.
struct MatrixBurst {
  u64 last_call_time = 0;
  u32 burst_frame = 0;
  bool split_counted = false;
};
thread_local MatrixBurst t_burst;

bool plain(const u32* p, const u32* l, u32* out) {
  for (int i = 0; i < 12; ++i) out[i] = blend_float(p[i], l[i]);
  return true;
}

struct Quat {
  f64 x, y, z, w;
};

// Expects unit columns and a positive determinant. Each branch divides by a component that is not
// near zero: a half turn about x has diagonal 1, -1, -1 and trace -1, so the second branch gets s
// = 4 and x = 1. The final normalisation absorbs rounding and columns that are not quite
// perpendicular.
[[gnu::always_inline]] inline Quat to_quat(const f64 m[3][3]) {
  Quat q;
  const f64 t = m[0][0] + m[1][1] + m[2][2];
  if (t > 0) {
    const f64 s = 0.5 / std::sqrt(t + 1.0);
    q = {(m[2][1] - m[1][2]) * s, (m[0][2] - m[2][0]) * s, (m[1][0] - m[0][1]) * s, 0.25 / s};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const f64 s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
    q = {0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
  } else if (m[1][1] > m[2][2]) {
    const f64 s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
    q = {(m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
  } else {
    const f64 s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
    q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s, (m[1][0] - m[0][1]) / s};
  }
  const f64 inv = 1.0 / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

[[gnu::always_inline]] inline f64 det3(const f64 m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Normalises the columns of a matrix's 3x3 block; false when a word is unusable or a
// column collapsed.
[[gnu::always_inline]] inline bool columns(const u32* w, f64 m[3][3], f64 len[3]) {
  // Only words 0-2, 4-6 and 8-10 are read; the translation is not checked. m receives the raw
  // values and len the lengths, and blend_matrix divides once both matrices have passed.
  for (int c = 0; c < 3; ++c) {
    f64 sq = 0;
    for (int r = 0; r < 3; ++r) {
      const f32 v = as_float(w[4 * r + c]);
      if (!usable_float(v)) return false;
      m[r][c] = v;
      sq += static_cast<f64>(v) * v;
    }
    len[c] = std::sqrt(sq);
    if (len[c] < 1e-9) return false;
  }
  return true;
}
}  // namespace

// Fills all 12 words of out whatever it returns. False means that out is a plain copy of l, which
// lets a caller ignore the result or give up a larger blend.
bool blend_matrix(const u32* p, const u32* l, u32* out) {
  const f32 t = blend_step.load();
  // A still matrix keeps its shear: the decomposition below would drop it.
  if (std::equal(p, p + 12, l)) {
    std::copy(l, l + 12, out);
    return true;
  }
  if (plain_lerp()) return plain(p, l, out);
  f64 mp[3][3], ml[3][3], lp[3], ll[3];
  if (!columns(p, mp, lp) || !columns(l, ml, ll)) {
    std::copy(l, l + 12, out);
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    const f64 ip = 1.0 / lp[c], il = 1.0 / ll[c];
    for (int r = 0; r < 3; ++r) {
      mp[r][c] *= ip;
      ml[r][c] *= il;
    }
  }
  // A mirrored matrix has no quaternion, so its words are blended one by one. The negated test
  // catches NaN as well.
  if (!(det3(mp) > 0) || !(det3(ml) > 0)) return plain(p, l, out);
  const Quat a = to_quat(mp);
  Quat b = to_quat(ml);
  f64 d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping one makes the blend take the short way round.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // d is the cosine of half the turn, so 0.64 is a turn of about 100 degrees. A 90 degree turn
  // gives 0.707 and is blended; 120 degrees gives 0.5 and counts as a jump.
  if (d < 0.64) {
    std::copy(l, l + 12, out);
    return false;
  }
  // Rounding can push d just over 1, where acos would give NaN.
  const f64 td = t, dc = std::min(d, 1.0);
  // The scales and the translation do not wait for the rotation.
  const f64 s[3] = {lp[0] + (ll[0] - lp[0]) * td, lp[1] + (ll[1] - lp[1]) * td, lp[2] + (ll[2] - lp[2]) * td};
  for (int i : {3, 7, 11}) out[i] = blend_float(p[i], l[i]);
  Quat q;
  // Above this cosine the angle is below 9e-5 however acos rounds, and it would only be
  // compared with 1e-4.
  const bool tiny = dc > 1.0 - 4e-9;
  const f64 theta = tiny ? 0.0 : std::acos(dc);
  if (tiny || theta < 1e-4) {
    // At such angles the sine is too close to zero to divide by, and a straight line is as good as
    // the arc.
    q = {a.x + (b.x - a.x) * td, a.y + (b.y - a.y) * td, a.z + (b.z - a.z) * td, a.w + (b.w - a.w) * td};
  } else {
    // d is cos(theta), so its sine needs no third sine call.
    const f64 st = std::sqrt(1.0 - dc * dc);
    const f64 ta = static_cast<f64>(1.0f - t);
    // For a 90 degree turn at step 0.5, theta is 45 degrees and both weights are 0.3827 / 0.7071 =
    // 0.541.
    const f64 kb = std::sin(td * theta) / st;
    // Halfway (the common step) both weights are the same number.
    const f64 ka = ta == td ? kb : std::sin(ta * theta) / st;
    q = {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
  }
  const f64 inv = 1.0 / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  const f64 x = q.x * inv, y = q.y * inv, z = q.z * inv, w = q.w * inv;
  const f64 r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                       {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                       {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  // The scale belongs to the column, matching how the lengths were taken.
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) out[4 * row + c] = as_bits(static_cast<f32>(r[row][c] * s[c]));
  return true;
}

void note_matrix_call() {
  if (!thread_log()) return;
  const u64 now = steady_ns();
  const u32 frame = frame_count.load();
  MatrixBurst& b = t_burst;
  // Over 2 ms of silence starts a new burst. If a burst begins in frame 10 and a call 1 ms later
  // sees frame 11, it counts as split, once however long it goes on.
  if (now - b.last_call_time > 2000000) {
    b.burst_frame = frame;
    b.split_counted = false;
  } else if (frame != b.burst_frame && !b.split_counted) {
    b.split_counted = true;
    split_bursts.fetch_add(1);
  }
  b.last_call_time = now;
  matrix_calls.fetch_add(1);
}
}  // namespace ks::fps60
