#include "online/pose_records.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "online/mp.h"

namespace ks::mp {
namespace {
s16 quantise(f32 v, f32 scale) {
  const f64 r = std::round(static_cast<f64>(v) * scale);  // halves away from zero
  return static_cast<s16>(std::clamp(std::isnan(r) ? 0.0 : r, -32767.0, 32767.0));
}

std::vector<PackedMatrix> pack_all(const f32* floats, u32 count, f32 x, f32 y, f32 z) {
  std::vector<PackedMatrix> out;
  out.reserve(count);
  for (u32 i = 0; i < count; ++i) out.push_back(pack_matrix(floats + 12 * i, x, y, z));
  return out;
}
}  // namespace

PackedMatrix pack_matrix(const f32* m, f32 ref_x, f32 ref_y, f32 ref_z) {
  PackedMatrix p{};
  const f32 refs[3] = {ref_x, ref_y, ref_z};
  for (int i = 0; i < 12; ++i) p.v[i] = i % 4 == 3 ? quantise(m[i] - refs[i / 4], 8) : quantise(m[i], 16384);
  return p;
}

f32 unpack_element(const PackedMatrix& m, int i) { return i % 4 == 3 ? m.v[i] / 8.0f : m.v[i] / 16384.0f; }

namespace {
// Notes the capture made while the state mutex was held elsewhere; the next holder that takes
// them applies them. Only ever held for a few copies, never through a message.
struct SkinNote {
  u32 frame = 0;
  std::vector<PackedMatrix> matrices;
  f32 ref[3] = {};
};
struct DrawNote {
  u32 frame = 0, palette_frame = 0;
};
struct RigidNote {
  u32 frame = 0;
  std::vector<PackedMatrix> matrices;
};
struct HandOver {
  std::mutex mutex;
  // The newest note of each key: a later one replaces what an earlier one would write.
  std::map<u16, SkinNote> skin;
  std::vector<std::pair<std::pair<u16, u32>, DrawNote>> draws;
  std::map<u32, RigidNote> rigid;
  std::atomic<bool> pending{false};
};
HandOver& hand_over() {
  static HandOver h;
  return h;
}
// What one frame's capture notes at most while it waits; past these a note is dropped (a
// dispatcher set aside that long leaves the records a frame behind anyway).
constexpr size_t kMaxHandedDraws = 256;
constexpr size_t kMaxHandedRigid = 512;

void apply_skin(u16 part, SkinNote& n) {
  SkinRecord& r = skin_records()[part];
  r.written_frame = n.frame;
  r.matrices = std::move(n.matrices);
  if (local_player_state_valid()) {
    PlayerState st = decode_player_state(local_player_state());
    st.position[0] = n.ref[0];
    st.position[1] = n.ref[1];
    st.position[2] = n.ref[2];
    local_player_state() = encode_player_state(st);
  }
}
void apply_draw(u16 part, u32 draw_key, const DrawNote& n) {
  auto it = skin_records().find(part);
  if (it == skin_records().end()) return;
  SkinRecord& r = it->second;
  r.drawn_frame = n.frame;
  u32& frame = r.draw_keys[draw_key];
  frame = std::max(frame, n.palette_frame);
  if (r.draw_keys.size() > 24)
    std::erase_if(r.draw_keys, [&](const auto& k) { return n.palette_frame - k.second >= 4; });
}
void apply_rigid(u32 key, RigidNote& n) {
  RigidRecord& r = rigid_records()[key];
  r.frame = n.frame;
  r.matrices = std::move(n.matrices);
  if (rigid_records().size() > 128)
    std::erase_if(rigid_records(), [&](const auto& e) { return n.frame - e.second.frame >= 121; });
}
}  // namespace

void apply_handed_pose_notes() {
  HandOver& h = hand_over();
  if (!h.pending.load()) return;
  std::lock_guard lock(h.mutex);
  for (auto& [part, n] : h.skin) apply_skin(part, n);
  for (const auto& [key, n] : h.draws) apply_draw(key.first, key.second, n);
  for (auto& [key, n] : h.rigid) apply_rigid(key, n);
  h.skin.clear();
  h.draws.clear();
  h.rigid.clear();
  h.pending = false;
}

namespace {
// Takes the state mutex only when it is free, and hands the note over otherwise: the capture
// runs on the drawing threads, which never wait for a dispatcher.
template <class Apply, class Hand>
void apply_or_hand_over(const Apply& apply, const Hand& hand) {
  if (const std::unique_lock lock(state_mutex(), std::try_to_lock); lock.owns_lock()) {
    apply_handed_pose_notes();
    apply();
    return;
  }
  HandOver& h = hand_over();
  std::lock_guard lock(h.mutex);
  hand(h);
  h.pending = true;
}
}  // namespace

void record_skin_palette(u16 part, const f32* floats, u32 count, f32 ref_x, f32 ref_y, f32 ref_z) {
  SkinNote note{game_frame.load(), pack_all(floats, std::min(count, kMaxPaletteMatrices), ref_x, ref_y, ref_z),
                {ref_x, ref_y, ref_z}};
  apply_or_hand_over([&] { apply_skin(part, note); }, [&](HandOver& h) { h.skin[part] = std::move(note); });
}

void note_palette_draw(u16 part, u32 draw_key, u32 palette_frame) {
  const DrawNote note{game_frame.load(), palette_frame};
  apply_or_hand_over([&] { apply_draw(part, draw_key, note); },
                     [&](HandOver& h) {
                       // In order: a draw key's frame is the newest of its notes, and the prune sees them as they came.
                       if (h.draws.size() < kMaxHandedDraws) h.draws.push_back({{part, draw_key}, note});
                     });
}

void record_rigid_part(u32 key, const f32* floats, u32 count, f32 ref_x, f32 ref_y, f32 ref_z) {
  RigidNote note{game_frame.load(), pack_all(floats, count, ref_x, ref_y, ref_z)};
  apply_or_hand_over([&] { apply_rigid(key, note); },
                     [&](HandOver& h) {
                       if (h.rigid.size() < kMaxHandedRigid || h.rigid.count(key)) h.rigid[key] = std::move(note);
                     });
}
}  // namespace ks::mp
