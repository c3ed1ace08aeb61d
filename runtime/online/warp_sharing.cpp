// Stage changes that take the others along: the warp out of a dungeon after its boss, and
// story cutscenes (the ending takes everyone).
#include <cmath>
#include <cstring>

#include "core/game_data.h"
#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/sharing.h"

namespace ks::mp {
namespace {
// Fills the record before raising the request byte, so a raised request has this stage behind it.
// Setting `following` marks the change as another player's, which keeps share_cutscene from
// sending it out again as this player's own.
void follow(const NextStageRecord& next) {
  for (u32 i = 0; i < 12; ++i) guest::w8(kNextStageRecord + i, next[i]);
  guest::w8(kNextStageRequest, 1);
  sharing().following = true;
}

NextStageRecord next_stage() {
  NextStageRecord r{};
  for (u32 i = 0; i < 12; ++i) r[i] = guest::r8(kNextStageRecord + i);
  return r;
}

// Appends the float's bits lowest byte first, whatever the host's byte order: 1.0f (0x3F800000)
// goes out as 00 00 80 3F.
void put_f32(std::vector<u8>& e, f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<u8>(v >> (8 * i)));
}
}  // namespace

// Compares only the first six bytes, and reads the record even when no request is raised, so
// callers must check the request themselves.
bool next_stage_is_ending() {
  const std::string& ending = game_data::names().ending_stage;
  if (ending.size() < 6) return false;
  for (u32 i = 0; i < 6; ++i)
    if (guest::r8(kNextStageRecord + i) != static_cast<u8>(ending[i])) return false;
  return true;
}

void share_boss_warp(f64 now, s32 group, bool player_exists) {
  SharingState& s = sharing();
  WorldInbox& inbox = world_inbox();
  if (s.beaten_group >= 0) {
    // A negative group keeps the beaten one on record; only a different known group or age clears
    // it. With group 3 beaten, -1 keeps waiting for the warp while 5 forgets it.
    if (now - s.beaten_time > 600 || (group >= 0 && group != s.beaten_group)) {
      s.beaten_group = -1;
      s.warp_sent = false;
    } else if (!s.warp_sent && guest::r8(kNextStageRequest) != 0) {
      std::vector<u8> event{static_cast<u8>(EventKind::BossWarp), static_cast<u8>(s.beaten_group)};
      const NextStageRecord next = next_stage();
      event.insert(event.end(), next.begin(), next.end());
      queue_repeated_event(std::move(event), now);
      s.warp_sent = true;
      log::info("mp: warping out after the boss, taking the others in the dungeon along");
    }
  }
  if (!inbox.boss_warp_pending) return;
  if (now - inbox.boss_warp.time <= 120) {
    // These returns leave the warp pending, so later calls retry it until it is older than 120.
    // Past this point it is dropped, even when the group differs.
    if (!player_exists || !in_playable_stage() || guest::r8(kNextStageRequest) != 0 || event_running()) return;
    if (group == inbox.boss_warp.stage_group) {
      follow(inbox.boss_warp.next);
      log::info("mp: following the warp out of the dungeon");
    }
  }
  inbox.boss_warp_pending = false;
}

void share_cutscene(f64 now, bool player_exists) {
  SharingState& s = sharing();
  WorldInbox& inbox = world_inbox();
  const bool requested = guest::r8(kNextStageRequest) != 0;
  const bool ending = requested && next_stage_is_ending();
  // Fires only on the call where the request first appears; a request that stays raised is sent
  // once.
  if (player_exists && requested && !s.previous_request && !s.following) {
    const u8 layer = guest::r8(kNextStageRecord + 11);
    if (layer != 0xFF || ending) {
      const u32 player = guest::r32(kPlayerPointer);
      const bool valid = guest::valid_pointer(player, kActorExtent);
      std::vector<u8> event{static_cast<u8>(EventKind::Cutscene)};
      const StageName stage = guest::stage();
      event.insert(event.end(), stage.begin(), stage.end());
      // 0x80 is -128 as a signed byte, the room that the receiving side below accepts without
      // comparing stage or position.
      event.push_back(ending ? 0x80 : valid ? guest::r8(player + 806) : 0xFF);
      put_f32(event, valid ? guest::rf32(player + 788) : 0.0f);
      put_f32(event, valid ? guest::rf32(player + 796) : 0.0f);
      const NextStageRecord next = next_stage();
      event.insert(event.end(), next.begin(), next.end());
      if (ending) log::info("mp: the ending starts here, taking everyone along");
      queue_repeated_event(std::move(event), now);
      log::info("mp: a cutscene starts here (layer {}), taking the others here along", layer);
    }
  }
  // Must run before the follow() below: `requested` is still false there, and clearing afterwards
  // would wipe the mark just set.
  if (!requested) s.following = false;
  s.previous_request = requested;
  if (!inbox.cutscene) return;
  const PendingCutscene& c = *inbox.cutscene;
  if (now - c.time > 30) {
    inbox.cutscene.reset();
    return;
  }
  if (!player_exists || requested || !in_playable_stage() || event_running()) return;
  const u32 player = guest::r32(kPlayerPointer);
  bool match = false;
  if (guest::stage() == c.stage && guest::valid_pointer(player, kActorExtent) &&
      static_cast<s8>(guest::r8(player + 806)) == c.room) {
    // Height is ignored and the limit is exclusive: offsets of 900 and 1200 give exactly 1500,
    // which is no match.
    match = std::hypot(guest::rf32(player + 788) - c.x, guest::rf32(player + 796) - c.z) < 1500;
  }
  if (match || c.room == -128) {
    follow(c.next);
    peer_info("mp: going along into {}'s cutscene", c.sender_name);
  }
  // Ends the life of `c`, so it comes after the last use of its fields.
  inbox.cutscene.reset();
}
}  // namespace ks::mp
