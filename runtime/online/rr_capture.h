// The capture side of drawing the other players: the local player's skinning palettes and
// model-part draws recognised, and where each remote copy stands, once per GPU frame.
#pragma once
#include <mutex>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "base/types.h"

namespace ks::rr {
// Taken before ks::mp::state_mutex().
std::mutex& mutex();
bool enabled();

struct PoseEntry {
  u16 part = 0;
  std::vector<f32> values;  // 12 per matrix; translations relative to the sender
  std::vector<u32> draw_keys;
};
struct RigidEntry {
  u32 part_key = 0;
  std::vector<f32> values;
};
struct Placement {
  f32 x = 0, y = 0, z = 0, yaw = 0;
  u32 colour_slot = 0;
  std::vector<PoseEntry> skin;
  std::vector<RigidEntry> rigid;
  u8 ship_valid = 0;
  f32 ship_x = 0, ship_y = 0, ship_z = 0;
  f32 ship_angles[3] = {};
};
struct DrawBuffer {
  u32 slot = 0, address = 0, length = 0;
  u16 part = 0;
  u8 kind = 0;  // 0 skin palette, 1 rigid block
  u32 part_key = 0;
};
struct TextureRewrite {
  u32 unit = 0, word2 = 0, word3 = 0;
};

// One copy drawn in a frame, as the explorer lists it.
struct CopyListEntry {
  u32 key = 0;
  u16 part = 0;
  u32 copy_index = 0;
  u8 kind = 0;
  u8 extra = 0;
  u8 hidden = 0;
  u32 render_target = 0;
  f32 x = 0, y = 0, z = 0;
  std::vector<std::array<f32, 3>> translations;
  std::array<f32, 12> first_matrix{};
};

struct CaptureState {
  u32 draw_count = 0, vertex_buffer_base = 0, uniform_base = 0, draw_key = 0, last_draw_kind = 0;
  u8 ship_draw = 0;
  u32 pending_capture_key = 0, pending_capture_slot = 0;
  u8 pending_capture_blocks = 0;
  u32 capture_frame = ~0u, previous_copy_frame = 0, copy_frame = ~0u;
  f32 player_position[3] = {};
  f32 player_yaw = 0;
  const u32* registers = nullptr;
  u32 copy_uniform_base = 0, texture_base = 0;
  bool skinned_pass = false;
  u32 skinned_pass_target = 0, view_buffer = 0, draws_since_skinned = 0;
  std::vector<DrawBuffer> buffers;
  std::vector<TextureRewrite> textures;
  std::vector<Placement> copies;
  std::set<u32> local_capture_keys;  // capture keys drawn locally this GPU frame
  std::vector<CopyListEntry> current_copies, previous_copies;
  std::set<u32> issued_extras;
};
// Under mutex(), but for the five per-draw fields the GPU thread writes first.
CaptureState& capture();

struct CopyRing {
  u32 base = 0;
  u32 cursor = 0;
  std::vector<std::pair<u32, u32>> pending;
};
inline constexpr u32 kCopyRingBytes = 0x400000;
CopyRing& copy_ring();

u64 palette_key(u32 address);
u32 draw_key(u32 address, u32 size, u32 count);
u32 render_target_hash(const u32* registers);
bool player_position(f32& x, f32& y, f32& z, f32* yaw);
s32 player_part_of(u32 skin_object);

// The palette hook: after the game wrote a skinning palette (game thread).
void on_skin_palette(u32 skin_object, u32 destination, u32 size);
// Per draw on the GPU thread; answers the number of remote copies.
u32 capture_rigid_draw(const u32* registers, u32 uniform_base, u32 gpu_frame, u32 texture_base, u32 texture_mask,
                       u32 vertex_buffer_base, u32 count);

// Placements, under mutex().
void update_placements(u32 gpu_frame);
// False, `out` untouched, when the state mutex is held elsewhere: the hook never waits for it.
bool build_placements(std::vector<Placement>& out);
// The longest build_placements call since the last call, in seconds.
f64 take_max_placement_time();
const std::vector<Placement>& placements();
bool far_translation(const s16 values[12]);

// The replay: bind copy i before drawing it; restore after the copies. Bit 0 of the flags: a
// texture word changed (begin the draw sequence again); bit 1: do not draw this copy.
u32 bind_copy(s32 copy);
bool restore_draw_uniforms();
bool draw_capture_pending();
u32 ring_alloc(u32 bytes);
void flush_ring_invalidations();
// With mutex() held.
u32 ring_alloc_unlocked(u32 bytes);
void flush_ring_invalidations_unlocked();
// Where the ring's fresh copies are told to the GPU's buffer cache; set by start-up.
void set_invalidate_range(void (*invalidate)(u32 address, u32 size));

// Extra draws: remote parts the local player does not draw this frame, replayed from a saved
// draw state with the remote part's matrix.
struct DrawArguments {
  u32 base_vertex = 0, base_instance = 0, instance_count = 0, count = 0, index_address = 0, index_type = 0;
};
void capture_draw_state(const u32* registers, u32 register_count, const DrawArguments& args);
s32 extra_draw_count(const u32* registers);
bool prepare_extra_draw(s32 index, u32* registers, DrawArguments& args);
// With mutex() held: whether a saved state for the key exists and is at most 120 frames old.
bool extra_record_fresh(u32 capture_key, u32 gpu_frame);

// The explorer's hooks.
u32 last_draw_kind();
s32 copy_list(std::vector<CopyListEntry>& out);
bool is_hidden(u32 key);
// With mutex() held.
bool is_hidden_locked(u32 key);
void set_hidden(u32 key, bool hidden);
// KS_RR_HIDEKEYS: hexadecimal keys, each followed by one separator.
std::set<u32> parse_hidden_keys(const char* text);
// KS_RR_SKIPCOPY: "%u-%u"; unparsed numbers keep 0xFFFFFFFF and 0, as does no text (null).
struct SkipRange {
  u32 first = 0xFFFFFFFF, last = 0;
};
SkipRange parse_skip_copy(const char* text);
// KS_RR_ONLYRT: whether colour buffer 0 (register 0xA010) takes part.
bool render_target_allowed(const u32* registers);

// Tests: everything back to a fresh process's state (not the reserved memory).
void reset_capture_for_test();
// Its part for the copies: the ring's cursor and pending ranges, and the copy cache.
void reset_replay_for_test();
}  // namespace ks::rr
