// Where each remote copy stands and in which pose: rebuilt once per GPU frame from what the
// others sent, sampled 0.1 s back and blended between the received samples.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "online/mp.h"
#include "online/overlay.h"
#include "online/pose_records.h"
#include "online/rr_capture.h"
#include "online/sharing.h"
#include "platform/env.h"

namespace ks::rr {
namespace {
// Radians per unit of a 16-bit angle: 16384 units give a quarter turn, about 1.5708.
constexpr f32 kTurn = 6.2831853f / 65536.0f;

struct PlacementState {
  std::vector<Placement> list;
  // The all-ones start value differs from an ordinary frame number, so the first update builds the
  // list.
  u32 frame = ~0u;
};
PlacementState& ps() {
  static PlacementState* p = new PlacementState;
  return *p;
}

// Longest build_placements call in nanoseconds since take_max_placement_time last read it.
std::atomic<s64> g_max_time_ns{0};

// The ghost's colour slot: KS_MP_GHOST as a number, 1 to 7; unset gives none.
std::optional<u32> ghost_slot() {
  static const std::optional<u32> slot = []() -> std::optional<u32> {
    const auto v = platform::get_env("KS_MP_GHOST");
    if (!v) return std::nullopt;
    const long n = std::strtol(v->c_str(), nullptr, 10);
    // Text that is not a number parses as 0 and so gives slot 1; 9 gives 7.
    return static_cast<u32>(std::clamp(n, 1L, 7L));
  }();
  return slot;
}

void place_ship(Placement& p, const mp::PlayerState& s, bool ghost) {
  // Without flag bit 0 the placement keeps its default ship fields, and capture_ship_draw passes
  // over it.
  if (!(s.flags & 1)) return;
  p.ship_valid = 1;
  p.ship_x = s.ship_position[0], p.ship_y = s.ship_position[1], p.ship_z = s.ship_position[2];
  f32 C[32];
  if (ghost && mp::camera_record(C)) {
    // Horizontal length of the camera matrix's third column. Dividing by it makes the 1600 unit
    // step independent of the camera's pitch; near zero there is no usable direction, and the ship
    // keeps its own position.
    const f32 d = std::sqrt(C[2] * C[2] + C[10] * C[10]);
    if (d > 0.01f) {
      p.ship_x = C[3] - C[2] * 1600 / d + 700 * C[0];
      p.ship_z = C[11] - C[10] * 1600 / d + 700 * C[8];
    }
  }
  // The signed cast maps 0xC000 to -16384, a quarter turn backwards, instead of three quarters
  // forwards.
  for (int i = 0; i < 3; ++i) p.ship_angles[i] = static_cast<s16>(s.ship_angle[i]) * kTurn;
}

// Flattens the matrices to 12 floats apiece, so matrix m starts at index 12 * m.
std::vector<f32> dequantise(const std::vector<mp::PackedMatrix>& m) {
  std::vector<f32> out;
  out.reserve(12 * m.size());
  for (const auto& p : m)
    for (int i = 0; i < 12; ++i) out.push_back(mp::unpack_element(p, i));
  return out;
}

// The samples around t: s1 the first at or after t, s0 the one before; at either end both are
// that end's sample.
template <typename Ring>
void choose(const Ring& ring, f64 t, size_t& i0, size_t& i1) {
  // Needs a non-empty ring in ascending time order; the callers check for empty first. With
  // samples at 1.0, 1.1 and 1.2 and t = 1.15 the scan stops at 2, giving i0 = 1 and i1 = 2.
  size_t i = 0;
  while (i < ring.size() && ring[i].time < t) ++i;
  if (i == 0) i0 = i1 = 0;
  else if (i == ring.size()) i0 = i1 = ring.size() - 1;
  else i0 = i - 1, i1 = i;
}

// Two equal times give 1, which selects the later sample and avoids dividing by zero. For t0 =
// 1.0, t1 = 1.1 and t = 1.075 the result is 0.75.
f32 blend_factor(f64 t0, f64 t1, f64 t) { return t1 <= t0 ? 1.0f : static_cast<f32>(std::clamp((t - t0) / (t1 - t0), 0.0, 1.0)); }

// Blends the packed values, then scales them: translations are in eighths of a unit (800 is 100
// units), the other elements in 1/16384 (8192 is 0.5). The difference is taken as int, so it
// cannot overflow s16.
f32 blended(s16 p, s16 q, f32 f, int i) {
  const f32 v = p + (q - p) * f;
  return i % 4 == 3 ? v / 8.0f : v / 16384.0f;
}
}  // namespace

// 3200 packed is 400 units, the same limit at which bind_copy collapses a bone.
bool far_translation(const s16 v[12]) { return std::abs(v[3]) > 3200 || std::abs(v[7]) > 3200 || std::abs(v[11]) > 3200; }

// A reference to the live list, which the next update_placements may rebuild; callers that keep
// indices into it take a copy.
const std::vector<Placement>& placements() { return ps().list; }

void update_placements(u32 gpu_frame) {
  PlacementState& p = ps();
  if (gpu_frame == p.frame) return;
  // Without the state mutex the last frame's copies stand; the next call tries again.
  if (!build_placements(p.list)) return;
  static const bool log_on = platform::get_env("KS_RR_PLACELOG").has_value();
  if (log_on)
    log::info("rr placements gpu {} (was {}): {}", gpu_frame, p.frame,
              p.list.empty() ? std::string("none")
                             : fmt::format("{:.1f},{:.1f},{:.1f}", p.list[0].x, p.list[0].y, p.list[0].z));
  // Set only after a successful build, which is what makes a failed one run again within the same
  // frame.
  p.frame = gpu_frame;
}

// Reads and clears the maximum in one step, so a time noted meanwhile is not lost; the result is
// in seconds.
f64 take_max_placement_time() { return static_cast<f64>(g_max_time_ns.exchange(0)) / 1e9; }

namespace {
// Notes the time of one build_placements call when it returns.
struct TimedCall {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~TimedCall() {
    const s64 took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends once
    // the stored value is at least as large.
    for (s64 seen = g_max_time_ns.load(std::memory_order_relaxed);
         took > seen && !g_max_time_ns.compare_exchange_weak(seen, took, std::memory_order_relaxed);) {
    }
  }
};
}  // namespace

bool build_placements(std::vector<Placement>& out) {
  // Declared before the lock, so failed lock attempts are timed as well.
  const TimedCall timed;
  const f64 now = mp::now_seconds();
  const auto lock = mp::try_lock_state_for_draw();
  // Returns before out is cleared, which leaves the caller's previous list whole.
  if (!lock.owns_lock()) return false;
  mp::apply_handed_pose_notes();
  out.clear();
  // An empty list with true is a valid result: no copies this frame, and no retry.
  if (!mp::local_player_state_valid() || mp::event_flag.load()) return true;
  const mp::PlayerState local = mp::decode_player_state(mp::local_player_state());
  if (const auto slot = ghost_slot()) {
    const f32 a = static_cast<s16>(local.angle_b) * kTurn;
    Placement g;
    // Puts the ghost 70 units from the local player: at angle 0 that is +70 in x, at a quarter
    // turn -70 in z.
    g.x = local.position[0] + 70 * std::cos(a);
    g.y = local.position[1];
    g.z = local.position[2] - 70 * std::sin(a);
    g.yaw = a;
    g.colour_slot = *slot;
    place_ship(g, local, true);
    const u32 frame = mp::game_frame.load();
    for (const auto& [key, r] : mp::rigid_records())
      if (frame - r.frame <= 2) g.rigid.push_back({key, dequantise(r.matrices)});
    for (const auto& [part, r] : mp::skin_records()) {
      if (frame - r.written_frame > 2 || frame - r.drawn_frame > 2) continue;
      PoseEntry e{part, dequantise(r.matrices), {}};
      for (const auto& [k, f] : r.draw_keys)
        if (r.written_frame - f <= 4) e.draw_keys.push_back(k);
      g.skin.push_back(std::move(e));
    }
    out.push_back(std::move(g));
  }
  // Sampling a little in the past usually leaves a received sample on both sides of t to blend
  // between.
  const f64 t = now - 0.1;
  for (const auto& [index, player] : mp::roster()) {
    mp::PlayerState s;
    // Players whose eight stage bytes differ from the local ones get no placement.
    if (!mp::sample_player_state(player.states, t, s) || std::memcmp(s.stage, local.stage, 8) != 0) continue;
    Placement p;
    p.x = s.position[0], p.y = s.position[1], p.z = s.position[2];
    p.yaw = static_cast<s16>(s.angle_b) * kTurn;
    p.colour_slot = player.colour_slot;
    place_ship(p, s, false);
    for (const auto& [key, ring] : player.rigid_parts) {
      // Drops a part whose newest sample is over 0.25 s older than t, that is 0.35 s older than
      // now.
      if (ring.empty() || t - ring.back().time > 0.25) continue;
      size_t i0, i1;
      choose(ring, t, i0, i1);
      // Unequal matrix counts cannot be blended pairwise; with both indices equal, blend_factor
      // gives 1 and the later sample is used unblended.
      if (ring[i0].matrices.size() != ring[i1].matrices.size()) i0 = i1;
      const f32 f = blend_factor(ring[i0].time, ring[i1].time, t);
      RigidEntry e{key, {}};
      for (size_t m = 0; m < ring[i1].matrices.size(); ++m)
        for (int i = 0; i < 12; ++i) e.values.push_back(blended(ring[i0].matrices[m].v[i], ring[i1].matrices[m].v[i], f, i));
      p.rigid.push_back(std::move(e));
    }
    for (const auto& [part, ring] : player.skin_palettes) {
      if (ring.empty() || t - ring.back().time >= 0.25) continue;
      size_t i0, i1;
      choose(ring, t, i0, i1);
      // Samples noted for different meshes may not describe the same pose, so the later one is
      // taken alone.
      if (ring[i0].draw_keys != ring[i1].draw_keys) i0 = i1;
      if (ring[i0].matrices.size() != ring[i1].matrices.size()) continue;
      const f32 f = blend_factor(ring[i0].time, ring[i1].time, t);
      PoseEntry e{part, {}, ring[i1].draw_keys};
      for (size_t m = 0; m < ring[i1].matrices.size(); ++m) {
        const auto& a = ring[i0].matrices[m].v;
        const auto& b = ring[i1].matrices[m].v;
        // A bone that is far in either sample jumps straight to the later one; blending would
        // sweep it across the space between.
        const f32 fm = far_translation(a.data()) || far_translation(b.data()) ? 1.0f : f;
        for (int i = 0; i < 12; ++i) e.values.push_back(blended(a[i], b[i], fm, i));
      }
      p.skin.push_back(std::move(e));
    }
    out.push_back(std::move(p));
  }
  return true;
}
}  // namespace ks::rr
