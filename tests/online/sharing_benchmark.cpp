// One capture_local_state tick with all sharing on, in a room of 8 of one world: 1,061 story
// bytes, the dungeon's and 32 rooms' switch bytes, 4,096 actors of which 300 are enemies. Beside
// it, a plain loop reading the same guest bytes and actor fields.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>

#include "core/guest_memory.h"
#include "online/mp.h"
#include "online/sharing.h"

namespace {
using namespace ks;
using namespace ks::mp;

constexpr u32 kNodes = 0x30000000;
constexpr u32 kActors = 0x30100000;
constexpr u32 kPlayer = 0x30000000 - 0x1000;

void put_f32(u32 a, f32 v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  guest::w32(a, bits);
}

// Both benchmarks call this first, so the measured tick and the plain loop run over the same guest
// memory. The lock is taken only for the roster at the end, after the guest memory is filled.
void build_game() {
  mem::reserve_guest_memory();
  std::memcpy(mem::host_ptr(kStageRecord), "Isle01\0\0", 8);
  for (u32 i = 0; i < 21; ++i) guest::w8(kItemSlots + i, 0xFF);
  guest::w8(kItemSlots, 0x20);
  guest::w32(kPlayerPointer, kPlayer);
  guest::w8(kStageGroup, 3);
  for (u32 k = 0; k < 32; ++k) guest::w8(0x148D2114 + 76 * k, static_cast<u8>(k));
  guest::w32(kActorListHead, kNodes);
  for (u32 n = 0; n < 4096; ++n) {
    const u32 node = kNodes + 16 * n, actor = kActors + 0x400 * n;
    // The next pointer sits at node + 8 and the actor pointer at node + 12. The last node, 4095,
    // gets a next pointer of 0, which ends a walk of the list.
    guest::w32(node + 8, n + 1 < 4096 ? node + 16 : 0);
    guest::w32(node + 12, actor);
    guest::w16(actor + 14, n < 300 ? 50 : 400);
    if (n < 300) {
      guest::w32(actor + 924, 4);
      guest::w8(actor + 928, 1);
      guest::w8(actor + 929, 10);
    }
    // Spreads the actors over 0 to 4999 units: n = 1 gives 37, and n = 136 gives 5032 % 5000 = 32.
    // Home and current position start equal.
    put_f32(actor + 748, static_cast<f32>(n * 37 % 5000));
    put_f32(actor + 788, static_cast<f32>(n * 37 % 5000));
  }
  joined = true;
  running = true;
  own_index = 0;
  std::lock_guard lock(state_mutex());
  for (s32 i = 1; i < 8; ++i) {
    RemotePlayer& p = roster()[i];
    p.name = "P" + std::to_string(i);
    PlayerState st;
    std::memcpy(st.stage, "Isle01", 6);
    st.position[0] = static_cast<f32>(i * 300);
    // The time stamp lies a million seconds, over 11 days, ahead, so the clock does not pass it
    // during a run.
    p.states.push_slot() = {now_seconds() + 1e6, encode_player_state(st)};
  }
}

void capture_tick(benchmark::State& state) {
  build_game();
  for (int i = 0; i < 40; ++i) capture_local_state();  // past the stability count
  for (auto _ : state) {
    // Called with the mutex free; the lock below is only for emptying the queue, which would
    // otherwise grow with the iterations. Locking and clearing are part of the measured time.
    capture_local_state();
    std::lock_guard lock(state_mutex());
    outgoing_events().clear();
  }
}
BENCHMARK(capture_tick)->Unit(benchmark::kMicrosecond);

void plain_reads(benchmark::State& state) {
  build_game();
  for (auto _ : state) {
    u32 sum = 0;
    for (s32 i = 0; i < static_cast<s32>(kStoryBytes); ++i) sum += guest::r8(story_byte_address(i, 3));
    for (u32 i = 0; i < 8 + 32 * 11; ++i) sum += guest::r8(0x148D210C + i);
    u32 node = guest::r32(kActorListHead);
    for (u32 n = 0; n < 4096 && node; ++n) {
      const u32 actor = guest::r32(node + 12);
      sum += guest::r16(actor + 14) + guest::r32(actor + 924) + guest::r8(actor + 929) + guest::r32(actor + 788);
      node = guest::r32(node + 8);
    }
    // Makes the sum count as used, so the compiler cannot drop the reads above.
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(plain_reads)->Unit(benchmark::kMicrosecond);
}  // namespace


