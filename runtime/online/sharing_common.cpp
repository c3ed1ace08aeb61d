// What the sharing steps have in common: guest access, the predicates, the keeps-changing rule,
// repeated events and the actor list.
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/game_data.h"
#include "core/guest_memory.h"
#include "core/log.h"
#include "online/mp.h"
#include "online/sharing.h"
#include "settings/settings.h"

namespace ks::mp {
namespace guest {
f32 rf32(u32 a) { return readable(a, 4) ? mem::load_be<f32>(mem::host_ptr(a)) : 0.0f; }
void w8(u32 a, u8 v) {
  if (readable(a, 1)) *mem::host_ptr(a) = v;
}
void w16(u32 a, u16 v) {
  if (readable(a, 2)) mem::store_be<u16>(mem::host_ptr(a), v);
}
void w32(u32 a, u32 v) {
  if (readable(a, 4)) mem::store_be<u32>(mem::host_ptr(a), v);
}
// The sum is taken in 64 bits, so a pointer near the top of the 32-bit range cannot wrap round and
// pass the upper bound.
bool valid_pointer(u32 p, u32 extent) {
  return p >= 0x10000000 && p % 4 == 0 && u64{p} + extent <= 0x50000000ull && readable(p, extent);
}
// Gives the eight raw bytes of the stage record, or all zeros when it can't be read, which
// in_playable_stage takes as no stage.
StageName stage() {
  StageName s{};
  if (readable(kStageRecord, 8)) std::memcpy(s.data(), mem::host_ptr(kStageRecord), 8);
  return s;
}
}  // namespace guest

// Allocated on first use and never freed, so no destructor runs at exit. A reset assigns into the
// same object, so references to it stay valid.
SharingState& sharing() {
  static SharingState* s = new SharingState;
  return *s;
}

// Builds a fresh state, copies over what must outlive a join and assigns it back. A field added to
// SharingState is therefore cleared here unless it is copied too.
void reset_sharing_state() {
  SharingState& s = sharing();
  SharingState fresh;
  fresh.event_sequence = s.event_sequence;
  fresh.own_epoch = s.own_epoch;
  fresh.previous = s.previous;
  fresh.previous_valid = s.previous_valid;
  fresh.last_sent = s.last_sent;
  fresh.last_sent_valid = s.last_sent_valid;
  fresh.last_sent_time = s.last_sent_time;
  fresh.story_took = s.story_took;
  fresh.taken_equipment = s.taken_equipment;
  fresh.taken_third = s.taken_third;
  s = std::move(fresh);
}

namespace {
// Without the game's stage names the rules run in their reduced form, said once.
void note_reduced_rules_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto& n = game_data::names();
    if (n.title_stage.empty() || n.name_entry_stage.empty())
      log::info("mp: no title-screen or name-entry stage in the game data; every non-empty stage counts as playable");
  });
}
}  // namespace

bool in_playable_stage() {
  note_reduced_rules_once();
  const StageName s = guest::stage();
  if (s[0] == 0) return false;
  const auto& n = game_data::names();
  // Five bytes are compared for a four-letter name, so the terminator must match as well: a longer
  // stage name with the same first four letters still counts as playable.
  if (n.name_entry_stage.size() == 4 && std::memcmp(s.data(), n.name_entry_stage.c_str(), 5) == 0) return false;
  if (n.title_stage.size() >= 5 && std::memcmp(s.data(), n.title_stage.data(), 5) == 0) return false;
  return true;
}

// One slot of 0x00 or 0xFE means the item data isn't ready, and 21 slots of 0xFF count as not
// loaded either. Unreadable memory reads as 0 and so also answers false.
bool inventory_loaded() {
  bool any_item = false;
  for (u32 i = 0; i < 21; ++i) {
    const u8 v = guest::r8(kItemSlots + i);
    if (v == 0x00 || v == 0xFE) return false;
    if (v != 0xFF) any_item = true;
  }
  return any_item;
}

bool event_running() { return guest::r8(kEventByte) != 0; }

s32 current_stage_group() {
  const u8 g = guest::r8(kStageGroup);
  return g < 16 ? g : -1;
}

bool share_items_enabled() {
  std::lock_guard lock(settings::mutex());
  return settings::live().multiplayer.share_items;
}
bool share_story_enabled() {
  std::lock_guard lock(settings::mutex());
  return settings::live().multiplayer.share_story;
}
bool share_enemies_enabled() {
  std::lock_guard lock(settings::mutex());
  return settings::live().multiplayer.share_enemies;
}
bool share_cutscenes_enabled() {
  std::lock_guard lock(settings::mutex());
  return settings::live().multiplayer.share_cutscenes;
}
bool story_active() { return sharing().story_active; }

// Counts the changes of each bit in a window of 20 seconds and withdraws a bit at its ninth. A bit
// that flips once a second from 100 on is shared eight times; the flip at 108 withdraws it and is
// already missing from the answer. Changes of withdrawn bits still move last_change, so the quiet
// time starts over with them.
u8 BitTracker::note_change(u8 changed, f64 now, const std::string& label) {
  if (changed) last_change = now;
  if (now - window_start > 20) {
    window_start = now;
    counts = {};
  }
  for (int i = 0; i < 8; ++i) {
    const u8 bit = static_cast<u8>(1u << i);
    if (!(changed & bit) || (withdrawn & bit)) continue;
    if (++counts[i] == 9) {
      withdrawn |= bit;
      log::info("mp: {} bit {} keeps changing, no longer shared", label, i);
    }
  }
  return changed & static_cast<u8>(~withdrawn);
}

// last_change belongs to the whole byte, so one busy bit keeps the other withdrawn bits back too.
u8 BitTracker::check_quiet(f64 now, s32 story_index) {
  if (!withdrawn || now - last_change < 120) return 0;
  const u8 back = withdrawn;
  withdrawn = 0;
  counts = {};
  log::info("mp: story byte {:03X} quiet again, shared again", story_index);
  return back;
}

void BitTracker::expire_quiet(f64 now) {
  if (!withdrawn || now - last_change < 120) return;
  withdrawn = 0;
  counts = {};
}

// The sequence number goes in behind the kind byte, low byte first, so the event must hold at
// least its kind. All three copies carry the same number: queued at 10.0, they go out at about
// 10.0, 10.3 and 10.6.
void queue_repeated_event(std::vector<u8> event, f64 now) {
  SharingState& s = sharing();
  const u16 seq = ++s.event_sequence;
  event.insert(event.begin() + 1, {static_cast<u8>(seq), static_cast<u8>(seq >> 8)});
  outgoing_events().push_back(event);
  s.repeats.push_back({std::move(event), 2, now + 0.3});
}

void serve_repeats(f64 now) {
  auto& list = sharing().repeats;
  for (auto it = list.begin(); it != list.end();) {
    if (now < it->next) {
      ++it;
      continue;
    }
    outgoing_events().push_back(it->bytes);
    it->next = now + 0.3;
    if (--it->left == 0) it = list.erase(it);
    else ++it;
  }
}

// A bad actor pointer is skipped, while a bad node ends the walk. The node limit ends it when the
// links form a loop.
std::vector<u32> actor_list() {
  std::vector<u32> out;
  u32 node = guest::r32(kActorListHead);
  for (u32 n = 0; n < kMaxActorNodes && guest::valid_pointer(node, kNodeExtent); ++n) {
    const u32 actor = guest::r32(node + 12);
    if (guest::valid_pointer(actor, kActorExtent)) out.push_back(actor);
    node = guest::r32(node + 8);
  }
  return out;
}

bool actor_listed(u32 actor) {
  for (u32 a : actor_list())
    if (a == actor) return true;
  return false;
}

// Appends to out without clearing it.
void find_actors_of_kind(u16 kind, std::vector<u32>& out) {
  for (u32 a : actor_list())
    if (guest::r16(a + 14) == kind) out.push_back(a);
}

void set_health_of_kind(u16 kind, u8 health) {
  for (u32 a : actor_list())
    if (guest::r16(a + 14) == kind) guest::w8(a + 929, health);
}
}  // namespace ks::mp
