// World sharing between the players of a room who play the same world: story bytes, switch
// bytes, items and equipment, and the local player's state, read from and written to the
// game's data in guest memory on the game thread. Everything here runs with state_mutex()
// held unless it says otherwise.
#pragma once
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "core/guest_memory.h"
#include "online/protocol.h"
#include "online/world_inbox.h"

struct GuestContext;

namespace ks::mp {
// Guest addresses of the one supported game build.
inline constexpr u32 kStageRecord = 0x104741E4;
inline constexpr u32 kStageEntry = 0x104741EC;
inline constexpr u32 kNextStageRecord = 0x104741F0;
inline constexpr u32 kNextStageRequest = 0x104741FC;
inline constexpr u32 kEventByte = 0x10474342;
inline constexpr u32 kPlayerPointer = 0x1047428C;
inline constexpr u32 kShipPointer = 0x10474BEC;
inline constexpr u32 kActorListHead = 0x101F3328;
inline constexpr u32 kStageGroup = 0x148D2108;
inline constexpr u32 kItemSlots = 0x148D19A8;
// What is read behind an actor pointer, a list node and the ship.
inline constexpr u32 kActorExtent = 0x3A4;
inline constexpr u32 kNodeExtent = 16;
inline constexpr u32 kMaxActorNodes = 4096;

// Guest memory, big-endian; reads outside committed memory give 0 and writes there are dropped.
namespace guest {
// Nearly every access is to MEM2; the region table is asked for the rest.
inline bool readable(u32 address, u32 length) {
  if (!mem::guest_base) return false;
  if (address >= 0x10000000 && u64{address} + length <= 0x50000000ull) return true;
  return mem::is_guest_range(address, length);
}
inline u8 r8(u32 a) { return readable(a, 1) ? *mem::host_ptr(a) : 0; }
inline u16 r16(u32 a) { return readable(a, 2) ? mem::load_be<u16>(mem::host_ptr(a)) : 0; }
inline u32 r32(u32 a) { return readable(a, 4) ? mem::load_be<u32>(mem::host_ptr(a)) : 0; }
f32 rf32(u32 a);
void w8(u32 a, u8 v);
void w16(u32 a, u16 v);
void w32(u32 a, u32 v);
// In MEM2, a multiple of 4, and [p, p + extent) inside MEM2.
bool valid_pointer(u32 p, u32 extent);
StageName stage();
}  // namespace guest

// The keeps-changing rule of one shared byte.
struct BitTracker {
  f64 window_start = 0;
  std::array<u8, 8> counts{};
  u8 withdrawn = 0;
  f64 last_change = 0;

  u8 note_change(u8 changed, f64 now, const std::string& label);
  // Story bytes: gives the withdrawn bits back after 120 quiet seconds; answers those bits.
  u8 check_quiet(f64 now, s32 story_index);
  // Switch bytes: the same without a log line.
  void expire_quiet(f64 now);
};

// A received change record merged into a byte, keeping the bits withdrawn locally.
inline u8 merge_bits(u8 old, u8 set, u8 cleared, u8 withdrawn) {
  return static_cast<u8>((~cleared | withdrawn) & (old | (~withdrawn & set)));
}

struct PendingBits {
  u8 bits = 0;
  f64 time = 0;
};

struct KeyPickup {
  s32 index = 0;
  u8 old_value = 0, new_value = 0;
  f64 time = 0;
};
struct HeartPickup {
  u16 amount = 0;
  f64 time = 0;
};
struct RepeatedEvent {
  std::vector<u8> bytes;
  int left = 0;
  f64 next = 0;
};
struct RoomSlot {
  s32 room = -1;
  s32 count = 0;
  std::array<u8, 10> snapshot{};
};

inline constexpr size_t kStoryBytes = kFullStoryBytes;

struct SharingState {
  // Story.
  bool story_active = false;
  std::array<u8, kStoryBytes> snapshot{};
  bool snapshot_valid = false;
  s32 stability = 0;
  s32 previous_group = -1;
  std::array<BitTracker, kStoryBytes> story_trackers{};
  std::array<PendingBits, kStoryBytes> story_pending{};
  std::vector<KeyPickup> key_pickups;
  s32 adopted_sender = -1;
  s32 adopted_epoch = -1;
  u8 own_epoch = 0;
  s32 beaten_group = -1;
  f64 beaten_time = 0;
  bool warp_sent = false;
  bool following = false;
  f64 last_story_send = 0, last_full_send = 0, last_quiet_check = 0;
  f64 last_local_change = 0;
  u16 event_sequence = 0;
  std::vector<RepeatedEvent> repeats;

  // Switch bytes and rebuilds.
  std::optional<StageName> switch_stage;
  std::array<u8, 8> dungeon_snapshot{};
  bool dungeon_valid = false;
  std::array<RoomSlot, 32> rooms{};
  std::map<u32, BitTracker> switch_trackers;
  std::map<u32, PendingBits> switch_pending;
  f64 last_switch_send = 0;
  bool rebuild_chests = false, rebuild_switch_actors = false;
  f64 rebuild_time = 0;
  std::set<u64> rebuild_done;
  std::vector<u32> removals, recreations;

  // Enemies.
  struct KnownEnemy {
    u32 address = 0;
    s8 health = 0;
  };
  struct PendingHealth {
    s8 health = 0;
    f64 time = 0;
  };
  std::optional<StageName> enemy_stage;
  f64 stage_entry_time = 0;
  std::map<u32, KnownEnemy> known;
  std::map<u32, PendingHealth> health_pending;
  std::map<u32, KnownEnemy> room_health;
  std::set<u32> removed;
  f64 last_health_send = 0;
  std::map<u32, s32> assignments;
  f64 last_follow_send = 0, last_follow_debug = 0;

  // Warps and cutscenes.
  bool previous_request = false;

  // Items.
  InventorySnapshot previous{};
  bool previous_valid = false;
  std::array<bool, 21> story_took{};
  std::array<u8, 5> taken_equipment{};
  u8 taken_third = 0;
  u16 heart_baseline = 0;
  bool heart_baseline_valid = false;
  std::vector<HeartPickup> heart_pickups;
  InventorySnapshot last_sent{};
  bool last_sent_valid = false;
  f64 last_sent_time = 0;
};
SharingState& sharing();
// The join's reset: what reset_world_state clears of the sharing (not the sequence counter,
// the own epoch, the item snapshots or the received inventories).
void reset_sharing_state();

// Predicates over the game's state.
bool in_playable_stage();
bool inventory_loaded();
bool event_running();
s32 current_stage_group();
bool share_items_enabled();
bool share_story_enabled();
bool share_enemies_enabled();
bool share_cutscenes_enabled();
bool story_active();

void queue_repeated_event(std::vector<u8> event, f64 now);
void serve_repeats(f64 now);

// Story.
u32 story_byte_address(s32 index, s32 group);
void share_story(bool player_exists);
void drop_host_story();

// Switch bytes and rebuilds.
u32 room_record(s8 room);
u32 switch_byte_address(u8 area_kind, s8 room, u8 index);
inline u32 switch_key(u8 area_kind, u8 room, u8 index) { return u32{area_kind} << 16 | u32{room} << 8 | index; }
// Answers whether the tick noted a change.
bool note_switch_change(f64 now, u8 area_kind, s8 room, u8 index, u8 new_value, u8 old_value);
void share_switches(f64 now);
void request_rebuild(bool chests, bool switch_actors, f64 now);
void run_rebuild(f64 now);
inline bool is_chest_kind(u16 kind) { return kind == 292 || kind == 293; }
inline bool is_switch_actor_kind(u16 kind) { return kind == 300 || kind == 301 || kind == 302 || kind == 304 || kind == 305; }

// Enemies.
u32 actor_key(u32 actor);
bool is_boss_stage(const StageName& stage);
inline bool is_boss_enemy_kind(u16 k) {
  switch (k) {
    case 211: case 217: case 218: case 225: case 226: case 234: case 235:
    case 238: case 239: case 240: case 241: case 243: case 246: return true;
    default: return false;
  }
}
inline bool is_unshared_enemy_kind(u16 k) { return k == 119 || k == 224; }
struct EnemySet {
  std::map<u32, u32> enemies;  // key -> actor
  std::set<u32> duplicates;
  bool boss_present = false;
};
EnemySet collect_enemies();
void share_enemy_health(f64 now);
void share_enemy_follow(f64 now, const StageName& stage, const EnemySet& set, bool boss_fight);

// Warps and cutscenes.
bool next_stage_is_ending();
void share_boss_warp(f64 now, s32 group, bool player_exists);
void share_cutscene(f64 now, bool player_exists);

// Items.
inline bool is_bottle_slot(int slot) { return slot >= 14 && slot <= 17; }
int item_upgrade_level(u8 item);
InventorySnapshot read_inventory();
void apply_inventory(const InventorySnapshot& r);
void share_inventory(bool player_exists);

// The actor list.
std::vector<u32> actor_list();
bool actor_listed(u32 actor);
void find_actors_of_kind(u16 kind, std::vector<u32>& out);
void set_health_of_kind(u16 kind, u8 health);

// The game thread's entry points (no lock held on entry).
void count_game_frame();
void capture_local_state();
void apply_on_game_thread(GuestContext* ctx);
void recreate_actor(GuestContext* ctx, u32 actor);
// Published by every capture: an event of the game is running.
extern std::atomic<bool> event_flag;

// Tests: guest calls through a stand-in instead of the game's code.
using GuestCall = u32 (*)(GuestContext* ctx, u32 address, std::span<const u32> args);
void set_guest_call(GuestCall call);
}  // namespace ks::mp
