// The two process-wide stores of what was written for drawing in the last two logic ticks:
// per destination (uniform fields, skinning palettes, shape matrices) and per uniform source
// address. Open addressing, 64 shards each, one mutex per shard; pruned one shard per tick.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "base/types.h"

namespace ks::fps60 {
// A growable list of 32-bit words that holds up to 16 in place, so the common uniform
// field and matrix (at most 16 words) costs no heap access; longer lists live on the heap
// and keep their capacity.
class Words {
 public:
  static constexpr u32 kInline = 16;
  Words() = default;
  Words(std::initializer_list<u32> w) { assign(w.begin(), w.end()); }
  Words(const Words& o) { assign(o.begin(), o.end()); }
  Words(Words&& o) noexcept { take(o); }
  Words& operator=(const Words& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  Words& operator=(Words&& o) noexcept {
    if (this != &o) {
      delete[] heap_;
      heap_ = nullptr;
      capacity_ = kInline;
      take(o);
    }
    return *this;
  }
  Words& operator=(std::initializer_list<u32> w) {
    assign(w.begin(), w.end());
    return *this;
  }
  ~Words() { delete[] heap_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  u32* data() { return heap_ ? heap_ : inline_; }
  const u32* data() const { return heap_ ? heap_ : inline_; }
  u32* begin() { return data(); }
  u32* end() { return data() + size_; }
  const u32* begin() const { return data(); }
  const u32* end() const { return data() + size_; }
  u32& operator[](size_t i) { return data()[i]; }
  const u32& operator[](size_t i) const { return data()[i]; }
  void clear() { size_ = 0; }
  // New words are zero.
  void resize(size_t n) {
    reserve(n);
    for (size_t i = size_; i < n; ++i) data()[i] = 0;
    size_ = static_cast<u32>(n);
  }
  void assign(const u32* b, const u32* e) {
    const size_t n = static_cast<size_t>(e - b);
    reserve(n);
    if (n) std::memmove(data(), b, n * 4);
    size_ = static_cast<u32>(n);
  }
  void assign(size_t n, u32 value) {
    reserve(n);
    for (size_t i = 0; i < n; ++i) data()[i] = value;
    size_ = static_cast<u32>(n);
  }
  friend void swap(Words& a, Words& b) noexcept {
    Words t(std::move(a));
    a = std::move(b);
    b = std::move(t);
  }
  bool operator==(const Words& o) const { return size_ == o.size_ && std::equal(begin(), end(), o.begin()); }
  bool operator==(const std::vector<u32>& o) const {
    return size_ == o.size() && std::equal(begin(), end(), o.begin());
  }

 private:
  void reserve(size_t n) {
    if (n <= capacity_) return;
    size_t c = capacity_ * 2;
    while (c < n) c *= 2;
    u32* fresh = new u32[c];
    if (size_) std::memcpy(fresh, data(), size_ * 4);
    delete[] heap_;
    heap_ = fresh;
    capacity_ = static_cast<u32>(c);
  }
  void take(Words& o) {
    size_ = o.size_;
    if (o.heap_) {
      heap_ = o.heap_;
      capacity_ = o.capacity_;
      o.heap_ = nullptr;
      o.capacity_ = kInline;
    } else if (size_) {
      std::memcpy(inline_, o.inline_, size_ * 4);
    }
    o.size_ = 0;
  }
  u32* heap_ = nullptr;
  u32 size_ = 0;
  u32 capacity_ = kInline;
  u32 inline_[kInline];
};

inline u64 home_slot(u64 key, u64 slots) { return ((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1); }

// Asks for the cache lines of [address, address + bytes) ahead of use; a hint only, so an
// address that is stale or wrong costs a useless fetch and nothing else.
inline void prefetch_lines(uintptr_t address, size_t bytes, bool for_write = false) {
  for (uintptr_t a = address & ~uintptr_t{63}; a < address + bytes; a += 64) {
    if (for_write)
      __builtin_prefetch(reinterpret_cast<const void*>(a), 1);
    else
      __builtin_prefetch(reinterpret_cast<const void*>(a), 0);
  }
}

// The slots hold a key and the place of its record; the records lie densely beside them, so
// a sparse slot array (a quarter full at most) costs little memory and few cache lines.
template <typename Record>
struct HistoryTable {
  struct Slot {
    u64 key = 0;
    u32 index = 0;
    bool used = false;
  };
  std::unique_ptr<Slot[]> slots;
  u64 slot_count = 0;
  u64 count = 0;
  std::vector<Record> records;

  HistoryTable() = default;
  HistoryTable(HistoryTable&& o) noexcept { *this = std::move(o); }
  HistoryTable& operator=(HistoryTable&& o) noexcept {
    slots = std::move(o.slots);
    slot_count = o.slot_count;
    count = o.count;
    records = std::move(o.records);
    o.slot_count = o.count = 0;
    o.publish();
    publish();
    return *this;
  }

  Record& record(const Slot& s) { return records[s.index]; }

  // Prefetches, without the lock: where the slot array and records stood when last changed.
  // The addresses are kept as integers and only ever handed to the prefetch instruction.
  void prefetch_slot(u64 key) const {
    const uintptr_t base = published_slots_.load(std::memory_order_relaxed);
    const u64 n = published_slot_count_.load(std::memory_order_relaxed);
    if (base && n) prefetch_lines(base + home_slot(key, n) * sizeof(Slot), sizeof(Slot));
  }
  void prefetch_record(u32 index) const {
    const uintptr_t base = published_records_.load(std::memory_order_relaxed);
    if (base && index < published_record_count_.load(std::memory_order_relaxed))
      prefetch_lines(base + index * sizeof(Record), sizeof(Record));
  }

  // Builds an array of `n` free slots and re-inserts, in old slot order, the used ones whose
  // record `keep` accepts.
  template <typename Keep>
  void rebuild(u64 n, Keep keep) {
    std::unique_ptr<Slot[]> fresh(n ? new Slot[n] : nullptr);
    std::vector<Record> kept_records;
    kept_records.reserve(records.size());
    for (u64 i = 0; i < slot_count; ++i) {
      Slot& s = slots[i];
      if (!s.used || !keep(records[s.index])) continue;
      u64 h = home_slot(s.key, n);
      while (fresh[h].used) h = (h + 1) & (n - 1);
      fresh[h] = s;
      fresh[h].index = static_cast<u32>(kept_records.size());
      kept_records.push_back(std::move(records[s.index]));
    }
    slots = std::move(fresh);
    slot_count = n;
    count = kept_records.size();
    records = std::move(kept_records);
    publish();
  }

  // The slot of key, its record added zeroed when missing; the table grows first to keep its
  // load at or below a quarter. The reference holds until the next call.
  Slot& find_slot(u64 key) {
    if (4 * count + 4 > slot_count) grow();
    u64 h = home_slot(key, slot_count);
    for (;;) {
      Slot& s = slots[h];
      if (!s.used) {
        s = {key, static_cast<u32>(records.size()), true};
        records.emplace_back();
        if constexpr (requires { records.back().key; }) records.back().key = key;
        ++count;
        publish();
        return s;
      }
      if (s.key == key) return s;
      h = (h + 1) & (slot_count - 1);
    }
  }
  Record& find(u64 key) { return record(find_slot(key)); }
  // find(key) for records that know their key, starting from where it was last seen: when
  // the record at `index` is key's and the table needs no growth, its slot is not read.
  Record& find_from(u64 key, u32& index) {
    if (4 * count + 4 <= slot_count && index < records.size() && records[index].key == key) return records[index];
    Slot& s = find_slot(key);
    index = s.index;
    return records[s.index];
  }

 private:
  // Doubling keeps every record where it is; only the slots move.
  void grow() {
    const u64 n = slot_count ? 2 * slot_count : 64;
    std::unique_ptr<Slot[]> fresh(new Slot[n]);
    for (u64 i = 0; i < slot_count; ++i) {
      const Slot& s = slots[i];
      if (!s.used) continue;
      u64 h = home_slot(s.key, n);
      while (fresh[h].used) h = (h + 1) & (n - 1);
      fresh[h] = s;
    }
    slots = std::move(fresh);
    slot_count = n;
    publish();
  }
  void publish() {
    published_slots_.store(reinterpret_cast<uintptr_t>(slots.get()), std::memory_order_relaxed);
    published_slot_count_.store(slot_count, std::memory_order_relaxed);
    published_records_.store(reinterpret_cast<uintptr_t>(records.data()), std::memory_order_relaxed);
    published_record_count_.store(records.size(), std::memory_order_relaxed);
  }
  std::atomic<uintptr_t> published_slots_{0}, published_records_{0};
  std::atomic<u64> published_slot_count_{0}, published_record_count_{0};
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
  Words previous_values;
  Words current_values;
  u16 element_count = 0, components = 0, stride = 0;
  u8 matrix = 0;
  u8 blended = 0;
  // The record's own key, so that a remembered place can be checked without its slot.
  u64 key = 0;
};

struct SourceHistory {
  u32 frame = 0, tick = 0;
  u32 writes = 0;
  u32 hash = 0;
  u32 per_frame_until = 0;
  u32 words_tick = 0;
  Words source_words;
  Words source_previous_words;
  u64 field_key = 0;
  u8 multi_write = 0;
  // The record's own key (kept through a reset), as for FieldHistory.
  u64 key = 0;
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
                  bool& per_frame, Words& out);
// The same with the words' FNV-1a hash already computed; `record_index` holds where the
// source's record lay last (any value will do) and receives where it lies now.
bool track_source_hashed(u32 source, u64 field_key, const u32* words, u32 n, u32 hash, u32 frame, u32 tick,
                         bool detect_per_frame, bool& per_frame, Words& out, u32& record_index);

// Rebuilds shard tick mod 64 of both stores, keeping the recent records.
void prune_histories(u32 tick, u32 frame);

struct HistorySizes {
  u64 fields = 0, sources = 0;
};
HistorySizes history_sizes();
// Empties both stores (tests only).
void clear_histories();
}  // namespace ks::fps60
