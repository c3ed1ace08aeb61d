// Developer diffs of guest memory around logic ticks and draw-only passes, a search for
// counters that advance per frame and a log of the processes the draw-only pass draws. Each
// is off unless its KS_60FPS_ switch is present; none changes guest memory.
#pragma once
#include <string>
#include <vector>

#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::fps60 {
struct MemoryRegion {
  u32 start = 0;
  std::vector<u32> words;  // as stored
};
using MemorySnapshot = std::vector<MemoryRegion>;
// The committed guest regions between 0x10000000 and 0x50000000.
MemorySnapshot take_memory_snapshot();

void counter_search(u32 frame);
void tick_diff_before(u32 frame, bool logic);
void tick_diff_after(u32 frame);
void draw_diff(GuestContext* ctx, void (*pass)(GuestContext*));
void draw_node_diagnostics(u32 node);

// The report lines, exposed for tests.
std::string tick_diff_report(u32 frame, const MemorySnapshot& before, const MemorySnapshot& after);
std::string draw_diff_report(u32 frame, const MemorySnapshot& before, const MemorySnapshot& after);
std::string counter_report(const std::vector<std::vector<u32>>& snapshots);
}  // namespace ks::fps60
