// The interpreter's frame: the code map, the relocated branch targets, the active flag,
// and how interpreted activations are entered and call out.
#include <absl/container/flat_hash_map.h>

#include <vector>

#include "core/code_table.h"
#include "core/dispatch.h"
#include "core/interp/exec.h"
#include "core/interp/interpreter.h"
#include "core/loaded_module.h"
#include "core/log.h"
#include "core/os/scheduler.h"

namespace ks::interp {
namespace {
// Answers, for a guest address, whether interpreted or recompiled code must run there, and starts
// the right one. set_patched_ranges fills one process-wide Frame; the queries and entry functions
// then read it without changing it. Calls go through map_byte first and either nest into run or,
// in call_target, go on to the CodeTable; an address neither can serve ends in fatal_no_function.
constexpr u32 kCodeBase = dispatch::kCodeBase;
constexpr u32 kCodeSize = dispatch::kCodeSize;
constexpr u32 kWords = dispatch::kCodeTableEntries;

enum : u8 { kRecompiled = 0, kInterpreted = 1, kPatchedEntry = 2 };

struct Frame {
  // One byte per code word; empty until set_patched_ranges runs.
  std::vector<u8> code_map;
  // Keyed by the address of the branch instruction itself, not by its destination.
  absl::flat_hash_map<u32, u32> branch_targets;
  // One bit per code word that has a branch target, so b/bl look the map up only there.
  std::vector<u64> fixup_bits;
  bool active = false;
};
Frame& frame() {
  static Frame f;
  return f;
}

u8 map_byte(u32 address) {
  const Frame& f = frame();
  // Unsigned subtraction: an address below the base wraps to a huge offset, so one comparison
  // rejects both sides.
  const u32 off = address - kCodeBase;
  if (f.code_map.empty() || off >= kCodeSize || (off & 3)) return kRecompiled;
  return f.code_map[off >> 2];
}
}  // namespace

void set_patched_ranges(std::span<const u32> patched_entries, std::span<const rpx::CodeRange> ranges,
                        std::span<const rpx::Rel24Fixup> fixups) {
  Frame& f = frame();
  f.code_map.assign(kWords, kRecompiled);
  for (const rpx::CodeRange& r : ranges) {
    // Words outside the code area are skipped, so a range straddling an edge marks just its inner
    // part.
    for (u64 w = r.start; w < r.end && w < kCodeBase + kCodeSize; w += 4) {
      if (w >= kCodeBase) f.code_map[(w - kCodeBase) >> 2] = kInterpreted;
    }
  }
  // Must follow the ranges: an entry usually lies inside one, and marking it first would let
  // kInterpreted overwrite it, after which try_enter would refuse it.
  for (u32 e : patched_entries) {
    if (e - kCodeBase <= kCodeSize - 1) f.code_map[(e - kCodeBase) >> 2] = kPatchedEntry;
  }
  f.branch_targets.clear();
  f.fixup_bits.assign(kWords / 64 + 1, 0);
  for (const rpx::Rel24Fixup& x : fixups) {
    f.branch_targets[x.address] = x.target;
    const u32 off = x.address - kCodeBase;
    // Offset 0x104 is word 65, hence bit 1 of element 1.
    if (off < kCodeSize) f.fixup_bits[(off >> 2) / 64] |= u64(1) << ((off >> 2) % 64);
  }
  f.active = !ranges.empty();
  detail::rebuild_predecoded(f.code_map.data());
  game_module::set_interpreter_active(f.active);
  log::info("interpreter: {} patched functions, {} interpreted code ranges", patched_entries.size(),
            ranges.size());
}

bool active() { return frame().active; }

bool is_interpreted(u32 address) { return frame().active && map_byte(address) != kRecompiled; }

bool try_enter(GuestContext* ctx, u8* mem_base, u32 address) {
  // A word in the middle of interpreted code answers false here; just entry words qualify.
  if (map_byte(address) != kPatchedEntry) return false;
  run(ctx, mem_base, address);
  return true;
}

void call_or_fail(GuestContext* ctx, u8* mem_base, u32 target, u32 from) {
  if (!is_interpreted(target)) dispatch::fatal_no_function(ctx, target, from);
  run(ctx, mem_base, target);
}

void call_target(GuestContext* ctx, u8* mem_base, u32 target, u32 from) {
  const u32 off = target - kCodeBase;
  if (off >= kCodeSize || (off & 3)) dispatch::fatal_no_function(ctx, target, from);
  // The map is asked before the CodeTable, so a patched function wins even if a recompiled version
  // is still registered at its address.
  if (map_byte(target) != kRecompiled) {
    run(ctx, mem_base, target);
    return;
  }
  if (Hook h = dispatch::lookup(target)) {
    h(ctx, mem_base);
    return;
  }
  dispatch::fatal_no_function(ctx, target, from);
}

namespace detail {
const u8* code_map() {
  const Frame& f = frame();
  return f.code_map.empty() ? nullptr : f.code_map.data();
}

bool has_fixups() { return !frame().branch_targets.empty(); }

bool fixup_target(u32 address, u32& target) {
  const Frame& f = frame();
  const u32 off = address - kCodeBase;
  if (off >= kCodeSize) return false;
  // Needs set_patched_ranges to have run, since that sizes fixup_bits. On false, target is left
  // untouched.
  if (!(f.fixup_bits[(off >> 2) / 64] & (u64(1) << ((off >> 2) % 64)))) return false;
  auto it = f.branch_targets.find(address);
  if (it == f.branch_targets.end()) return false;
  target = it->second;
  return true;
}

void reschedule(GuestContext* ctx, u8* mem_base) { os::reschedule_point(ctx, mem_base); }

void trap(GuestContext* ctx, u8* mem_base, u32 pc) { dispatch::fatal_trap(ctx, mem_base, pc); }
}  // namespace detail
}  // namespace ks::interp
