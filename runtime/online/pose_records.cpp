#include "online/pose_records.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

void record_skin_palette(u16 part, const f32* floats, u32 count, f32 ref_x, f32 ref_y, f32 ref_z) {
  std::vector<PackedMatrix> packed = pack_all(floats, std::min(count, kMaxPaletteMatrices), ref_x, ref_y, ref_z);
  std::lock_guard lock(state_mutex());
  SkinRecord& r = skin_records()[part];
  r.written_frame = game_frame.load();
  r.matrices = std::move(packed);
  if (local_player_state_valid()) {
    PlayerState st = decode_player_state(local_player_state());
    st.position[0] = ref_x;
    st.position[1] = ref_y;
    st.position[2] = ref_z;
    local_player_state() = encode_player_state(st);
  }
}

void note_palette_draw(u16 part, u32 draw_key, u32 palette_frame) {
  std::lock_guard lock(state_mutex());
  auto it = skin_records().find(part);
  if (it == skin_records().end()) return;
  SkinRecord& r = it->second;
  r.drawn_frame = game_frame.load();
  u32& frame = r.draw_keys[draw_key];
  frame = std::max(frame, palette_frame);
  if (r.draw_keys.size() > 24)
    std::erase_if(r.draw_keys, [&](const auto& k) { return palette_frame - k.second >= 4; });
}

void record_rigid_part(u32 key, const f32* floats, u32 count, f32 ref_x, f32 ref_y, f32 ref_z) {
  const u32 frame = game_frame.load();
  std::vector<PackedMatrix> packed = pack_all(floats, count, ref_x, ref_y, ref_z);
  std::lock_guard lock(state_mutex());
  RigidRecord& r = rigid_records()[key];
  r.frame = frame;
  r.matrices = std::move(packed);
  if (rigid_records().size() > 128)
    std::erase_if(rigid_records(), [&](const auto& e) { return frame - e.second.frame >= 121; });
}
}  // namespace ks::mp
