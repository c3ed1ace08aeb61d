/*
 * Recognises the local player's draws and prepares the data for drawing the remote players the
 * same way. On the game thread on_skin_palette remembers each player palette by a hash of its
 * content; on the GPU thread capture_rigid_draw compares bound uniform blocks with those hashes,
 * or looks for a rigid part's matrix near the player. A recognised draw leaves its buffers,
 * textures and placements in the shared capture state, and its return value is the number of
 * copies to draw. One mutex guards the state shared by both threads, and nothing is captured until
 * the copy ring has been reserved.
 */
#include "online/rr_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <cstring>
#include <unordered_map>

#include "core/guest_memory.h"
#include "core/log.h"
#include "online/mp.h"
#include "online/pose_records.h"
#include "online/recolor.h"
#include "online/rr_ship.h"
#include "os/heap.h"
#include "platform/env.h"

namespace ks::rr {
namespace {
constexpr u32 kPlayerPointer = 0x1047428C;

// A remembered palette, stored under its content hash. The position is the player's at the moment
// the palette was written, which may differ from the position at draw time.
struct PaletteRecord {
  u32 size = 0;
  u16 part = 0;
  u32 frame = 0;
  f32 x = 0, y = 0, z = 0;
};
// Maps a skin object to its offset in the player structure, or to -1 for one that is not the
// player's, so failed searches are remembered too.
struct PartCache {
  std::unordered_map<u32, s32> parts;
  u32 player = 0;
  u32 reset_frame = 0;
};
// Counts identical rigid draws within one GPU frame, to give repeats distinct keys.
struct Occurrences {
  std::unordered_map<u32, u32> counts;
  u32 frame = ~0u;
};
struct State {
  std::unordered_map<u64, PaletteRecord> palettes;
  PartCache part_cache;
  Occurrences occurrences;
  u32 draw_counter = 0, skinned_counter = 0;
  f32 palette_time_position[3] = {};
  u32 palette_time_frame = ~0u;
  std::vector<u32> skip_counts;
  bool skip_parsed = false;
  std::unordered_map<u32, int> rigid_logged;
  bool reservation_tried = false;
  u32 reservation_frame = 0;
};
// Allocated once and never freed, so the state stays usable while static objects are destroyed at
// exit.
State& st() {
  static State* s = new State;
  return *s;
}

bool in_mem2(u32 p) { return p >= 0x10000000 && p <= 0x4FFFFFFF; }
bool readable(u32 a, u32 n) { return mem::guest_base && mem::is_guest_range(a, n); }
// Unreadable memory reads as 0, so callers test the pointers they get rather than the load.
u32 be32(u32 a) { return readable(a, 4) ? mem::load_be<u32>(mem::host_ptr(a)) : 0; }
f32 bef32(u32 a) { return readable(a, 4) ? mem::load_be<f32>(mem::host_ptr(a)) : 0.0f; }
// Uniform data lies in the GPU's little-endian order, read as host values.
u32 le32(u32 a) {
  u32 v = 0;
  if (readable(a, 4)) std::memcpy(&v, mem::host_ptr(a), 4);
  return v;
}
f32 lef32(u32 a) {
  const u32 v = le32(a);
  f32 f;
  std::memcpy(&f, &v, 4);
  return f;
}

bool env_set(const char* name) { return platform::get_env(name).has_value(); }
bool debug_on() {
  static const bool on = env_set("KS_RR_DEBUG");
  return on;
}
bool rigid_log_on() {
  static const bool on = env_set("KS_RR_RIGIDLOG");
  return on;
}

// Parses KS_RR_SKIPN once, as hexadecimal vertex or index counts parted by one character each:
// "1A,2F" gives 0x1A and 0x2F. Parsing stops at the first text that is no number.
const std::vector<u32>& skip_counts() {
  State& s = st();
  if (!s.skip_parsed) {
    s.skip_parsed = true;
    if (const auto v = platform::get_env("KS_RR_SKIPN")) {
      const char* p = v->c_str();
      while (*p) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(p, &end, 16);
        if (end == p) break;
        s.skip_counts.push_back(static_cast<u32>(std::min<unsigned long>(n, 0xFFFFFFFFul)));
        p = *end ? end + 1 : end;
      }
    }
  }
  return s.skip_counts;
}

// Ring and pool come from the game's default heap at the first palette while enabled; a
// failed reservation is tried again, at most once every 600 game frames.
void reserve_memory() {
  CopyRing& ring = copy_ring();
  TexturePool& pool = texture_pool();
  if (ring.base && pool.base) return;
  State& s = st();
  const u32 frame = mp::game_frame.load();
  // The unsigned difference stays right when the frame counter wraps.
  if (s.reservation_tried && frame - s.reservation_frame < 600) return;
  s.reservation_tried = true;
  s.reservation_frame = frame;
  if (!ring.base) ring.base = hle::default_heap_alloc(kCopyRingBytes, 256);
  if (!pool.base) pool.base = hle::default_heap_alloc(kTexturePoolBytes, 0x10000);
  if (ring.base)
    log::info("mp: {} KB for the other players' Pells at {:08X}, textures at {:08X}", 4096, ring.base, pool.base);
}
bool tex_log_on() {
  static const bool on = env_set("KS_RR_TEXLOG");
  return on;
}

void log_rigid(const u32* r, u32 uniform_base, u32 gpu_frame, u32 part_key, u32 n, u32 a, State& s, f32 px, f32 py,
               f32 pz) {
  // Element e of a row-major 3x4 matrix of 48 bytes; elements 3, 7 and 11 are the translation.
  const auto matrix = [&](u32 at, int e) { return lef32(at + 4 * e); };
  // The full dump of all sixteen uniform blocks is written only for the first two draws of a key;
  // the short line below follows each time.
  if (s.rigid_logged[part_key]++ < 2) {
    std::string dump;
    for (u32 j = 0; j < 16; ++j) {
      // Each uniform block takes seven register words: word 0 is the address and word 1 the size
      // minus one.
      const u32 ja = r[uniform_base + 7 * j], size = r[uniform_base + 7 * j + 1] + 1;
      if (!ja || size > 8192) continue;
      dump += fmt::format("\n    block {} {:08X} size {:X}:", j, ja, size);
      for (u32 k = 0; k < std::min<u32>(size / 48, 6) && readable(ja + 48 * k, 48); ++k) {
        const u32 m = ja + 48 * k;
        dump += fmt::format(" [{:.2f} {:.2f} {:.2f} | t-p=({:.0f},{:.0f},{:.0f})]", matrix(m, 0), matrix(m, 5),
                            matrix(m, 10), matrix(m, 3) - px, matrix(m, 7) - py, matrix(m, 11) - pz);
      }
    }
    log::info("rr rigid draw key {:08X} slot block {}:{}", part_key, n, dump);
  }
  std::string ms;
  for (u32 k = 0; k < 5 && readable(a + 48 * k, 48); ++k)
    ms += fmt::format(" m{}=({:.0f},{:.0f},{:.0f})", k, matrix(a + 48 * k, 3) - px, matrix(a + 48 * k, 7) - py,
                      matrix(a + 48 * k, 11) - pz);
  const u32 vb = capture().vertex_buffer_base;
  log::info("rr rigid gpu {} key {:08X} vb {:08X}+{:X} n {} draw+{} view {:08X} rot [{:.2f} {:.2f} {:.2f} / {:.2f} "
            "{:.2f} {:.2f} / {:.2f} {:.2f} {:.2f}]:{}",
            gpu_frame, part_key, r[vb], r[vb + 1] + 1, capture().draw_count, s.draw_counter - s.skinned_counter,
            r[uniform_base + 14], matrix(a, 0), matrix(a, 1), matrix(a, 2), matrix(a, 4), matrix(a, 5), matrix(a, 6),
            matrix(a, 8), matrix(a, 9), matrix(a, 10), ms.substr(0, 40));
}
}  // namespace

std::mutex& mutex() {
  static std::mutex m;
  return m;
}
CaptureState& capture() {
  static CaptureState* c = new CaptureState;
  return *c;
}
CopyRing& copy_ring() {
  static CopyRing r;
  return r;
}

bool enabled() {
  if (mp::running.load() && mp::joined.load()) return true;
  // Looked up once, at the first call that finds no joined session; later changes to the variable
  // have no effect.
  static const bool ghost = env_set("KS_MP_GHOST");
  return ghost;
}

// Hashes the first 96 bytes, the room of two matrices. Matching by content lets a palette be found
// again when the draw binds it at another address than the one the game wrote to. An unreadable
// address yields the bare starting value.
u64 palette_key(u32 address) {
  u64 h = 0x14650FB0739D0383ull;
  if (!readable(address, 96)) return h;
  for (u32 i = 0; i < 24; ++i) h = (h ^ le32(address + 4 * i)) * 0x100000001B3ull;
  return h;
}

// Identifies a mesh by vertex count, buffer size and the first 64 bytes of its vertices, not by
// its address, so the key survives a reload elsewhere. A buffer outside the range leaves h at its
// start: count 0x24 with size 0x300 then gives 0x8129D024.
u32 draw_key(u32 address, u32 size, u32 count) {
  u32 h = 0x811C9DC5;
  if (address >= 0x10000000 && u64{address} + 64 <= 0x50000000ull && size >= 64 && readable(address, 64))
    for (u32 i = 0; i < 16; ++i) h = (h ^ le32(address + 4 * i)) * 0x01000193u;
  return count ^ (size << 12) ^ (h & 0xFFF00000u) ^ ((h << 4) & 0x000FF000u);
}

u32 render_target_hash(const u32* r) { return (r[0xA010] << 8) ^ (r[0xA011] * 0x9E3779B1u) ^ (r[0xA003] * 0x85EBCA6Bu); }

bool player_position(f32& x, f32& y, f32& z, f32* yaw) {
  const u32 player = be32(kPlayerPointer);
  // 0x32C bytes reach just past the last field read, the word at 0x328.
  if (!in_mem2(player) || !readable(player, 0x32C)) return false;
  x = bef32(player + 0x314);
  y = bef32(player + 0x318);
  z = bef32(player + 0x31C);
  // The low 16 bits are a signed angle with 65536 steps to the turn: 0x4000 gives about 1.571 and
  // 0xC000 about -1.571.
  if (yaw) *yaw = static_cast<s16>(be32(player + 0x328) & 0xFFFF) * 6.2831853f / 65536.0f;
  // The outputs are already written when this answers false, so callers must not use them then.
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// Walks the player structure word by word for a pointer to an object whose word at 0x2C is the
// skin object. The answer is the byte offset of that pointer, which serves as the part number and
// fits 16 bits because it stays below 0x6000.
s32 player_part_of(u32 skin_object) {
  State& s = st();
  const u32 player = be32(kPlayerPointer);
  if (!in_mem2(player) || !readable(player, 0x6000)) return -1;
  const u32 frame = mp::game_frame.load();
  // Offsets hold for one player object only, and a cached -1 could go stale, so the cache is
  // emptied when the player pointer changes or after more than 600 frames.
  if (player != s.part_cache.player || frame - s.part_cache.reset_frame > 600) {
    s.part_cache.parts.clear();
    s.part_cache.player = player;
    s.part_cache.reset_frame = frame;
  }
  if (const auto it = s.part_cache.parts.find(skin_object); it != s.part_cache.parts.end()) return it->second;
  s32 part = -1;
  // A miss costs up to 6144 loads, which is why the result is cached either way.
  for (u32 off = 0; off < 0x6000; off += 4) {
    const u32 w = be32(player + off);
    if (in_mem2(w) && readable(w + 0x2C, 4) && be32(w + 0x2C) == skin_object) {
      part = static_cast<s32>(off);
      break;
    }
  }
  s.part_cache.parts[skin_object] = part;
  if (debug_on())
    log::info("rr: skin object {:08X}: {}", skin_object, part >= 0 ? fmt::format("Pell's part +{:X}", part) : "not Pell");
  return part;
}

void on_skin_palette(u32 skin_object, u32 destination, u32 size) {
  if (!enabled()) return;
  std::lock_guard lock(mutex());
  reserve_memory();
  if (size < 48 || size > 8192 || !readable(destination, size)) return;
  const s32 part = player_part_of(skin_object);
  if (part < 0) {
    // Skins that are not the player's may still belong to the ship, which keeps its own record.
    if (is_ship_skin(skin_object, destination)) record_ship_palette(destination);
    return;
  }
  f32 x, y, z;
  if (!player_position(x, y, z, nullptr)) return;
  const f32 dx = lef32(destination + 12) - x, dy = lef32(destination + 28) - y, dz = lef32(destination + 44) - z;
  // The first matrix must stand within 250 units of the player. Written as a negated <= so that a
  // NaN distance is rejected as well.
  if (!(dx * dx + dy * dy + dz * dz <= 250.0f * 250.0f)) return;
  State& s = st();
  const u32 frame = mp::game_frame.load();
  s.palettes[palette_key(destination)] = {size, static_cast<u16>(part), frame, x, y, z};
  // Changing content adds new keys all the time, so entries more than 8 frames old are dropped
  // once the map exceeds 256.
  if (s.palettes.size() > 256) std::erase_if(s.palettes, [&](const auto& e) { return frame - e.second.frame > 8; });
  if (debug_on() && frame % 200 == 0)
    log::info("rr: Pell palette {:08X} part +{:X} size {:X} at frame {}", destination, part, size, frame);
  std::vector<f32> floats(size / 4);
  std::memcpy(floats.data(), mem::host_ptr(destination), floats.size() * 4);
  mp::record_skin_palette(static_cast<u16>(part), floats.data(), size / 48, x, y, z);
}

u32 capture_rigid_draw(const u32* r, u32 uniform_base, u32 gpu_frame, u32 texture_base, u32 texture_mask,
                       u32 vertex_buffer_base, u32 count) {
  CaptureState& c = capture();
  // These five fields are written before the lock and before the enabled test, so they describe
  // the current draw even when the function returns early.
  c.draw_count = count;
  c.vertex_buffer_base = vertex_buffer_base;
  c.uniform_base = uniform_base;
  c.draw_key = draw_key(r[vertex_buffer_base], r[vertex_buffer_base + 1] + 1, count);
  c.last_draw_kind = 0;
  if (!enabled()) return 0;
  std::lock_guard lock(mutex());
  if (!copy_ring().base) return 0;
  c.ship_draw = 0;
  // The ship is tried first; a draw it claims never reaches the player tests below.
  if (has_ship_palettes())
    if (const u32 ships = capture_ship_draw(r, uniform_base, gpu_frame, texture_base, texture_mask)) {
      c.pending_capture_key = 0;
      return ships;
    }
  State& s = st();
  if (s.palettes.empty()) return 0;
  // The first draw of a new GPU frame that gets here turns the finished copy list into the
  // previous one, which copy_list hands out. The clear after the move puts the vector back into a
  // known empty state.
  if (gpu_frame != c.capture_frame) {
    c.local_capture_keys.clear();
    c.issued_extras.clear();
    c.previous_copies = std::move(c.current_copies);
    c.current_copies.clear();
    c.previous_copy_frame = gpu_frame - 1;
    c.capture_frame = gpu_frame;
  }
  f32 px, py, pz, yaw;
  if (!player_position(px, py, pz, &yaw)) return 0;
  c.player_position[0] = px, c.player_position[1] = py, c.player_position[2] = pz;
  c.buffers.clear();
  // Counts the draws that got this far; the rigid test measures its distance from the last skinned
  // draw with it.
  ++s.draw_counter;
  c.pending_capture_key = 0;
  // Skinned parts: a bound uniform block whose content is a remembered palette.
  if (count >= 24) {
    for (u32 n = 0; n < 16; ++n) {
      const u32 len = r[uniform_base + 7 * n + 1] + 1, a = r[uniform_base + 7 * n];
      if (len < 48 || !in_mem2(a) || !readable(a, 96)) continue;
      const auto it = s.palettes.find(palette_key(a));
      if (it == s.palettes.end()) continue;
      const PaletteRecord& R = it->second;
      // One draw may bind several palettes, and each gets an entry. The length is the smaller of
      // palette and bound block, so a later copy exceeds neither.
      c.buffers.push_back({n, a, std::min(R.size, len), R.part, 0, 0});
      mp::note_palette_draw(R.part, c.draw_key, R.frame);
      // The first palette matched in a GPU frame sets the reference position for that frame's
      // rigid parts.
      if (s.palette_time_frame != gpu_frame) {
        s.palette_time_frame = gpu_frame;
        s.palette_time_position[0] = R.x, s.palette_time_position[1] = R.y, s.palette_time_position[2] = R.z;
      }
    }
  }
  if (!c.buffers.empty()) {
    c.last_draw_kind = 1;
    s.skinned_counter = s.draw_counter;
    const u32 t = render_target_hash(r);
    // A view buffer found for one render target does not carry over to skinned draws into another.
    if (!(c.skinned_pass && c.skinned_pass_target == t)) c.view_buffer = 0;
    c.skinned_pass = true;
    c.skinned_pass_target = t;
  } else {
    // Rigid parts: a fixed pattern of block sizes and a matrix block near the player.
    if (s.draw_counter - s.skinned_counter > 40 || env_set("KS_RR_NORIGID")) return 0;
    const auto addr = [&](u32 n) { return r[uniform_base + 7 * n]; };
    const auto w1 = [&](u32 n) { return r[uniform_base + 7 * n + 1]; };
    // The registers hold sizes minus one: block 2 has 512 bytes, and blocks 3 and 4 have 672 and
    // 1024, or 1024 and either 768 or 1024.
    const bool pattern = addr(2) && w1(2) == 511 && addr(3) &&
                         ((w1(3) == 671 && addr(4) && w1(4) == 1023) ||
                          (w1(3) == 1023 && addr(4) && (w1(4) == 767 || w1(4) == 1023)));
    if (pattern) c.view_buffer = addr(2);
    if (s.occurrences.frame != gpu_frame) {
      s.occurrences.counts.clear();
      s.occurrences.frame = gpu_frame;
    }
    if (!pattern) return 0;
    const bool palette_time = s.palette_time_frame == gpu_frame;
    // Offsets are taken from the position stored with the matched palette, so skinned and rigid
    // parts share one origin even if the player has moved since. Without a match this frame the
    // current position is used.
    const f32 P[3] = {palette_time ? s.palette_time_position[0] : px, palette_time ? s.palette_time_position[1] : py,
                      palette_time ? s.palette_time_position[2] : pz};
    for (u32 n = 0; n < 16; ++n) {
      const u32 a = addr(n);
      // A candidate is exactly 256 bytes long and is not a remembered palette.
      if (w1(n) != 255 || !in_mem2(a) || !readable(a, 256) || s.palettes.count(palette_key(a))) continue;
      const f32 dx = lef32(a + 12) - P[0], dy = lef32(a + 28) - P[1], dz = lef32(a + 44) - P[2];
      if (!(dx * dx + dy * dy + dz * dz <= 150.0f * 150.0f)) continue;
      const auto& skips = skip_counts();
      // Leaving the loop here keeps the buffer list empty, so the draw ends with 0 copies.
      if (std::find(skips.begin(), skips.end(), c.draw_count) != skips.end()) break;
      const u32 X = (render_target_hash(r) * 0x9E3779B1u) ^ c.draw_key;
      // Repeats of a mesh on one target differ in the top four bits: the first keeps its key and
      // the second has bit 28 flipped. From the seventeenth on the shift drops the higher bits and
      // keys repeat.
      const u32 k = s.occurrences.counts[X]++;
      // The part key leaves out the render target, while the capture key includes it, so one part
      // drawn into two targets has two capture keys.
      const u32 part_key = c.draw_key ^ (k << 28), capture_key = X ^ (k << 28);
      f32 m[12];
      std::memcpy(m, mem::host_ptr(a), 48);
      mp::record_rigid_part(part_key, m, 1, P[0], P[1], P[2]);
      c.last_draw_kind = 2;
      c.local_capture_keys.insert(capture_key);
      // Asks for this draw's state to be saved unless a recent enough one exists.
      if (!extra_record_fresh(capture_key, gpu_frame)) {
        c.pending_capture_key = capture_key;
        c.pending_capture_slot = n;
        c.pending_capture_blocks = 1;
      }
      if (rigid_log_on()) log_rigid(r, uniform_base, gpu_frame, part_key, n, a, s, px, py, pz);
      c.buffers.push_back({n, a, 256, 0, 1, part_key});
      // The first fitting block settles the draw; at most one rigid block is recorded.
      break;
    }
    if (c.buffers.empty()) return 0;
  }
  c.draws_since_skinned = 0;
  c.textures.clear();
  c.texture_base = texture_base;
  if (texture_mask & (1u << 4)) {
    const u32* t = r + texture_base + 7 * 4;
    // Accepts BC1 only, since 0xC4000000 is format 0x31 in the top six bits, with dimension 1. The
    // three top bits of word 0 must be clear, which limits the width to 1024.
    if ((t[1] & 0xFC000000u) == 0xC4000000u && (t[0] & 0xE0000007u) == 1 && in_mem2(t[2] << 8))
      c.textures.push_back({4, t[2], t[3]});
  }
  if (tex_log_on() && gpu_frame % 300 == 0)
    for (u32 u = 0; u < 18; ++u) {
      if (!(texture_mask & (1u << u))) continue;
      const u32* t = r + texture_base + 7 * u;
      log::info("rr tex: unit {} base {:08X} mip {:08X} dim {} tile {} pitch {} width {} height {} format {:02X} w4 {:08X}",
                u, t[2] << 8, t[3] << 8, t[0] & 7, (t[0] >> 3) & 15, ((t[0] >> 8) & 0x7FF) * 8 + 8, (t[0] >> 19) + 1,
                (t[1] & 0x1FFF) + 1, t[1] >> 26, t[4]);
    }
  update_placements(gpu_frame);
  // Copied out of the shared list, so the copies of this draw do not change when the placements
  // are next updated.
  c.copies = placements();
  if (c.copies.empty()) return 0;
  c.player_yaw = yaw;
  // Keeps the caller's pointer, not the words, so it is valid only as long as that register array
  // is.
  c.registers = r;
  c.copy_uniform_base = uniform_base;
  if (c.copy_frame != gpu_frame) c.copy_frame = gpu_frame;
  return static_cast<u32>(c.copies.size());
}

// A doubled comma ends the list early: "1A,,2B" yields 1A alone, because no number starts at the
// second comma.
std::set<u32> parse_hidden_keys(const char* text) {
  std::set<u32> keys;
  const char* p = text;
  while (p && *p) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 16);
    if (end == p) break;
    keys.insert(static_cast<u32>(std::min<unsigned long>(v, 0xFFFFFFFFul)));
    p = *end ? end + 1 : end;
  }
  return keys;
}

namespace {
// Filled from the environment once, then changed by set_hidden; those later accesses hold mutex().
std::set<u32>& hidden_keys() {
  static std::set<u32> keys = [] {
    const auto v = platform::get_env("KS_RR_HIDEKEYS");
    return v ? parse_hidden_keys(v->c_str()) : std::set<u32>{};
  }();
  return keys;
}
// Read at process start, as the switch's table says.
[[maybe_unused]] const bool g_hidden_read = (hidden_keys(), true);
}  // namespace

// "2-5" gives 2 and 5, while "3" sets only first and leaves last at 0.
SkipRange parse_skip_copy(const char* text) {
  SkipRange r;
  if (!text) return r;  // unset: no copy is skipped
  unsigned first = 0, last = 0;
  const int n = std::sscanf(text, "%u-%u", &first, &last);
  if (n >= 1) r.first = first;
  if (n >= 2) r.last = last;
  return r;
}

bool render_target_allowed(const u32* registers) {
  static const std::optional<std::string> only = platform::get_env("KS_RR_ONLYRT");
  if (!only) return true;
  // Looks for the target's address as eight upper-case hexadecimal digits anywhere in the text, so
  // several can be listed with any separator.
  return only->find(fmt::format("{:08X}", registers[0xA010] << 8)) != std::string::npos;
}

u32 last_draw_kind() { return capture().last_draw_kind; }

// Hands out the last completed list, since the current one is still being filled, and answers its
// GPU frame. The address test skips a needless self-assignment.
s32 copy_list(std::vector<CopyListEntry>& out) {
  std::lock_guard lock(mutex());
  if (&out != &capture().previous_copies) out = capture().previous_copies;
  return static_cast<s32>(capture().previous_copy_frame);
}

// The mutex is not recursive, so code that already holds it must call is_hidden_locked instead.
bool is_hidden(u32 key) {
  std::lock_guard lock(mutex());
  return is_hidden_locked(key);
}
bool is_hidden_locked(u32 key) { return hidden_keys().count(key) != 0; }

void set_hidden(u32 key, bool hidden) {
  std::lock_guard lock(mutex());
  if (hidden) hidden_keys().insert(key);
  else hidden_keys().erase(key);
}

// The two helpers run with mutex() held and so must not take it themselves. Hidden keys are left
// as they are.
void reset_capture_for_test() {
  std::lock_guard lock(mutex());
  st() = State{};
  capture() = CaptureState{};
  reset_ship_for_test();
  reset_replay_for_test();
}
}  // namespace ks::rr
