/*
 * Keeps the words written in the current and the previous logic tick, per destination field and
 * per uniform source, so that a draw can blend between the two. advance_field_tick moves a record
 * on before its caller fills in the new words; track_source does both steps for a source, under
 * its shard's lock. prune_histories drops records that have gone quiet, one shard of each store
 * per call.
 */
#include "highfps/history.h"

#include <algorithm>

namespace ks::fps60 {
HistoryShard<FieldHistory> field_history[64];
HistoryShard<SourceHistory> source_history[64];

void advance_field_tick(FieldHistory& r, u32 tick, u32 n, bool uniform_field) {
  if (r.tick != tick) {
    // A record at tick 7 asked for tick 8 swaps, and the caller then overwrites current_values.
    // Asked for tick 10 it clears, so a later size test finds nothing to blend from. A repeat
    // within the same tick leaves the previous words alone.
    if (r.tick + 1 == tick && r.current_values.size() == n)
      swap(r.previous_values, r.current_values);
    else
      r.previous_values.clear();
    if (uniform_field) r.previous_source = r.source;
    r.tick = tick;
  }
}

u32 fnv1a(const u32* w, u32 n) {
  u32 h = 2166136261u;
  for (u32 i = 0; i < n; ++i) h = (h ^ w[i]) * 16777619u;
  return h;
}

bool track_source(u32 source, u64 field_key, const u32* words, u32 n, u32 frame, u32 tick, bool detect, bool& per_frame,
                  Words& out) {
  u32 index = 0;
  return track_source_hashed(source, field_key, words, n, fnv1a(words, n), frame, tick, detect, per_frame, out, index);
}

bool track_source_hashed(u32 source, u64 field_key, const u32* words, u32 n, u32 h, u32 frame, u32 tick, bool detect,
                         bool& per_frame, Words& out, u32& record_index) {
  HistoryShard<SourceHistory>& shard = source_history[source_shard(source)];
  std::lock_guard lock(shard.mutex);
  SourceHistory& r = shard.table.find_from(source, record_index);
  per_frame = false;
  if (detect) {
    if (r.field_key != field_key) {
      r = SourceHistory{};
      // The reset wiped the key, which find_from compares with the source address.
      r.key = source;
      r.field_key = field_key;
    }
    if (r.frame == frame) {
      r.writes += 1;
      if (r.writes > 1) r.multi_write = 1;
      r.hash = h;
    } else {
      // A change between consecutive frames of one tick means the source moves with the drawn
      // frames. Seen at frame 100, it sets the limit to 340, and calls up to frame 339 return
      // early without recording words, unless a frame writes twice.
      if (!r.multi_write && r.frame + 1 == frame && r.tick == tick && r.hash != h) r.per_frame_until = frame + 240;
      r.frame = frame;
      r.tick = tick;
      r.hash = h;
      r.writes = 1;
    }
    if (!r.multi_write && r.per_frame_until > frame) {
      per_frame = true;
      return false;
    }
  }
  if (r.field_key != field_key) return false;
  if (r.words_tick != tick) {
    if (r.words_tick + 1 == tick && r.source_words.size() == n)
      swap(r.source_words, r.source_previous_words);
    else
      r.source_previous_words.clear();
    r.words_tick = tick;
  }
  r.source_words.assign(words, words + n);
  // After several writes in one frame it is unclear which earlier words belong to this write.
  if (r.multi_write || r.source_previous_words.size() != n) return false;
  out.assign(r.source_previous_words.begin(), r.source_previous_words.end());
  return true;
}

void prune_histories(u32 t, u32 f) {
  const u32 s = t % 64;
  {
    auto& shard = field_history[s];
    std::lock_guard lock(shard.mutex);
    shard.table.rebuild(shard.table.slot_count, [&](const FieldHistory& r) { return t - r.tick <= 2; });
  }
  auto& shard = source_history[s];
  std::lock_guard lock(shard.mutex);
  // Unsigned differences stay right when a counter wraps; 241 outlasts the 240-frame window set
  // above.
  shard.table.rebuild(shard.table.slot_count,
                      [&](const SourceHistory& r) { return f - r.frame < 241 || t - r.words_tick <= 2; });
}

HistorySizes history_sizes() {
  HistorySizes out;
  for (auto& s : field_history) {
    std::lock_guard lock(s.mutex);
    out.fields += s.table.count;
  }
  for (auto& s : source_history) {
    std::lock_guard lock(s.mutex);
    out.sources += s.table.count;
  }
  return out;
}

void clear_histories() {
  for (auto& s : field_history) {
    std::lock_guard lock(s.mutex);
    s.table = {};
  }
  for (auto& s : source_history) {
    std::lock_guard lock(s.mutex);
    s.table = {};
  }
}
}  // namespace ks::fps60
