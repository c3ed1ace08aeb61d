// handle_message on the largest realistic StateMessage (a PlayerState, 16 palettes of 64
// matrices with 16 draw keys, 255 one-matrix rigid parts) from a player whose rings are
// full, beside a memcpy of the same bytes; allocations per message are counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "online/mp.h"
#include "online/test_support.h"
#include "support/counting_new.h"

namespace {
using namespace ks;
using namespace mp_test;

void block(Bytes& m, u8 type, const Bytes& payload) {
  add_block(m, type, payload);
  ++m[6];
}

Bytes largest_state() {
  Bytes m{'S', 1, 0, 0, 0, 0, 0};
  block(m, 1, Bytes(47, 1));
  for (u16 part = 0; part < 16; ++part) {
    Bytes p{64, 16};
    put_u16(p, part);
    for (u32 k = 0; k < 16; ++k) put_u32(p, k);
    p.resize(p.size() + 64 * 24, 0x22);
    block(m, 2, p);
  }
  Bytes rigid{255};
  for (u32 r = 0; r < 255; ++r) {
    put_u32(rigid, r);
    rigid.push_back(1);
    rigid.resize(rigid.size() + 24, 0x33);
  }
  block(m, 3, rigid);
  return m;
}

void BM_HandleLargestState(benchmark::State& state) {
  {
    std::lock_guard lock(mp::state_mutex());
    mp::roster()[1].name = "Bench";
  }
  const Bytes m = largest_state();
  for (int i = 0; i < 70; ++i) mp::handle_message(m.data(), static_cast<s32>(m.size()));
  const size_t before = ks::test::allocations_so_far();
  for (auto _ : state) mp::handle_message(m.data(), static_cast<s32>(m.size()));
  state.counters["allocs/msg"] = static_cast<double>(ks::test::allocations_so_far() - before) / state.iterations();
  state.SetBytesProcessed(state.iterations() * m.size());
}
BENCHMARK(BM_HandleLargestState);

void BM_MemcpyAnchor(benchmark::State& state) {
  const Bytes m = largest_state();
  Bytes out(m.size());
  for (auto _ : state) {
    std::memcpy(out.data(), m.data(), m.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * m.size());
}
BENCHMARK(BM_MemcpyAnchor);
}  // namespace
