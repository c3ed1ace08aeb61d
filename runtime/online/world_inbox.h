// What the dispatcher files for the game thread's world sharing, under ks::mp::state_mutex().
// Every list is bounded so a peer cannot grow it without limit: the oldest entry goes first.
#pragma once
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/types.h"
#include "online/protocol.h"

namespace ks::mp {
inline constexpr size_t kMaxIncoming = 4096;
inline constexpr size_t kMaxFollowKeys = 4096;
inline constexpr size_t kMaxFollowTables = 8;

template <typename T>
class BoundedList {
 public:
  void push(T v) {
    if (items_.size() == kMaxIncoming) items_.pop_front();
    items_.push_back(std::move(v));
  }
  std::deque<T> take() { return std::exchange(items_, {}); }
  const std::deque<T>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }

 private:
  std::deque<T> items_;
};

using StageName = std::array<u8, 8>;

struct FullStory {
  s32 sender = -1;
  u8 epoch = 0;
  std::array<u8, kFullStoryBytes> bytes{};
};
struct EnemyHealthRecord {
  StageName stage{};
  u32 actor_key = 0;
  s8 health = 0;
};
struct FollowStageTime {
  StageName stage{};
  f32 seconds = 0;
  f64 time = 0;
};
struct FollowEntry {
  f32 x = 0, y = 0, z = 0;
  u16 angle_a = 0, angle_b = 0;
  f64 time = 0;
  s32 sender = -1;
  s32 used = 0;
};
// One follow table per stage, so players in different stages keep each other's entries.
struct FollowTable {
  std::map<u32, FollowEntry> entries;
  f64 updated = 0;
};
struct BossWarp {
  s32 stage_group = -1;
  NextStageRecord next{};
  f64 time = 0;
};
struct PendingCutscene {
  StageName stage{};
  s32 room = -1;
  f32 x = 0, z = 0;
  NextStageRecord next{};
  f64 time = 0;
  std::string sender_name;
};

struct WorldInbox {
  BoundedList<InventorySnapshot> inventories;
  std::optional<FullStory> full_story;
  BoundedList<u32> story_bits;
  BoundedList<std::array<u8, 13>> switch_records;
  BoundedList<EnemyHealthRecord> enemy_health;
  std::map<s32, FollowStageTime> follow_stage_times;
  std::map<StageName, FollowTable> follow_tables;
  BossWarp boss_warp;
  bool boss_warp_pending = false;
  std::optional<PendingCutscene> cutscene;
  // (sender, event sequence) pairs already applied, oldest first, bounded.
  std::set<std::pair<s32, u16>> handled;
  std::deque<std::pair<s32, u16>> handled_order;

  // True when the pair was new (and is now recorded).
  bool note_handled(s32 sender, u16 sequence);
  FollowTable& follow_table(const StageName& stage, f64 now);
};

// Under state_mutex().
WorldInbox& world_inbox();
}  // namespace ks::mp
