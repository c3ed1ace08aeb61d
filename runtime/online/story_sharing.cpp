// One story for everyone in the room who plays the same world: the host's, taken on once and
// then kept in step by change records of single bytes.
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/sharing.h"
#include "platform/env.h"

namespace ks::mp {
namespace {
bool debug_enabled() {
  static const bool on = platform::get_env("KS_MP_DEBUG").has_value();
  return on;
}

// The stage group and byte of a story index inside the per-group blocks, or -1.
s32 block_byte(s32 index) { return index >= 256 && index <= 831 ? (index - 256) % 36 : -1; }
// 16 groups of 36 bytes fill the indices 256 to 831.
s32 block_group(s32 index) { return index >= 256 && index <= 831 ? (index - 256) / 36 : -1; }
// This byte holds a number, not flags, so share_story holds its rises back for a while before it
// sends them.
bool is_key_count_byte(s32 index) { return block_byte(index) == 32; }

void read_story(s32 group, std::array<u8, kStoryBytes>& out) {
  for (s32 i = 0; i < static_cast<s32>(kStoryBytes); ++i) out[i] = guest::r8(story_byte_address(i, group));
}

// Starts the two seconds over in which share_story keeps sending these bits.
void note_pending(SharingState& s, s32 index, u8 bits, f64 now, bool& changed) {
  s.story_pending[index].bits |= bits;
  s.story_pending[index].time = now;
  changed = true;
}

void take_on_host_story(SharingState& s, WorldInbox& inbox, s32 group) {
  const FullStory& host = *inbox.full_story;
  s.adopted_sender = host.sender;
  s.adopted_epoch = host.epoch;
  int differed = 0;
  for (s32 i = 0; i < static_cast<s32>(kStoryBytes); ++i) {
    const u32 address = story_byte_address(i, group);
    const u8 current = guest::r8(address);
    const u8 withdrawn = s.story_trackers[i].withdrawn;
    // Withdrawn bits keep their local value. With 0x0F from the host, 0x30 here and 0x10
    // withdrawn, the byte becomes 0x1F.
    const u8 value = static_cast<u8>((host.bytes[i] & ~withdrawn) | (current & withdrawn));
    if (value == current) continue;
    guest::w8(address, value);
    // The snapshot follows the write, or the next tick would send the host's own story back as
    // local changes.
    s.snapshot[i] = value;
    ++differed;
  }
  s.story_active = true;
  // host refers into the optional emptied here, so nothing may read it from this point on.
  drop_host_story();
  inbox.story_bits.clear();
  log::info("mp: took on the host's story ({} bytes differed)", differed);
  if (differed == 0) return;
  // The current stage is entered as the next one and then requested, so the area loads again with
  // the new bytes. While the request byte is set, share_story holds its stability counter at 0.
  for (u32 i = 0; i < 8; ++i) guest::w8(kNextStageRecord + i, guest::r8(kStageRecord + i));
  for (u32 i = 0; i < 3; ++i) guest::w8(kNextStageRecord + 8 + i, guest::r8(kStageEntry + i));
  guest::w8(kNextStageRecord + 11, 0xFF);
  guest::w8(kNextStageRequest, 1);
  s.following = true;
  log::info("mp: reloading the area for the new story");
}

// A record packs the index into its low 16 bits, then the set bits, then the cleared bits.
// 0x02010105 sets bit 0 and clears bit 1 of byte 0x105, turning 0x06 into 0x05.
void apply_story_bits(SharingState& s, WorldInbox& inbox, s32 group, f64 now) {
  for (const u32 record : inbox.story_bits.items()) {
    const s32 index = static_cast<s32>(record & 0xFFFF);
    if (index >= static_cast<s32>(kStoryBytes)) continue;
    const u8 set = static_cast<u8>(record >> 16), cleared = static_cast<u8>(record >> 24);
    const u32 address = story_byte_address(index, group);
    const u8 old = guest::r8(address);
    const u8 value = merge_bits(old, set, cleared, s.story_trackers[index].withdrawn);
    if (value != old) {
      guest::w8(address, value);
      peer_info("mp: story byte {:03X} {:02X} -> {:02X} from the room", index, old, value);
      // Only the block of the current group can affect objects that are loaded now. Bytes 0 to 3
      // ask for chests and switch actors, the other listed ones for switch actors alone.
      if (block_group(index) == group && group >= 0) {
        const s32 e = block_byte(index);
        const bool chests = e < 4;
        const bool switches = e < 20 || e == 32 || e == 33;
        if (chests || switches) request_rebuild(chests, switches, now);
      }
    }
    // Keeps the value from being taken for a local change on the next tick.
    s.snapshot[index] = value;
  }
}
}  // namespace

// The block of the current group is read from its own working area, the other groups from the
// saved array. Index 300 is byte 8 of group 1: 0x148D20EC while in that group, 0x148D1D18
// otherwise. An index thus means the same byte for players in different groups. Group -1 matches
// no block.
u32 story_byte_address(s32 index, s32 group) {
  if (index < 0) return 0;
  if (index <= 255) return 0x148D1F90 + index;
  if (index <= 831) {
    const s32 d = (index - 256) / 36, e = (index - 256) % 36;
    return d == group ? 0x148D20E4 + e : 0x148D1CEC + 36 * d + e;
  }
  if (index <= 931) return 0x148D1F2C + (index - 832);
  if (index <= 1060) return 0x148D1A30 + (index - 932);
  return 0;
}

void drop_host_story() { world_inbox().full_story.reset(); }

// Runs one tick of story sharing. The early steps run on every tick in a room, while the
// comparing, merging and sending need a settled game; until then received records stay in the
// inbox.
void share_story(bool player_exists) {
  SharingState& s = sharing();
  WorldInbox& inbox = world_inbox();
  const f64 now = now_seconds();
  // 1. Outside a room or with story sharing off nothing of the room's story is kept.
  if (!in_room() || !share_story_enabled()) {
    drop_host_story();
    inbox.story_bits.clear();
    inbox.switch_records.clear();
    return;
  }
  // 2. The host election.
  const s32 host = story_host();
  const s32 own = own_index.load();
  if (host == own && !s.story_active) {
    s.story_active = true;
    // A new host compares against a fresh reading, so its existing story isn't reported as a burst
    // of changes. A player whose story is already active keeps the snapshot when becoming host.
    s.snapshot_valid = false;
    log::info("mp: hosting the room's story");
  }
  const s32 group = current_stage_group();
  // 4. Stage changes that take the others along.
  if (s.story_active) {
    if (share_enemies_enabled()) share_boss_warp(now, group, player_exists);
    if (s.story_active && share_cutscenes_enabled()) share_cutscene(now, player_exists);
  }
  // 5.
  serve_repeats(now);
  // 6. Withdrawn bits come back after a quiet time.
  if (now - s.last_quiet_check > 5) {
    s.last_quiet_check = now;
    for (s32 i = 0; i < static_cast<s32>(kStoryBytes); ++i)
      if (const u8 back = s.story_trackers[i].check_quiet(now, i)) {
        // The others missed the changes made while the bits were withdrawn, so their present
        // values are sent.
        s.story_pending[i].bits |= back;
        s.story_pending[i].time = now;
      }
    for (auto& [key, tracker] : s.switch_trackers) tracker.expire_quiet(now);
  }
  // 7. The stability counter.
  const bool playable = in_playable_stage();
  const bool loaded = inventory_loaded();
  if (player_exists && playable && loaded && guest::r8(kNextStageRequest) == 0)
    s.stability = group == s.previous_group ? s.stability + 1 : 0;
  else
    s.stability = 0;
  s.previous_group = group;
  // 8. Leaving the game.
  if (!playable || !loaded) {
    // Clearing snapshot_valid below makes this happen once per departure. The host's new epoch
    // makes the players who took on its story take it on again; another player must take on the
    // host's story after coming back.
    if (s.snapshot_valid) {
      if (own == host) ++s.own_epoch;
      else s.story_active = false;
    }
    s.snapshot_valid = false;
  }
  // 9.
  if (s.stability < 30) return;
  // 10.
  std::array<u8, kStoryBytes> current;
  read_story(group, current);
  if (!s.snapshot_valid) {
    s.snapshot = current;
    s.snapshot_valid = true;
  }
  bool changed = false;
  // 11. Local changes.
  for (s32 i = 0; i < static_cast<s32>(kStoryBytes); ++i) {
    if (current[i] == s.snapshot[i]) continue;
    const u8 old = s.snapshot[i], value = current[i];
    if (debug_enabled()) log::info("mp: story byte {:03X} {:02X} -> {:02X}", i, old, value);
    s.snapshot[i] = value;
    const u8 shared = s.story_trackers[i].note_change(old ^ value, now, fmt::format("story byte {:03X}", i));
    // Key counts are left out, because step 12 looks for some other change near the pickup.
    if (shared && !is_key_count_byte(i)) s.last_local_change = now;
    // The rise waits in key_pickups and is not sent until step 12 has judged it.
    if (shared && is_key_count_byte(i) && s.story_active && share_story_enabled() && value > old) {
      s.key_pickups.push_back({i, old, value, now});
      continue;
    }
    // Only a rise of bit 3 counts, and only while that bit isn't withdrawn.
    if (block_byte(i) == 33 && (shared & value & 8)) {
      s.beaten_group = block_group(i);
      s.beaten_time = now;
      s.warp_sent = false;
      log::info("mp: beat the boss of stage group {}", s.beaten_group);
    }
    if (shared && s.story_active) note_pending(s, i, shared, now, changed);
  }
  // 12. Key pickups: a rise that came alone is taken back.
  for (auto it = s.key_pickups.begin(); it != s.key_pickups.end();) {
    if (now - it->time < 3) {
      ++it;
      continue;
    }
    const u32 address = story_byte_address(it->index, group);
    const u8 c = guest::r8(address);
    // Any other local change from six seconds before the pickup up to now confirms it. For a key
    // taken at 100 and judged at 103, a change at 95 or 101 keeps it, while a last change at 90
    // takes it back. A count that has moved on since is never overwritten.
    if (c == it->new_value && it->time - 6 > s.last_local_change) {
      guest::w8(address, it->old_value);
      current[it->index] = s.snapshot[it->index] = it->old_value;
      log::info("mp: took back a key the room already had (picked up a second time here)");
    } else if (c != it->old_value) {
      // The bits in which the count differs are sent, not the number: 1 to 2 gives the mask 3,
      // sent as bit 1 set and bit 0 cleared.
      note_pending(s, it->index, c ^ it->old_value, now, changed);
    }
    it = s.key_pickups.erase(it);
  }
  // 13. The host's story.
  const bool host_story = inbox.full_story.has_value();
  // Only a new epoch from the sender whose story was taken on starts this over. With the story
  // inactive, the branch below takes on the new one in the same tick.
  if (own != host && host_story && inbox.full_story->sender == s.adopted_sender &&
      inbox.full_story->epoch != s.adopted_epoch) {
    s.story_active = false;
  }
  if (s.story_active) {
    apply_story_bits(s, inbox, group, now);  // 14.
  } else if (host_story) {
    // 15. Taking on the host's story waits for the end of an event.
    if (!event_running()) {
      take_on_host_story(s, inbox, group);
      // The values read in step 10 are out of date now, so the rest of the tick is skipped.
      return;
    }
  }
  // 16.
  inbox.story_bits.clear();
  if (s.story_active) share_switches(now);
  run_rebuild(now);
  if (s.story_active && share_enemies_enabled()) share_enemy_health(now);
  // 17. Story-bit send.
  if (changed || now - s.last_story_send > 0.5) {
    std::vector<u8> event{static_cast<u8>(EventKind::StoryBits)};
    // Each record takes four bytes, so an event ends at 1001 bytes, or 250 records, lowest indices
    // first.
    for (s32 i = 0; i < static_cast<s32>(kStoryBytes) && event.size() <= 999; ++i) {
      PendingBits& p = s.story_pending[i];
      if (!p.bits) continue;
      // Bits go out again for two seconds after their last change, so one lost message doesn't
      // lose the change.
      if (now - p.time > 2) {
        p.bits = 0;
        continue;
      }
      // The byte is read at sending time, so a bit that has flipped back goes out as it is now.
      // Pending 0x05 with the byte at 0x04 gives set 0x04 and cleared 0x01.
      const u8 c = guest::r8(story_byte_address(i, group));
      event.insert(event.end(), {static_cast<u8>(i), static_cast<u8>(i >> 8), static_cast<u8>(p.bits & c),
                                 static_cast<u8>(p.bits & ~c)});
    }
    if (event.size() > 1) outgoing_events().push_back(std::move(event));
    s.last_story_send = now;
  }
  // 18. The host's full story.
  if (own == host && now - s.last_full_send > 3) {
    std::vector<u8> event{static_cast<u8>(EventKind::FullStory), s.own_epoch};
    // Goes through the sender's own group, so the receiver can place each byte by its index alone.
    for (s32 i = 0; i < static_cast<s32>(kStoryBytes); ++i) event.push_back(guest::r8(story_byte_address(i, group)));
    outgoing_events().push_back(std::move(event));
    s.last_full_send = now;
  }
}
}  // namespace ks::mp
