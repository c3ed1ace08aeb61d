// Copies of the local player's draws posed for the other players: matrix buffers pointed at
// posed copies in the guest-memory ring, the tunic at a recoloured copy, all put back after.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/guest_memory.h"
#include "core/log.h"
#include "online/recolor.h"
#include "online/rr_capture.h"
#include "online/rr_ship.h"
#include "platform/env.h"

namespace ks::rr {
namespace {
// What has to outlast a single bind_copy call: the original blend registers until the restore, and
// the posed buffers of one GPU frame.
struct ReplayState {
  bool blend_saved = false;
  u32 blend[2] = {};
  // Maps copy_key to the ring address of a skinned palette already posed in cache_frame.
  std::unordered_map<u64, u32> copy_cache;
  // Keys whose palette found no pose. They are cached too, so that further draws with them stay
  // hidden without another search.
  std::unordered_set<u64> poseless;
  u32 cache_frame = ~0u;
  int misses_logged = 0;
  // Called for written ring ranges as address and size; while null, flush_locked just drops the
  // ranges.
  void (*invalidate)(u32, u32) = nullptr;
};
ReplayState& rs() {
  static ReplayState* s = new ReplayState;
  return *s;
}

bool env(const char* name) { return platform::get_env(name).has_value(); }
// Like the switches below, read once on first use; changing the environment later has no effect.
bool solo() { static const bool on = env("KS_RR_SOLO"); return on; }
bool no_tunic() { static const bool on = env("KS_MP_NOTUNIC"); return on; }
bool rigid_log() { static const bool on = env("KS_RR_RIGIDLOG"); return on; }
bool pose_log() { static const bool on = env("KS_RR_POSELOG"); return on; }
bool ghost_check() { static const bool on = env("KS_RR_GHOSTCHECK"); return on; }
bool ring_log() { static const bool on = env("KS_RR_RINGLOG"); return on; }

bool readable(u32 a, u32 n) { return mem::guest_base && mem::is_guest_range(a, n); }
f32* floats(u32 a) { return reinterpret_cast<f32*>(mem::host_ptr(a)); }

// Hashes up to the first 192 bytes of the buffer, so new contents at the same address get a new
// key. The address is shifted by 8 to leave the low byte to the copy number. A short or unreadable
// buffer is keyed by part, address and copy alone.
u64 copy_key(const DrawBuffer& d, u32 copy) {
  u64 h = 0x14650FB0739D0383ull;
  if (d.length >= 4 && readable(d.address, std::min(d.length / 4, 48u) * 4))
    for (u32 i = 0; i < std::min(d.length / 4, 48u); ++i) {
      u32 w;
      std::memcpy(&w, mem::host_ptr(d.address + 4 * i), 4);
      h = (h ^ w) * 0x100000001B3ull;
    }
  return h ^ (u64{d.part} * 0x9E3779B97F4A7C15ull) ^ ((u64{d.address} << 8) | static_cast<u32>(copy));
}

// Hands out ring memory in 256 byte steps (300 bytes take 512) and notes the range for the next
// flush. Returns 0 when the ring has no base or the request exceeds it. The caller holds mutex().
u32 ring_alloc_locked(u32 bytes) {
  CopyRing& ring = copy_ring();
  // Computed in 64 bits, so rounding up a size near the 32-bit limit cannot wrap to a small one.
  const u64 size = (u64{bytes} + 255) & ~u64{255};
  if (size > kCopyRingBytes || !ring.base) return 0;
  if (ring.cursor + size > kCopyRingBytes) {
    // A block has to be contiguous, so the rest of the ring is left unused and writing starts over
    // at the oldest copies.
    ring.cursor = 0;
    if (ring_log()) log::info("rr: ring wrapped at gpu frame {}", capture().copy_frame);
  }
  const u32 a = ring.base + ring.cursor;
  ring.cursor += static_cast<u32>(size);
  ring.pending.emplace_back(a, static_cast<u32>(size));
  return a;
}

void flush_locked() {
  CopyRing& ring = copy_ring();
  if (auto f = rs().invalidate)
    for (const auto& [a, n] : ring.pending) f(a, n);
  ring.pending.clear();
}
}  // namespace

void reset_replay_for_test() {
  CopyRing& ring = copy_ring();
  ring.cursor = 0;
  ring.pending.clear();
  // Also clears the invalidate callback, so a test that needs it must set it again; the ring keeps
  // its base.
  rs() = ReplayState{};
}

void set_invalidate_range(void (*invalidate)(u32, u32)) {
  std::lock_guard lock(mutex());
  rs().invalidate = invalidate;
}

// For callers that already hold mutex(), such as prepare_extra_draw, or bind_ship_copy by way of
// bind_copy.
u32 ring_alloc_unlocked(u32 bytes) { return ring_alloc_locked(bytes); }
void flush_ring_invalidations_unlocked() { flush_locked(); }

u32 ring_alloc(u32 bytes) {
  std::lock_guard lock(mutex());
  return ring_alloc_locked(bytes);
}

void flush_ring_invalidations() {
  std::lock_guard lock(mutex());
  flush_locked();
}

// True from the moment a key is requested until capture_draw_state has stored the draw and cleared
// it.
bool draw_capture_pending() { return capture().pending_capture_key != 0; }

// Points the current draw's registers at data posed for one placement. In the result, bit 0 says
// that texture registers changed and bit 1 that this copy is hidden. The registers stay altered
// until restore_draw_uniforms puts them back.
u32 bind_copy(s32 copy) {
  std::lock_guard lock(mutex());
  CaptureState& c = capture();
  ReplayState& s = rs();
  // capture_ship_draw filled the capture state for this draw; the ship code then uses its own list
  // of copies.
  if (c.ship_draw) return bind_ship_copy(copy);
  if (copy < 0 || static_cast<size_t>(copy) >= c.copies.size() || !c.registers) return 2;
  u32* r = const_cast<u32*>(c.registers);
  const Placement& p = c.copies[copy];
  // Cached palettes hold poses of a single GPU frame, so a new frame starts with both sets empty.
  if (c.copy_frame != s.cache_frame) {
    s.copy_cache.clear();
    s.poseless.clear();
    s.cache_frame = c.copy_frame;
  }
  bool changed = false, hidden = false;
  // Copies of a part blended with destination alpha draw with source alpha instead.
  if (!s.blend_saved && !c.buffers.empty() && c.buffers[0].kind == 1 && (r[0xA1E0] & 31) == 6) {
    // Saved once per draw; the flag keeps the second copy from saving the replacement as if it
    // were the original.
    s.blend[0] = r[0xA1E0], s.blend[1] = r[0xA1E1];
    r[0xA1E0] = r[0xA1E1] = 0x05040504;
    s.blend_saved = true;
  }
  // Back to the captured texture first, since the previous copy may have left its own colour in
  // the registers.
  for (const TextureRewrite& t : c.textures) {
    u32* w = r + c.texture_base + 7 * t.unit;
    if (w[2] != t.word2) changed = true;
    w[2] = t.word2, w[3] = t.word3;
  }
  if ((p.colour_slot & 7) != 0 && !no_tunic())
    for (const TextureRewrite& t : c.textures) {
      u32* w = r + c.texture_base + 7 * t.unit;
      u32 base = 0, mip = 0;
      if (recolor_texture(w, p.colour_slot, base, mip, false)) {
        // The registers hold addresses in 256 byte units: 0x12345600 is stored as 0x123456.
        w[2] = base >> 8, w[3] = mip >> 8;
        changed = true;
      }
    }
  std::vector<u32> bound(c.buffers.size());
  for (size_t i = 0; i < c.buffers.size(); ++i) {
    const DrawBuffer& d = c.buffers[i];
    const u64 key = copy_key(d, static_cast<u32>(copy));
    u32 a = 0;
    // Skinned palettes (kind 0) are shared between draws of a frame through the cache; rigid
    // matrices are copied afresh for each draw.
    if (d.kind == 0 && s.copy_cache.count(key)) {
      a = s.copy_cache[key];
      if (s.poseless.count(key)) hidden = true;
    } else {
      a = ring_alloc_locked(d.length);
      if (!a || !readable(d.address, d.length)) {
        // Buffers bound earlier in this loop are already written, so their ranges are flushed
        // before giving up.
        flush_locked();
        return 2 | (changed ? 1 : 0);
      }
      // Copies the whole buffer, so bytes that the pose does not overwrite keep the local player's
      // values.
      std::memmove(mem::host_ptr(a), mem::host_ptr(d.address), d.length);
      if (d.kind == 0) {
        if (solo()) {
          s.copy_cache[key] = a;
          hidden = true;
        } else {
          const PoseEntry* match = nullptr;
          // A pose fits when the part, the bone count and the mesh all agree. A matrix is 48 bytes
          // or 12 floats, so a 960 byte buffer needs 240 values, 20 bones. The last fitting entry
          // wins.
          for (const PoseEntry& e : p.skin)
            if (e.part == d.part && e.values.size() / 12 == d.length / 48 &&
                std::find(e.draw_keys.begin(), e.draw_keys.end(), c.draw_key) != e.draw_keys.end())
              match = &e;
          if (pose_log()) {
            std::string parts;
            for (const PoseEntry& e : p.skin)
              if (e.part == d.part) parts += fmt::format(" [bones {} meshes {}]", e.values.size() / 12, e.draw_keys.size());
            log::info("rr pose gpu {} part +{:X} size {:X} mesh {:08X}: {}{}", c.copy_frame, d.part, d.length,
                      c.draw_key, match ? "found" : "HIDDEN", parts);
          }
          s.copy_cache[key] = a;
          if (!match) {
            s.poseless.insert(key);
            hidden = true;
          } else {
            f32* out = floats(a);
            const f32 at[3] = {p.x, p.y, p.z};
            for (size_t m = 0; m < match->values.size() / 12; ++m) {
              const f32* v = &match->values[12 * m];
              f32* o = out + 12 * m;
              // A bone more than 400 units from the player along an axis gets a zero matrix at the
              // player's position, which shrinks its vertices to one point instead of stretching
              // the mesh.
              const bool far = std::fabs(v[3]) > 400 || std::fabs(v[7]) > 400 || std::fabs(v[11]) > 400;
              for (int k = 0; k < 12; ++k) o[k] = k % 4 == 3 ? at[k / 4] + (far ? 0 : v[k]) : (far ? 0 : v[k]);
            }
          }
        }
      } else {
        const RigidEntry* entry = nullptr;
        for (const RigidEntry& e : p.rigid)
          if (e.part_key == d.part_key) entry = &e;
        if (rigid_log()) {
          if (!entry && s.misses_logged < 6) {
            ++s.misses_logged;
            std::string has;
            for (const RigidEntry& e : p.rigid) has += fmt::format(" {:08X}/{}", e.part_key, e.values.size() / 12);
            log::info("rr miss {:08X}: remote has{}", d.part_key, has);
          }
          log::info("rr bind gpu {} key {:08X} {} vb {:08X} rel ({:.0f},{:.0f},{:.0f})", c.copy_frame, d.part_key,
                    entry ? "found" : "MISSING", r[c.vertex_buffer_base], entry ? entry->values[3] : 0.0f,
                    entry ? entry->values[7] : 0.0f, entry ? entry->values[11] : 0.0f);
        }
        if (ghost_check() && entry && entry->values.size() >= 12 && readable(d.address, 48)) {
          const f32* L = floats(d.address);
          const f32* R = entry->values.data();
          f32 err = 0;
          // Translations count at a twentieth, so the 0.05 limit means one unit of distance or
          // 0.05 in a rotation element. The local matrix is made relative to the player first, as
          // the entry's values are.
          for (int k = 0; k < 12; ++k)
            err = std::max(err, k % 4 == 3 ? 0.05f * std::fabs((L[k] - c.player_position[k / 4]) - R[k]) : std::fabs(L[k] - R[k]));
          if (err > 0.05f)
            log::info("rr ghost mismatch: key {:08X} vb {:08X} n {} err {:.2f} local t=({:.0f},{:.0f},{:.0f}) remote "
                      "t=({:.0f},{:.0f},{:.0f})",
                      d.part_key, r[c.vertex_buffer_base], c.draw_count, err, L[3] - c.player_position[0],
                      L[7] - c.player_position[1], L[11] - c.player_position[2], R[3], R[7], R[11]);
        }
        // All 12 values and room for a 48 byte matrix are needed before writing; otherwise the
        // copy is hidden and its buffer keeps the local matrix.
        if (is_hidden_locked(d.part_key) || !entry || entry->values.size() < 12 || d.length < 48) {
          hidden = true;
        } else {
          f32* o = floats(a);
          const f32 at[3] = {p.x, p.y, p.z};
          for (int k = 0; k < 12; ++k) o[k] = k % 4 == 3 ? entry->values[k] + at[k / 4] : entry->values[k];
        }
      }
    }
    r[c.copy_uniform_base + 7 * d.slot] = a;
    bound[i] = a;
  }
  // Besides its parts, the draw as a whole can be hidden by its own key.
  if (!hidden && is_hidden_locked(c.draw_key)) hidden = true;
  const u32 target = render_target_hash(r);
  // Hidden copies are listed too, with their flag set, using the matrices as bound.
  for (size_t i = 0; i < c.buffers.size(); ++i) {
    const DrawBuffer& d = c.buffers[i];
    CopyListEntry e;
    e.key = d.kind == 1 ? d.part_key : c.draw_key;
    e.part = d.part;
    e.copy_index = static_cast<u32>(copy);
    e.kind = d.kind;
    e.hidden = hidden ? 1 : 0;
    e.render_target = target;
    if (readable(bound[i], 48)) {
      const f32* m = floats(bound[i]);
      e.x = m[3], e.y = m[7], e.z = m[11];
      std::memcpy(e.first_matrix.data(), m, 48);
      if (d.kind == 0)
        for (u32 k = 0; k < d.length / 48 && readable(bound[i] + 48 * k, 48); ++k)
          e.translations.push_back({m[12 * k + 3], m[12 * k + 7], m[12 * k + 11]});
    }
    c.current_copies.push_back(std::move(e));
  }
  // Runs after the last ring write of this copy and before the caller can draw it.
  flush_locked();
  return (hidden ? 2 : 0) | (changed ? 1 : 0);
}

// Undoes bind_copy, for ship draws as well, since those use the same buffer and texture lists. The
// result tells whether a texture address really changed back.
bool restore_draw_uniforms() {
  std::lock_guard lock(mutex());
  CaptureState& c = capture();
  ReplayState& s = rs();
  if (!c.registers) return false;
  u32* r = const_cast<u32*>(c.registers);
  for (const DrawBuffer& d : c.buffers) r[c.copy_uniform_base + 7 * d.slot] = d.address;
  if (s.blend_saved) {
    // Clearing the flag lets the next draw save its own blend registers.
    r[0xA1E0] = s.blend[0], r[0xA1E1] = s.blend[1];
    s.blend_saved = false;
  }
  bool changed = false;
  for (const TextureRewrite& t : c.textures) {
    u32* w = r + c.texture_base + 7 * t.unit;
    if (w[2] != t.word2) changed = true;
    w[2] = t.word2, w[3] = t.word3;
  }
  return changed;
}
}  // namespace ks::rr
