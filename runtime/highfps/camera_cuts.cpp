// Camera cuts and the rebasing of matrices that the game computes from the camera.
#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/log.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/uniform_blocks.h"
#include "platform/env.h"

namespace ks::fps60 {
std::atomic<u32> cut_tick{0};
std::atomic<u32> pending_cut_frame{0};

namespace {
constexpr u32 kCameraWriter = 0x02790120, kShadowWriter = 0x02790158, kCameraBlockWriter = 0x027FB8BC,
              kProjectionWriter = 0x027FBA00;

// The words of the last two ticks in which a matrix was written. previous may be blended with
// current only if consecutive is set: the ticks follow each other directly and the size stayed the
// same.
struct TickMatrices {
  u32 tick = 0;
  bool consecutive = false;
  std::vector<u32> current, previous;
};
struct CameraBlockEntry {
  u32 word_count = 0;
  bool has_projection = false;
  u32 block[16]{};
  u32 projection[16]{};
};
// The camera block that a thread wrote last, with the block it is blended from. The projection
// write that follows on the same thread needs this pair to know the two cameras.
struct LastCameraBlock {
  u32 destination = 0, frame = 0, word_count = 0;
  bool valid = false, has_matched_projection = false;
  u32 previous[16]{}, current[16]{}, matched_projection[16]{};
};

struct State {
  std::mutex camera_mutex;
  TickMatrices camera, shadow;
  std::mutex block_mutex;
  u32 maps_tick = 0;
  std::unordered_map<u32, CameraBlockEntry> current_map, previous_map;
  // Keyed by guest thread: a fiber may resume on another host thread.
  std::unordered_map<const void*, LastCameraBlock> last_blocks;
  std::atomic<u32> no_history_frame{0};
};
State& st() {
  static State s;
  return s;
}

bool no_shadow_fix() {
  static const bool on = platform::has_env("KS_60FPS_NOSHADOWFIX");
  return on;
}
bool shadow_snap() {
  static const bool on = platform::has_env("KS_60FPS_SHADOWSNAP");
  return on;
}
bool cut_log() {
  static const bool on = platform::has_env("KS_60FPS_CUTLOG");
  return on;
}

// Only the first write of a tick counts; repeated ones leave the pair alone. After tick 7, a write
// in tick 8 is consecutive, while one in tick 10 still moves the words along but clears
// consecutive. The caller holds camera_mutex.
void advance(TickMatrices& m, u32 tick, u32 n, const Words& written) {
  if (m.tick == tick) return;
  m.consecutive = m.tick + 1 == tick && m.current.size() == n;
  std::swap(m.current, m.previous);
  m.current.assign(written.begin(), written.begin() + n);
  m.tick = tick;
}

void round_to_words(const Matrix4& r, u32* out, u32 k = 16) {
  for (u32 i = 0; i < k; ++i) out[i] = as_bits(static_cast<f32>(r.m[i]));
}

// Each 16-word block as `block(o)` gives it, taken into the blended camera's space; false
// (out untouched) when that camera has no inverse or a result is not finite.
template <class Block>
bool rebase_blocks(u32 n, const Matrix4& q0, const Matrix4& q1, Words& out, Block block) {
  if (n == 0 || n % 16) return false;
  Matrix4 li;
  if (!affine_inverse(lerp_matrix(q0, q1), li)) return false;
  Words tmp;
  tmp.resize(n);
  for (u32 o = 0; o < n; o += 16) {
    const Matrix4 r = multiply_matrix(block(o), li);
    for (f64 v : r.m)
      if (!std::isfinite(v)) return false;
    round_to_words(r, tmp.data() + o);
  }
  out = std::move(tmp);
  return true;
}

// Multiplying by q0 and q1 takes each tick's block out of its own camera's space, so the two can
// be blended there; the inverse of the blended q then brings the result back. At a blend step of 1
// this is p1 * q1 * inverse(q1), which is p1 again.
bool rebase_blended(const u32* p0, const u32* p1, u32 n, const Matrix4& q0, const Matrix4& q1, Words& out) {
  return rebase_blocks(n, q0, q1, out, [&](u32 o) {
    return lerp_matrix(multiply_matrix(widen_matrix(p0 + o, 16), q0), multiply_matrix(widen_matrix(p1 + o, 16), q1));
  });
}

bool rebase_latest(const u32* p1, u32 n, const Matrix4& q0, const Matrix4& q1, Words& out) {
  return rebase_blocks(n, q0, q1, out, [&](u32 o) { return multiply_matrix(widen_matrix(p1 + o, 16), q1); });
}

void write_unrebased(u32 caller, u32 frame, u32 n, const Words& current, Words& out) {
  State& s = st();
  if (s.no_history_frame.exchange(frame) != frame)
    log::write(1, {}, fmt::format("60fps: shadow factor {:08X} not rebased on frame {} (no history): unblended", caller, frame));
  out.assign(current.begin(), current.begin() + n);
}

// previous_map has to hold exactly the tick before. From tick 5 to 6 the current blocks become the
// previous ones; from 5 to 8 both maps are emptied, because blocks three ticks old are no basis
// for a blend. The caller holds block_mutex.
void rotate_block_maps(State& s, u32 tick) {
  if (tick == s.maps_tick) return;
  if (tick == s.maps_tick + 1) {
    s.previous_map = std::move(s.current_map);
    s.current_map.clear();
  } else {
    s.previous_map.clear();
    s.current_map.clear();
  }
  s.maps_tick = tick;
}

void remember_camera_block(LastCameraBlock& b, u32 destination, u32 frame, u32 n, bool valid, const u32* previous,
                           const u32* current) {
  b.destination = destination;
  b.frame = frame;
  b.word_count = n;
  // The arrays hold 16 words, so a larger n makes the entry invalid. With valid false the pointers
  // are not read and may be null.
  b.valid = valid && n <= 16;
  if (b.valid) {
    std::copy(previous, previous + n, b.previous);
    std::copy(current, current + n, b.current);
  }
}
}  // namespace

Matrix4 widen_matrix(const u32* w, u32 k) {
  Matrix4 r{};
  for (u32 i = 0; i < k && i < 16; ++i) r.m[i] = as_float(w[i]);
  if (k == 12) r.m[15] = 1.0;
  return r;
}

Matrix4 multiply_matrix(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      f64 v = 0;
      for (int k = 0; k < 4; ++k) v = std::fma(a.m[4 * row + k], b.m[4 * k + col], v);
      r.m[4 * row + col] = v;
    }
  return r;
}

Matrix4 lerp_matrix(const Matrix4& a, const Matrix4& b) {
  const f64 t = blend_step.load();
  Matrix4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = std::fma(b.m[i] - a.m[i], t, a.m[i]);
  return r;
}

// Inverts the upper 3x3 by cofactors and takes the last row as 0 0 0 1 without reading it. A
// transpose would not do for the results of lerp_matrix, since a rotation blended element by
// element is in general no longer a rotation.
bool affine_inverse(const Matrix4& a, Matrix4& out) {
  auto m = [&](int r, int c) { return a.m[4 * r + c]; };
  const f64 c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
  const f64 c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
  const f64 c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
  const f64 det = std::fma(m(0, 0), c00, std::fma(m(0, 1), c01, m(0, 2) * c02));
  if (!std::isfinite(det) || std::fabs(det) < 1e-20) return false;
  const f64 inv = 1.0 / det;
  f64 r[3][3];
  r[0][0] = c00 * inv;
  r[0][1] = (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * inv;
  r[0][2] = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * inv;
  r[1][0] = c01 * inv;
  r[1][1] = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * inv;
  r[1][2] = (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * inv;
  r[2][0] = c02 * inv;
  r[2][1] = (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * inv;
  r[2][2] = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * inv;
  Matrix4 o{};
  for (int i = 0; i < 3; ++i) {
    f64 t = 0;
    for (int k = 0; k < 3; ++k) {
      o.m[4 * i + k] = r[i][k];
      t = std::fma(r[i][k], m(k, 3), t);
    }
    o.m[4 * i + 3] = -t;
  }
  o.m[15] = 1.0;
  out = o;
  return true;
}

bool is_camera_cut(const u32* a, const u32* b) {
  auto f = [](const u32* w, int i) { return static_cast<f64>(as_float(w[i])); };
  const f64 dx = f(b, 3) - f(a, 3), dy = f(b, 7) - f(a, 7), dz = f(b, 11) - f(a, 11);
  // 14400 is 120 squared: a move of 100, 60, 30 gives 14500 and is a cut, while 100, 60, 20 gives
  // 14000 and is not.
  if (dx * dx + dy * dy + dz * dz > 14400.0) return true;
  const f64 ax = f(a, 2), ay = f(a, 6), az = f(a, 10), bx = f(b, 2), by = f(b, 6), bz = f(b, 10);
  const f64 la = ax * ax + ay * ay + az * az, lb = bx * bx + by * by + bz * bz;
  // A cosine below 0.5 means that the third axis turned by more than 60 degrees. An axis of zero
  // length has no direction, so the test is left out then.
  if (la > 0 && lb > 0 && (ax * bx + ay * by + az * bz) / (std::sqrt(la) * std::sqrt(lb)) < 0.5) return true;
  return false;
}

void clear_camera_state() {
  State& s = st();
  {
    std::lock_guard lock(s.camera_mutex);
    s.camera = {};
    s.shadow = {};
  }
  std::lock_guard lock(s.block_mutex);
  s.maps_tick = 0;
  s.current_map.clear();
  s.previous_map.clear();
  s.last_blocks.clear();
  s.no_history_frame.store(0);
  cut_tick.store(0);
  pending_cut_frame.store(0);
}

void note_camera_cut(u32 frame) { pending_cut_frame.exchange(frame); }

// Picks the treatment by the guest address of the writer. True means that out has been filled with
// replacement words; on false it is untouched. Each branch stores the new words before it looks at
// blend, so that an unblended write still builds the history a later blended one needs.
bool rebase_write(const void* thread, u32 caller, u32 destination, u32 frame, u32 tick, bool blend, u32 n,
                  bool have_previous, const Words& previous, const Words& written, Words& out) {
  if (no_shadow_fix()) return false;
  State& s = st();
  if (caller == kShadowWriter) {
    std::lock_guard lock(s.camera_mutex);
    advance(s.shadow, tick, n, written);
    if (!blend || cut_tick.load() == tick) return false;
    Matrix4 c0i, c1i;
    // Both pairs have to span the same two ticks. The camera must therefore be written before the
    // shadow matrices in a tick; otherwise s.camera.tick still names an older tick and the shadow
    // words go out unblended.
    const bool ready = s.shadow.consecutive && s.shadow.tick == tick && s.shadow.current.size() == n &&
                       s.camera.consecutive && s.camera.tick == tick && s.camera.current.size() == 16 &&
                       s.camera.previous.size() == 16 && affine_inverse(widen_matrix(s.camera.previous.data(), 16), c0i) &&
                       affine_inverse(widen_matrix(s.camera.current.data(), 16), c1i) && s.shadow.previous.size() == n;
    if (!ready) {
      write_unrebased(kShadowWriter, frame, n, written, out);
      return true;
    }
    const bool ok = shadow_snap() ? rebase_latest(written.data(), n, c0i, c1i, out)
                                  : rebase_blended(s.shadow.previous.data(), written.data(), n, c0i, c1i, out);
    if (!ok) write_unrebased(kShadowWriter, frame, n, written, out);
    return true;
  }
  if (caller == kCameraWriter) {
    if (n != 16) return false;
    std::lock_guard lock(s.camera_mutex);
    advance(s.camera, tick, 16, written);
    if (!blend) return false;
    TickMatrices& cam = s.camera;
    // The cut test comes ahead of the blend, as a mix of two unrelated views would show a place
    // where neither camera stood.
    if (cam.consecutive && cam.current.size() == 16 && cam.previous.size() == 16 &&
        is_camera_cut(cam.previous.data(), cam.current.data())) {
      if (cut_tick.exchange(tick) != tick) {
        if (cut_log()) log::write(1, {}, fmt::format("60fps: camera cut on frame {}", frame));
        note_camera_cut(frame);
      }
    }
    if (cut_tick.load() == tick) return false;
    Matrix4 a, b, r;
    // The inverses are blended and the result is inverted again, just as rebase_blocks does for
    // the shadow matrices. Both must keep the same formula, or shadows would be computed for
    // another camera than the one drawn.
    if (cam.consecutive && cam.tick == tick && cam.current.size() == 16 && cam.previous.size() == 16 &&
        affine_inverse(widen_matrix(cam.previous.data(), 16), a) && affine_inverse(widen_matrix(cam.current.data(), 16), b) &&
        affine_inverse(lerp_matrix(a, b), r)) {
      out.resize(16);
      round_to_words(r, out.data());
      return true;
    }
    write_unrebased(kCameraWriter, frame, 16, written, out);
    return true;
  }
  if (caller == kCameraBlockWriter) {
    if (n != 12 && n != 16) return false;
    std::lock_guard lock(s.block_mutex);
    rotate_block_maps(s, tick);
    CameraBlockEntry& e = s.current_map[destination];
    e.word_count = n;
    std::copy(written.begin(), written.begin() + n, e.block);
    if (!blend) return false;
    LastCameraBlock& last = s.last_blocks[thread];
    last.has_matched_projection = false;
    if (have_previous) {
      remember_camera_block(last, destination, frame, n, true, previous.data(), written.data());
      return false;
    }
    const CameraBlockEntry* best = nullptr;
    f64 best_distance = 300.0;
    for (const auto& [address, entry] : s.previous_map) {
      if (entry.word_count != n) continue;
      f64 dist = 0;
      // Words in the fourth column, the translation, count once and the others a thousandfold. A
      // move of 50 along one axis with one rotation word off by 0.2 costs 50 + 200 = 250, below
      // the limit of 300; off by 0.3 it costs 350 and does not match.
      for (u32 i = 0; i < n; ++i)
        dist += std::fabs(static_cast<f64>(as_float(written[i])) - as_float(entry.block[i])) * (i % 4 == 3 ? 1.0 : 1000.0);
      if (dist < best_distance) {
        best_distance = dist;
        best = &entry;
      }
    }
    // Stored as invalid, so the projection write that follows on this thread is not rebased with
    // the pair of an earlier block.
    if (!best) {
      remember_camera_block(last, destination, frame, n, false, nullptr, nullptr);
      return false;
    }
    remember_camera_block(last, destination, frame, n, true, best->block, written.data());
    if (best->has_projection) {
      std::copy(best->projection, best->projection + 16, last.matched_projection);
      last.has_matched_projection = true;
    }
    out.resize(n);
    for (u32 i = 0; i < n; ++i) out[i] = blend_float(best->block[i], written[i]);
    return true;
  }
  if (caller == kProjectionWriter) {
    if (n != 16) return false;
    std::unique_lock lock(s.block_mutex);
    rotate_block_maps(s, tick);
    // The projection lies 0x1B0 bytes after its camera block and shares the entry under the
    // block's address: 0x11B0 leads back to 0x1000. If no block came first, the new entry has a
    // word_count of 0, which the search for blocks of 12 or 16 words passes over.
    CameraBlockEntry& e = s.current_map[destination - 0x1B0];
    e.has_projection = true;
    std::copy(written.begin(), written.begin() + 16, e.projection);
    if (!blend) return false;
    auto it = s.last_blocks.find(thread);
    if (it == s.last_blocks.end()) return false;
    const LastCameraBlock last = it->second;
    lock.unlock();
    // The pair only fits when this thread wrote the block belonging to this projection earlier in
    // the same frame.
    if (!last.valid || last.frame != frame || last.destination + 0x1B0 != destination) return false;
    const u32* p0 = nullptr;
    if (have_previous && previous.size() == 16)
      p0 = previous.data();
    else if (last.has_matched_projection)
      p0 = last.matched_projection;
    else
      return false;
    // With p0 equal to the new words, blending gives p * lerp(q0, q1) * inverse(lerp(q0, q1)),
    // which is p itself, so nothing needs replacing.
    if (std::equal(p0, p0 + 16, written.begin())) return false;
    const Matrix4 q0 = widen_matrix(last.previous, last.word_count), q1 = widen_matrix(last.current, last.word_count);
    return shadow_snap() ? rebase_latest(written.data(), 16, q0, q1, out)
                         : rebase_blended(p0, written.data(), 16, q0, q1, out);
  }
  return false;
}

// Puts the newest values back into guest memory for the matrix fields that were blended on this
// frame, so they do not hang between the two sides of the cut. Clearing blended keeps a second
// call from writing them again.
void rewrite_after_cut(u32 frame) {
  u32 rewritten = 0;
  for (auto& shard : field_history) {
    std::lock_guard lock(shard.mutex);
    auto& t = shard.table;
    for (u64 i = 0; i < t.slot_count; ++i) {
      auto& slot = t.slots[i];
      if (!slot.used) continue;
      FieldHistory& r = t.record(slot);
      if (r.frame != frame || !r.blended || !r.matrix || r.components == 0) continue;
      const u32 key = static_cast<u32>(slot.key);
      for (u32 e = 0; e < r.element_count; ++e)
        for (u32 k = 0; k < r.components; ++k) {
          // Values are stored without gaps, while elements in guest memory lie stride words apart.
          // With 12 components and a stride of 16, component 3 of element 2 is value 27 and goes
          // to key + 128 + 12.
          const u64 idx = static_cast<u64>(e) * r.components + k;
          if (idx >= r.current_values.size()) break;
          write_le32(key + e * r.stride * 4 + 4 * k, r.current_values[idx]);
        }
      r.blended = 0;
      ++rewritten;
    }
  }
  if (cut_log()) log::write(1, {}, fmt::format("60fps: camera cut: {} transforms written again unblended", rewritten));
}
}  // namespace ks::fps60
