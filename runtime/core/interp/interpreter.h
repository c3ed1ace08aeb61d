// The PowerPC interpreter that runs the code a randomized copy of the game changed or added,
// while every unchanged function keeps running as recompiled code. It keeps the code map
// (which words are interpreted, which are entries of patched functions), the relocated
// targets of the copy's direct branches and the interpreter-active flag, and it is entered
// from recompiled code (try_enter, call_or_fail) and from host code (call_or_fail).
#pragma once
#include <span>

#include "base/types.h"
#include "core/guest_context.h"
#include "core/rpx_loader.h"

namespace ks::rpx {
// Guest code to interpret: [start, end).
struct CodeRange {
  u32 start = 0;
  u32 end = 0;
};
}  // namespace ks::rpx

namespace ks::interp {
// Builds the maps once at start-up, before guest code runs; the maps are read without locks
// afterwards. Writes the interpreter-active flag into the game module.
void set_patched_ranges(std::span<const u32> patched_entries, std::span<const rpx::CodeRange> ranges,
                        std::span<const rpx::Rel24Fixup> fixups);

// True once set_patched_ranges was given at least one range.
bool active();
bool is_interpreted(u32 address);

// RuntimeApi::interp_enter: runs the patched function at address and answers true, or
// runs nothing and answers false.
bool try_enter(GuestContext* ctx, u8* mem_base, u32 address);
// RuntimeApi::interp_call: a call whose target has no CodeTable entry. Interpreted code
// runs; anything else is the fatal indirect-call miss naming `from`.
void call_or_fail(GuestContext* ctx, u8* mem_base, u32 target, u32 from);

// One activation from pc; returns when the guest function returns.
void run(GuestContext* ctx, u8* mem_base, u32 pc);
// A call made by interpreted code: a nested activation, a CodeTable function, or fatal.
void call_target(GuestContext* ctx, u8* mem_base, u32 target, u32 from);

// "interpreter: unsupported instruction {:08X} at {:08X} ({})".
[[noreturn]] void fatal_unsupported(u32 pc, u32 instruction, const char* group);
}  // namespace ks::interp
