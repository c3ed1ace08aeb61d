/*
 * Draws the local player's ship again for other players by moving its finished bone matrices.
 * is_ship_skin and record_ship_palette learn which palettes belong to the ship; capture_ship_draw
 * recognises a draw by them, works out the body's matrix and lists the placements that need a
 * copy. bind_ship_copy then carries the palettes from the local body to the remote one. State
 * learned from earlier draws, namely the offset and the calibration, is kept between frames.
 */
#include "online/rr_ship.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/guest_memory.h"
#include "core/log.h"
#include "online/mp.h"
#include "online/recolor.h"
#include "online/rr_capture.h"

namespace ks::rr {
namespace {
constexpr u32 kShipPointer = 0x10474BEC;
// Radians per 16-bit angle unit, so 16384 is a quarter turn.
constexpr f64 kAngle = 3.14159265358979 / 32768;

struct ShipState {
  // Skin objects accepted for skin_ship; emptied when the ship pointer changes.
  std::unordered_set<u32> skins;
  u32 skin_ship = 0;
  // Palette key to the game frame in which it was last recorded.
  std::unordered_map<u64, u32> palettes;
  // Matrix of the latest ship draw without a body palette, valid for pairing only in base_frame.
  Affine34 base = identity_affine();
  u32 base_frame = ~0u;
  // Body relative to base, so base * offset gives the body when a draw does not contain it.
  Affine34 offset = identity_affine();
  bool offset_known = false;
  // Body relative to the matrix built from the actor's position and angles. It turns a remote
  // ship's position and angles into a body matrix.
  Affine34 calibration = identity_affine();
  bool calibrated = false;
  // Inverse of the local body matrix for the draw captured last.
  Affine34 inverse = identity_affine();
  // Indices into the captured placements; a copy number from the renderer indexes this list, not
  // the placements.
  std::vector<u32> copies;
};
ShipState& ss() {
  static ShipState* s = new ShipState;
  return *s;
}

bool in_mem2(u32 p) { return p >= 0x10000000 && p <= 0x4FFFFFFF; }
bool readable(u32 a, u32 n) { return mem::guest_base && mem::is_guest_range(a, n); }
u32 ship_pointer() {
  const u32 p = readable(kShipPointer, 4) ? mem::load_be<u32>(mem::host_ptr(kShipPointer)) : 0;
  // The 0x330 bytes cover the fields read from the ship here, the last being the angle at 812
  // (0x32C).
  return in_mem2(p) && readable(p, 0x330) ? p : 0;
}
// Palettes are stored in host byte order, unlike the actor fields, which read_guest_f32 loads as
// big-endian.
f32 le_f32(u32 a) {
  f32 f = 0;
  if (readable(a, 4)) std::memcpy(&f, mem::host_ptr(a), 4);
  return f;
}
void transform_matrix(const Affine34& t, f32* m) {
  const Affine34 src = load_affine(m);
  Affine34 out;
  mul_affine(out, t, src);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] = static_cast<f32>(out[r][c]);
}
}  // namespace

Affine34 identity_affine() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }

Affine34 load_affine(const f32 m[12]) {
  Affine34 a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) a[r][c] = m[4 * r + c];
  return a;
}

// Treats both as 4x4 matrices with a last row of 0 0 0 1. The result is built in a local, so out
// may be one of the inputs.
void mul_affine(Affine34& out, const Affine34& a, const Affine34& b) {
  Affine34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    r[i][3] = a[i][0] * b[0][3] + a[i][1] * b[1][3] + a[i][2] * b[2][3] + a[i][3];
  }
  out = r;
}

// Inverts the 3x3 part by cofactors, then turns the translation back through it: scale 2 with
// translation 10 becomes scale 0.5 with translation -5. A determinant that is not finite or almost
// zero returns false and leaves out untouched.
bool invert_affine(const Affine34& m, Affine34& out) {
  const f64 a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0], h = m[2][1],
            i = m[2][2];
  const f64 det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  Affine34 r;
  r[0][0] = (e * i - f * h) / det, r[0][1] = (c * h - b * i) / det, r[0][2] = (b * f - c * e) / det;
  r[1][0] = (f * g - d * i) / det, r[1][1] = (a * i - c * g) / det, r[1][2] = (c * d - a * f) / det;
  r[2][0] = (d * h - e * g) / det, r[2][1] = (b * g - a * h) / det, r[2][2] = (a * e - b * d) / det;
  for (int k = 0; k < 3; ++k) r[k][3] = -(r[k][0] * m[0][3] + r[k][1] * m[1][3] + r[k][2] * m[2][3]);
  out = r;
  return true;
}

// Builds Ry * Rx * Rz, so a point is turned about z first, then x, then y, and moved last.
void euler_matrix(Affine34& out, f64 x, f64 y, f64 z, f64 a, f64 b, f64 c) {
  const Affine34 Ry{{{std::cos(b), 0, std::sin(b), 0}, {0, 1, 0, 0}, {-std::sin(b), 0, std::cos(b), 0}}};
  const Affine34 Rx{{{1, 0, 0, 0}, {0, std::cos(a), -std::sin(a), 0}, {0, std::sin(a), std::cos(a), 0}}};
  const Affine34 Rz{{{std::cos(c), -std::sin(c), 0, 0}, {std::sin(c), std::cos(c), 0, 0}, {0, 0, 1, 0}}};
  Affine34 t;
  mul_affine(t, Ry, Rx);
  mul_affine(out, t, Rz);
  out[0][3] = x, out[1][3] = y, out[2][3] = z;
}

f32 read_guest_f32(u32 address) { return readable(address, 4) ? mem::load_be<f32>(mem::host_ptr(address)) : 0.0f; }

void actor_matrix(Affine34& out, u32 actor) {
  const auto angle = [&](u32 o) {
    return readable(actor + o, 2) ? static_cast<s16>(mem::load_be<u16>(mem::host_ptr(actor + o))) * kAngle : 0.0;
  };
  euler_matrix(out, read_guest_f32(actor + 788), read_guest_f32(actor + 792), read_guest_f32(actor + 796), angle(808),
               angle(810), angle(812));
}

bool is_ship_skin(u32 skin_object, u32 destination) {
  ShipState& s = ss();
  const u32 ship = ship_pointer();
  if (!ship) return false;
  if (ship != s.skin_ship) {
    s.skins.clear();
    s.skin_ship = ship;
  }
  // An accepted object stays accepted however far its bones move later, until the ship pointer
  // changes.
  if (s.skins.count(skin_object)) return true;
  const f32 dx = le_f32(destination + 12) - read_guest_f32(ship + 0x314),
            dy = le_f32(destination + 28) - read_guest_f32(ship + 0x318),
            dz = le_f32(destination + 44) - read_guest_f32(ship + 0x31C);
  // Accepts a first bone within 300 units (90000 squared). Written as a negated less-than, so NaN
  // is refused too.
  if (!(dx * dx + dy * dy + dz * dz < 90000.0f)) return false;
  log::info("mp: ship skin object {:08X} (first bone {:.0f},{:.0f},{:.0f} from the ship)", skin_object, dx, dy, dz);
  s.skins.insert(skin_object);
  return true;
}

void record_ship_palette(u32 destination) {
  ShipState& s = ss();
  const u32 frame = mp::game_frame.load();
  s.palettes[palette_key(destination)] = frame;
  // Pruned only above 64 entries, so with fewer, older keys remain known.
  if (s.palettes.size() > 64) std::erase_if(s.palettes, [&](const auto& e) { return frame - e.second >= 9; });
}

bool has_ship_palettes() { return !ss().palettes.empty(); }

u32 capture_ship_draw(const u32* r, u32 uniform_base, u32 gpu_frame, u32 texture_base, u32 texture_mask) {
  ShipState& s = ss();
  CaptureState& c = capture();
  // Cleared first, so the early returns below leave the draw to the ordinary path in bind_copy.
  c.ship_draw = 0;
  const u32 ship = ship_pointer();
  if (!ship) return 0;
  const f32 Q[3] = {read_guest_f32(ship + 0x300), read_guest_f32(ship + 0x304), read_guest_f32(ship + 0x308)};
  const f32 P[3] = {read_guest_f32(ship + 0x314), read_guest_f32(ship + 0x318), read_guest_f32(ship + 0x31C)};
  const f32 D[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
  const f32 L = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
  std::vector<DrawBuffer> list;
  for (u32 n = 0; n < 16; ++n) {
    const u32 a = r[uniform_base + 7 * n], size = r[uniform_base + 7 * n + 1] + 1;
    if (!a || !in_mem2(a) || size < 48 || size > 8192 || !readable(a, std::max(size, 96u))) continue;
    if (!s.palettes.count(palette_key(a))) continue;
    const f32 T[3] = {le_f32(a + 12), le_f32(a + 28), le_f32(a + 44)};
    f32 u = 0;
    // Nearest point to T on the segment from Q to P, as a fraction. With Q at 0, P at x = 10 and T
    // = (5, 2, 0), u is 0.5 and the squared distance e is 4, below 9, so the palette counts as the
    // body (kind 1). A segment of no length measures from Q.
    if (L > 0) u = std::clamp(((T[0] - Q[0]) * D[0] + (T[1] - Q[1]) * D[1] + (T[2] - Q[2]) * D[2]) / L, 0.0f, 1.0f);
    f32 e = 0;
    for (int k = 0; k < 3; ++k) e += (T[k] - (Q[k] + u * D[k])) * (T[k] - (Q[k] + u * D[k]));
    list.push_back({n, a, size, 0, static_cast<u8>(e < 9 ? 1 : 0), 0});
  }
  if (list.empty()) return 0;
  const DrawBuffer* body = nullptr;
  for (const DrawBuffer& d : list)
    if (d.kind == 1) body = &d;
  const DrawBuffer& source = body ? *body : list[0];
  f32 first[12];
  std::memcpy(first, mem::host_ptr(source.address), 48);
  const Affine34 M = load_affine(first);
  Affine34 body_matrix;
  if (body) {
    Affine34 inv;
    if (s.base_frame == gpu_frame && invert_affine(s.base, inv)) {
      // Learned only if a draw without the body came earlier in the same GPU frame; a base from
      // another frame would mix two poses.
      mul_affine(s.offset, inv, M);
      s.offset_known = true;
    }
    // Done once, while Q and P coincide horizontally, and then kept for later frames.
    if (!s.calibrated && std::fabs(Q[0] - P[0]) < 0.01f && std::fabs(Q[2] - P[2]) < 0.01f) {
      Affine34 A, Ai;
      actor_matrix(A, ship);
      if (invert_affine(A, Ai)) {
        mul_affine(s.calibration, Ai, M);
        s.calibrated = true;
        const Affine34& k = s.calibration;
        log::info("mp: ship model matrix vs actor: rot ({:.3f} {:.3f} {:.3f} / {:.3f} {:.3f} {:.3f} / {:.3f} {:.3f} {:.3f}) "
                  "t ({:.1f} {:.1f} {:.1f})",
                  k[0][0], k[0][1], k[0][2], k[1][0], k[1][1], k[1][2], k[2][0], k[2][1], k[2][2], k[0][3], k[1][3],
                  k[2][3]);
      }
    }
    body_matrix = M;
  } else {
    s.base = M;
    s.base_frame = gpu_frame;
    // Until an offset has been learned, the actor's own position and angles stand in for the body.
    if (s.offset_known) mul_affine(body_matrix, s.base, s.offset);
    else actor_matrix(body_matrix, ship);
  }
  if (!invert_affine(body_matrix, s.inverse)) return 0;
  if (!s.calibrated) s.calibration = identity_affine();
  update_placements(gpu_frame);
  // Copied, so the indices in s.copies stay right if the placements are rebuilt before the copies
  // are bound.
  c.copies = placements();
  s.copies.clear();
  for (u32 i = 0; i < c.copies.size(); ++i) {
    const Placement& p = c.copies[i];
    const f32 dx = p.ship_x - P[0], dz = p.ship_z - P[2];
    // A remote ship within 60 units horizontally of the local one (3600 squared) gets no copy.
    if (p.ship_valid && dx * dx + dz * dz > 3600) s.copies.push_back(i);
  }
  if (s.copies.empty()) return 0;
  // The list is given away only now, as body and source point into it above.
  c.buffers = std::move(list);
  c.registers = r;
  c.copy_uniform_base = uniform_base;
  c.texture_base = texture_base;
  c.textures.clear();
  if (texture_mask & (1u << 4)) {
    const u32* t = r + texture_base + 7 * 4;
    if ((t[1] & 0xFC000000u) == 0xCC000000u && (t[0] & 0xE0000007u) == 1 && in_mem2(t[2] << 8))
      c.textures.push_back({4, t[2], t[3]});
  }
  c.ship_draw = 1;
  return static_cast<u32>(s.copies.size());
}

u32 bind_ship_copy(s32 copy) {
  ShipState& s = ss();
  CaptureState& c = capture();
  if (copy < 0 || static_cast<size_t>(copy) >= s.copies.size() || !c.registers) return 2;
  const Placement& p = c.copies[s.copies[copy]];
  Affine34 M, MS, T;
  euler_matrix(M, p.ship_x, p.ship_y, p.ship_z, p.ship_angles[0], p.ship_angles[1], p.ship_angles[2]);
  mul_affine(MS, M, s.calibration);
  // Removes the local body matrix and applies the remote one. With the local body at x = 100, the
  // remote at x = 500 and no rotation or calibration, T adds 400, so a bone at 110 goes to 510 and
  // keeps its distance from the body.
  mul_affine(T, MS, s.inverse);
  u32* r = const_cast<u32*>(c.registers);
  for (const DrawBuffer& d : c.buffers) {
    const u32 a = ring_alloc_unlocked(d.length);
    if (!a || !readable(d.address, d.length)) {
      flush_ring_invalidations_unlocked();
      return 2;
    }
    std::memmove(mem::host_ptr(a), mem::host_ptr(d.address), d.length);
    f32* m = reinterpret_cast<f32*>(mem::host_ptr(a));
    // Transforms whole 48 byte matrices; a shorter remainder stays as copied.
    for (u32 at = 0; at + 48 <= d.length; at += 48) transform_matrix(T, m + at / 4);
    r[c.copy_uniform_base + 7 * d.slot] = a;
  }
  flush_ring_invalidations_unlocked();
  if (c.textures.empty()) return 0;
  bool changed = false;
  for (const TextureRewrite& t : c.textures) {
    u32* w = r + c.texture_base + 7 * t.unit;
    if (w[2] != t.word2) changed = true;
    // Restores the captured texture before recolouring, as the previous copy may have changed it.
    w[2] = t.word2, w[3] = t.word3;
    // Colour slot 1 keeps the captured texture as it is.
    if ((p.colour_slot & 7) == 1) continue;
    u32 base = 0, mip = 0;
    if (recolor_texture(w, p.colour_slot, base, mip, true)) {
      w[2] = base >> 8, w[3] = mip >> 8;
      changed = true;
    }
  }
  return changed ? 1 : 0;
}

// Forgets the learned skins, palettes, offset and calibration, so the next ship draw starts from
// nothing.
void reset_ship_for_test() { ss() = ShipState{}; }
}  // namespace ks::rr
