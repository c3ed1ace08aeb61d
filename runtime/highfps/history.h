// The two process-wide stores of what was written for drawing in the last two logic ticks:
// per destination (uniform fields, skinning palettes, shape matrices) and per uniform source
// address. Open addressing, 64 shards each, one mutex per shard; pruned one shard per tick.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "base/types.h"

namespace ks::fps60 {
inline u64 home_slot(u64 key, u64 slots) { return ((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1); }

template <typename Record>
struct HistoryTable {
  struct Slot {
    u64 key = 0;
    bool used = false;
    Record record{};
  };
  std::unique_ptr<Slot[]> slots;
  u64 slot_count = 0;
  u64 count = 0;

  // Builds an array of `n` free slots and re-inserts the used ones that `keep` accepts.
  template <typename Keep>
  void rebuild(u64 n, Keep keep) {
    std::unique_ptr<Slot[]> fresh(n ? new Slot[n] : nullptr);
    u64 kept = 0;
    for (u64 i = 0; i < slot_count; ++i) {
      Slot& s = slots[i];
      if (!s.used || !keep(s.record)) continue;
      u64 h = home_slot(s.key, n);
      while (fresh[h].used) h = (h + 1) & (n - 1);
      fresh[h] = std::move(s);
      ++kept;
    }
    slots = std::move(fresh);
    slot_count = n;
    count = kept;
  }

  // The record of key, added zeroed when missing; the table grows first to keep its load
  // at or below a quarter.
  Record& find(u64 key) {
    if (4 * count + 4 > slot_count) rebuild(slot_count ? 2 * slot_count : 64, [](const Record&) { return true; });
    u64 h = home_slot(key, slot_count);
    for (;;) {
      Slot& s = slots[h];
      if (!s.used) {
        s.used = true;
        s.key = key;
        s.record = Record{};
        ++count;
        return s.record;
      }
      if (s.key == key) return s.record;
      h = (h + 1) & (slot_count - 1);
    }
  }
};

template <typename Record>
struct HistoryShard {
  std::mutex mutex;
  HistoryTable<Record> table;
};

struct FieldHistory {
  u32 frame = 0;
  u32 tick = 0;
  u32 previous_source = 0;
  u32 source = 0;
  std::vector<u32> previous_values;
  std::vector<u32> current_values;
  u16 element_count = 0, components = 0, stride = 0;
  u8 matrix = 0;
  u8 blended = 0;
};

struct SourceHistory {
  u32 frame = 0, tick = 0;
  u32 writes = 0;
  u32 hash = 0;
  u32 per_frame_until = 0;
  u32 words_tick = 0;
  std::vector<u32> source_words;
  std::vector<u32> source_previous_words;
  u64 field_key = 0;
  u8 multi_write = 0;
};

extern HistoryShard<FieldHistory> field_history[64];
extern HistoryShard<SourceHistory> source_history[64];

inline u32 field_shard(u32 address) { return (address >> 6) & 63; }
inline u32 source_shard(u32 address) { return (address >> 4) & 63; }

// The caller holds the shard's mutex while it uses the record.
inline FieldHistory& find_field_history(HistoryTable<FieldHistory>& table, u64 key) { return table.find(key); }

// Moves a record on to tick t for a write of n words (uniform fields also move their source).
void advance_field_tick(FieldHistory& record, u32 tick, u32 n, bool uniform_field);

u32 fnv1a(const u32* words, u32 n);

// True when the words this source received during tick - 1 are known and copied into out.
// Takes the source shard's mutex itself.
bool track_source(u32 source, u64 field_key, const u32* words, u32 n, u32 frame, u32 tick, bool detect_per_frame,
                  bool& per_frame, std::vector<u32>& out);

// Rebuilds shard tick mod 64 of both stores, keeping the recent records.
void prune_histories(u32 tick, u32 frame);

struct HistorySizes {
  u64 fields = 0, sources = 0;
};
HistorySizes history_sizes();
// Empties both stores (tests only).
void clear_histories();
}  // namespace ks::fps60
