// Switch bytes of the current dungeon and its loaded rooms, shared between players in the same
// stage, and the rebuild of the objects the game made from them.
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/sharing.h"

namespace ks::mp {
namespace {
constexpr u32 kDungeonBytes = 0x148D210C;
constexpr u32 kRoomRecords = 0x148D2114;
// Byte 0 of a record is the room number, and bytes 2 to 11 are its switch bytes.
constexpr u32 kRoomRecordSize = 76;

// Cleared at the start of each share_switches. A change noted outside it still stays in
// switch_pending and goes out with the next timed send.
bool g_switch_changed = false;

const char* area_name(u8 kind) { return kind == 0 ? "dungeon" : "room"; }

// Made from the kind and three rounded floats, not from the address, so an actor created anew with
// the same values has the same key. The cast through u32 keeps a negative value from filling the
// upper 32 bits before the shift.
u64 home_key(u32 actor, u16 kind) {
  const auto h = [&](u32 offset) {
    return static_cast<u64>(static_cast<u32>(static_cast<s32>(std::lround(guest::rf32(actor + offset)))));
  };
  return u64{kind} << 48 ^ h(748) << 24 ^ h(752) << 12 ^ h(756);
}
}  // namespace

u32 room_record(s8 room) {
  for (u32 k = 0; k < 32; ++k) {
    const u32 a = kRoomRecords + kRoomRecordSize * k;
    if (static_cast<s8>(guest::r8(a)) == room) return a;
  }
  return 0;
}

// Received records are checked here as well: an unknown area kind, an index past the end or a room
// that isn't loaded gives 0, and the callers skip it.
u32 switch_byte_address(u8 area_kind, s8 room, u8 index) {
  if (area_kind == 0) return index < 8 ? kDungeonBytes + index : 0;
  if (area_kind != 1 || index >= 10) return 0;
  const u32 record = room_record(room);
  return record ? record + 2 + index : 0;
}

bool note_switch_change(f64 now, u8 area_kind, s8 room, u8 index, u8 new_value, u8 old_value) {
  SharingState& s = sharing();
  const u32 key = switch_key(area_kind, static_cast<u8>(room), index);
  const std::string label = fmt::format("{} switch byte {}:{}", area_name(area_kind), room, index);
  const u8 shared = s.switch_trackers[key].note_change(old_value ^ new_value, now, label);
  // Set even when the bits are withdrawn, since a switch change near a key pickup confirms the
  // pickup in share_story.
  s.last_local_change = now;
  if (!shared) return false;
  PendingBits& p = s.switch_pending[key];
  p.bits |= shared;
  p.time = now;
  g_switch_changed = true;
  return true;
}

void share_switches(f64 now) {
  SharingState& s = sharing();
  g_switch_changed = false;
  // 1. A new stage starts afresh; the trackers stay.
  const StageName stage = guest::stage();
  // Without a valid snapshot the first reading of a stage is only a baseline. The tracker keys
  // hold no stage, so a withdrawn bit stays withdrawn in the next stage too.
  if (!s.switch_stage || *s.switch_stage != stage) {
    s.switch_stage = stage;
    s.rebuild_chests = s.rebuild_switch_actors = false;
    s.rebuild_done.clear();
    s.dungeon_valid = false;
    s.rooms.fill(RoomSlot{});
    s.switch_pending.clear();
  }
  // 2. Dungeon bytes.
  for (u8 i = 0; i < 8; ++i) {
    const u8 v = guest::r8(kDungeonBytes + i);
    if (s.dungeon_valid && v != s.dungeon_snapshot[i]) note_switch_change(now, 0, 0, i, v, s.dungeon_snapshot[i]);
    s.dungeon_snapshot[i] = v;
  }
  s.dungeon_valid = true;
  // 3. Room records: a room's bytes count as local changes from its 31st settled tick.
  for (u32 k = 0; k < 32; ++k) {
    const u32 record = kRoomRecords + kRoomRecordSize * k;
    const s8 r = static_cast<s8>(guest::r8(record));
    RoomSlot& slot = s.rooms[k];
    // A record that is reused for another room starts counting from zero.
    if (r != slot.room) slot = RoomSlot{r, 0, {}};
    const auto take = [&] {
      for (u32 j = 0; j < 10; ++j) slot.snapshot[j] = guest::r8(record + 2 + j);
    };
    if (r < 0) {
      take();
      continue;
    }
    // What changes during the first 30 ticks goes into the baseline and is never sent, so the
    // values a room loads with don't count as the player's doing.
    if (slot.count++ <= 29) {
      take();
      continue;
    }
    for (u8 j = 0; j < 10; ++j) {
      const u8 v = guest::r8(record + 2 + j);
      if (v == slot.snapshot[j]) continue;
      note_switch_change(now, 1, r, j, v, slot.snapshot[j]);
      slot.snapshot[j] = v;
    }
  }
  // 4. Received records of this stage.
  WorldInbox& inbox = world_inbox();
  // A record is the stage name in eight bytes, then area kind, room, index, set bits and cleared
  // bits. Records of other stages are skipped and then dropped with the rest. Local changes were
  // noted above, before these writes move the snapshots.
  for (const auto& rec : inbox.switch_records.items()) {
    if (std::memcmp(rec.data(), stage.data(), 8) != 0) continue;
    const u8 kind = rec[8], index = rec[10];
    const s8 room = static_cast<s8>(rec[9]);
    const u32 address = switch_byte_address(kind, room, index);
    if (!address) continue;
    const u8 withdrawn = s.switch_trackers[switch_key(kind, rec[9], index)].withdrawn;
    const u8 old = guest::r8(address);
    const u8 value = merge_bits(old, rec[11], rec[12], withdrawn);
    if (value == old) continue;
    guest::w8(address, value);
    if (kind == 0) {
      // The snapshots take the merged value, or the next tick would send it back to the room as a
      // local change.
      s.dungeon_snapshot[index] = value;
    } else {
      for (RoomSlot& slot : s.rooms)
        if (slot.room == room) slot.snapshot[index] = value;
    }
    peer_info("mp: {} switch byte {}:{} {:02X} -> {:02X} from the room", area_name(kind), room, index, old, value);
    request_rebuild(false, true, now);
  }
  inbox.switch_records.clear();
  // 5. Send.
  if (g_switch_changed || now - s.last_switch_send >= 0.5) {
    s.last_switch_send = now;
    std::vector<u8> event{static_cast<u8>(EventKind::SwitchBits)};
    event.insert(event.end(), stage.begin(), stage.end());
    for (auto it = s.switch_pending.begin(); it != s.switch_pending.end();) {
      const u8 kind = static_cast<u8>(it->first >> 16), room = static_cast<u8>(it->first >> 8),
               index = static_cast<u8>(it->first);
      const u32 address = switch_byte_address(kind, static_cast<s8>(room), index);
      // A byte whose room has been unloaded can't be read any more, so its pending bits are
      // dropped early.
      if (now - it->second.time > 2 || !address) {
        it = s.switch_pending.erase(it);
        continue;
      }
      const u8 c = guest::r8(address), bits = it->second.bits;
      // Pending 0x81 with the byte at 0x80 sends 0x80 as set and 0x01 as cleared.
      event.insert(event.end(), {kind, room, index, static_cast<u8>(bits & c), static_cast<u8>(bits & ~c)});
      ++it;
    }
    // The kind and the stage name take nine bytes, so a longer event has at least one record.
    if (event.size() > 9) outgoing_events().push_back(std::move(event));
  }
}

// The list of finished actors is cleared only when a kind is newly asked for. Repeating a pending
// request just restarts the wait.
void request_rebuild(bool chests, bool switch_actors, f64 now) {
  SharingState& s = sharing();
  if ((chests && !s.rebuild_chests) || (switch_actors && !s.rebuild_switch_actors)) s.rebuild_done.clear();
  s.rebuild_chests |= chests;
  s.rebuild_switch_actors |= switch_actors;
  s.rebuild_time = now;
}

// Waits until 0.3 seconds after the last request, so a burst of changes leads to one rebuild. The
// actors are only queued in recreations here.
void run_rebuild(f64 now) {
  SharingState& s = sharing();
  if (!s.rebuild_chests && !s.rebuild_switch_actors) return;
  if (now - s.rebuild_time < 0.3 || event_running()) return;
  const u32 player = guest::r32(kPlayerPointer);
  if (!guest::valid_pointer(player, kActorExtent)) return;
  const f32 px = guest::rf32(player + 788), py = guest::rf32(player + 792), pz = guest::rf32(player + 796);
  bool near = false;
  for (const u32 actor : actor_list()) {
    const u16 kind = guest::r16(actor + 14);
    if (!((s.rebuild_chests && is_chest_kind(kind)) || (s.rebuild_switch_actors && is_switch_actor_kind(kind)))) continue;
    const u64 key = home_key(actor, kind);
    // The request can stay open for many ticks, and this keeps an actor from being queued on each
    // of them.
    if (s.rebuild_done.count(key)) continue;
    const f32 dx = guest::rf32(actor + 788) - px, dy = guest::rf32(actor + 792) - py, dz = guest::rf32(actor + 796) - pz;
    // 62500 is 250 squared. An actor closer than 250 units to the player is left alone until the
    // player moves away: at offsets of 200, 0 and 100 the sum is 50000, so it waits.
    if (dx * dx + dy * dy + dz * dz < 62500) {
      near = true;
      continue;
    }
    s.recreations.push_back(actor);
    s.rebuild_done.insert(key);
  }
  // One matching actor nearby keeps the request and the finished list for the next tick. Both are
  // cleared once none is left waiting.
  if (near) return;
  s.rebuild_chests = s.rebuild_switch_actors = false;
  s.rebuild_done.clear();
}
}  // namespace ks::mp
