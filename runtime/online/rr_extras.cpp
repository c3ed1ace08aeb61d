/*
 * Draws parts that a remote player shows but the local player did not draw in this pass.
 * capture_draw_state saves the registers and buffers of a requested draw under its capture key.
 * When a skinned pass ends, extra_draw_count matches the placements against those records and
 * fills a list, and prepare_extra_draw turns one list index back into a complete draw. The list
 * and the placement snapshot stay valid until the next extra_draw_count, so indices must be used
 * before then.
 */
#include <cstring>
#include <unordered_map>

#include "core/guest_memory.h"
#include "core/log.h"
#include "online/rr_capture.h"
#include "platform/env.h"

namespace ks::rr {
namespace {
struct ExtraDrawRecord {
  std::vector<u32> registers;
  std::vector<u8> matrix_block;
  std::vector<std::pair<u32, std::vector<u8>>> small_buffers;
  u32 matrix_slot = 0, render_target = 0, frame = 0;
  DrawArguments args;
};
struct ExtraDraw {
  u32 part_key = 0, capture_key = 0, copy = 0;
};
struct ExtraState {
  std::unordered_map<u32, ExtraDrawRecord> records;
  std::vector<ExtraDraw> list;
  std::vector<Placement> snapshot;
};
ExtraState& es() {
  static ExtraState* s = new ExtraState;
  return *s;
}
bool in_mem2(u32 p) { return p >= 0x10000000 && p <= 0x4FFFFFFF; }
bool readable(u32 a, u32 n) { return mem::guest_base && mem::is_guest_range(a, n); }
}  // namespace

bool extra_record_fresh(u32 capture_key, u32 gpu_frame) {
  const auto it = es().records.find(capture_key);
  // A record saved at frame 1000 is fresh up to frame 1120. The unsigned difference stays right
  // when the frame counter wraps.
  return it != es().records.end() && gpu_frame - it->second.frame < 121;
}

void capture_draw_state(const u32* r, u32 register_count, const DrawArguments& args) {
  std::lock_guard lock(mutex());
  CaptureState& c = capture();
  if (!c.pending_capture_key) return;
  ExtraDrawRecord& rec = es().records[c.pending_capture_key];
  rec.registers.assign(r, r + std::min<u32>(register_count, 0x10000));
  rec.matrix_slot = c.pending_capture_slot;
  rec.render_target = render_target_hash(r);
  rec.frame = c.copy_frame;
  // A buffer slot takes seven registers: the first holds the address, the second the size minus
  // one.
  const u32 block = r[0xE7E0 + 7 * rec.matrix_slot], bytes = 256u * c.pending_capture_blocks;
  // Zeroed first, so an unreadable block still leaves a record of the right size.
  rec.matrix_block.assign(bytes, 0);
  if (readable(block, bytes)) std::memcpy(rec.matrix_block.data(), mem::host_ptr(block), bytes);
  rec.small_buffers.clear();
  for (u32 base : {0xE7E0u, 0xE250u})
    for (u32 n = 0; n < 16; ++n) {
      const u32 reg = base + 7 * n;
      // 0xE7EE is slot 2 (0xE7E0 + 14). It and the matrix slot are left out because
      // prepare_extra_draw points both at fresh data.
      if (reg == 0xE7EE || (base == 0xE7E0 && n == rec.matrix_slot)) continue;
      const u32 a = r[reg], size = r[reg + 1] + 1;
      if (!in_mem2(a) || size > 4096 || !readable(a, size)) continue;
      rec.small_buffers.emplace_back(reg, std::vector<u8>(mem::host_ptr(a), mem::host_ptr(a) + size));
    }
  rec.args = args;
  // Ends the request, so later draws do not overwrite the record until a new key is set.
  c.pending_capture_key = 0;
}

s32 extra_draw_count(const u32* r) {
  std::lock_guard lock(mutex());
  CaptureState& c = capture();
  ExtraState& s = es();
  s.list.clear();
  if (!c.skinned_pass) return 0;
  // The pass goes on while draws hit the same target, up to 40 of them; a draw to another target
  // or the 41st ends it and lets the extras out.
  if (render_target_hash(r) == c.skinned_pass_target && ++c.draws_since_skinned < 41) return 0;
  c.skinned_pass = false;
  static const bool no_extras = platform::get_env("KS_RR_NOEXTRAS").has_value();
  if (no_extras || !enabled() || !copy_ring().base) return 0;
  update_placements(c.capture_frame);
  // A copy, because list entries refer to placements by index and update_placements may rebuild
  // the original before the extras are drawn.
  s.snapshot = placements();
  for (u32 i = 0; i < s.snapshot.size(); ++i)
    for (const RigidEntry& p : s.snapshot[i].rigid) {
      // The target is part of the key, so one part drawn into two targets has two records.
      const u32 key = (c.skinned_pass_target * 0x9E3779B1u) ^ p.part_key;
      if (c.local_capture_keys.count(key) || is_hidden_locked(p.part_key) || !s.records.count(key) ||
          p.values.size() < 12)
        continue;
      // The insert fails for a copy and key already issued, which keeps a second pass from drawing
      // the same extra again.
      if (c.issued_extras.insert((i * 0x85EBCA6Bu) ^ key).second) s.list.push_back({p.part_key, key, i});
    }
  return static_cast<s32>(s.list.size());
}

bool prepare_extra_draw(s32 index, u32* r, DrawArguments& args) {
  std::lock_guard lock(mutex());
  CaptureState& c = capture();
  ExtraState& s = es();
  if (index < 0 || static_cast<size_t>(index) >= s.list.size()) return false;
  const ExtraDraw& e = s.list[index];
  const ExtraDrawRecord& rec = s.records[e.capture_key];
  const Placement& p = s.snapshot[e.copy];
  const RigidEntry* entry = nullptr;
  for (const RigidEntry& re : p.rigid)
    if (re.part_key == e.part_key) entry = &re;
  if (!entry || !c.view_buffer) return false;
  // The unlocked variant, since mutex() is already held here.
  const u32 a = ring_alloc_unlocked(static_cast<u32>(rec.matrix_block.size()));
  if (!a) return false;
  std::memcpy(mem::host_ptr(a), rec.matrix_block.data(), rec.matrix_block.size());
  f32* m = reinterpret_cast<f32*>(mem::host_ptr(a));
  const f32 at[3] = {p.x, p.y, p.z};
  // Elements 3, 7 and 11 are the translation, stored relative to the player: with p.y = 100 and
  // values[7] = 20, m[7] becomes 120. Only the first matrix of the block is replaced.
  for (int k = 0; k < 12; ++k) m[k] = entry->values[k] + (k % 4 == 3 ? at[k / 4] : 0.0f);
  // Overwrites the live registers with the recorded ones, so the new buffer addresses have to be
  // written after it.
  std::copy(rec.registers.begin(), rec.registers.end(), r);
  r[0xE7E0 + 7 * rec.matrix_slot] = a;
  r[0xE7EE] = c.view_buffer;
  CopyListEntry le;
  le.key = e.part_key;
  le.copy_index = e.copy;
  le.kind = 1;
  le.extra = 1;
  le.render_target = rec.render_target;
  le.x = m[3], le.y = m[7], le.z = m[11];
  std::memcpy(le.first_matrix.data(), m, 48);
  c.current_copies.push_back(std::move(le));
  static const bool rigid_log = platform::get_env("KS_RR_RIGIDLOG").has_value();
  if (rigid_log)
    log::info("rr extra gpu {} key {:08X} rec {} rt {:08X} vb {:08X}/{:X} idx {:08X} n {} rel ({:.0f},{:.0f},{:.0f})",
              c.copy_frame, e.part_key, rec.frame, rec.render_target, rec.registers[0xE8C0],
              rec.registers[0xE8C1] + 1, rec.args.index_address, rec.args.count, entry->values[3], entry->values[7],
              entry->values[11]);
  // The saved bytes go to new ring memory because the guest may have reused the recorded addresses
  // since the capture.
  for (const auto& [reg, bytes] : rec.small_buffers) {
    const u32 b = ring_alloc_unlocked(static_cast<u32>(bytes.size()));
    if (!b) return false;
    if (!bytes.empty()) std::memcpy(mem::host_ptr(b), bytes.data(), bytes.size());
    r[reg] = b;
  }
  args = rec.args;
  // Has to follow the last write to the ring, so that the invalidated ranges already hold their
  // final bytes.
  flush_ring_invalidations_unlocked();
  return true;
}
}  // namespace ks::rr
