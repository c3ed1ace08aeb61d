// Pieces of the interpreter's decoder shared between its source files: the frame's view of
// the maps for the run loop, and the floating-point and paired-single groups. Internal.
#pragma once
#include "base/types.h"
#include "core/guest_context.h"

namespace ks::interp::detail {
// Code map (null when nothing is interpreted) and whether any branch fixups exist.
const u8* code_map();
bool has_fixups();
// The relocated target of the b/bl at address, when the copy's relocations named one.
bool fixup_target(u32 address, u32& target);
// The frame's reschedule point for backward jumps.
void reschedule(GuestContext* ctx, u8* mem_base);
[[noreturn]] void trap(GuestContext* ctx, u8* mem_base, u32 pc);

// The plain loop: decodes every word as it reaches it. Runs one activation from pc.
void run_plain(GuestContext* ctx, u8* mem_base, u32 pc);
// One word that is not a branch, decoded as the plain loop decodes it.
void exec_straight(GuestContext* ctx, u8* mem_base, u32 insn, u32 pc);
// Decodes every run of interpreted words of the code map (null: none) into the cache of the
// pre-decoded loop. Called whenever the code map changes, before guest code runs.
void rebuild_predecoded(const u8* code_map);
// Whether the cache decodes paired singles and psq loads and stores itself (the default) or
// leaves them to the plain decoder as it once did; for the benchmark that compares the two.
// Takes effect at the next rebuild.
void set_decodes_paired_singles(bool decode);

void exec_op59(GuestContext* ctx, u32 insn, u32 pc);
void exec_op63(GuestContext* ctx, u32 insn, u32 pc);
void exec_op4(GuestContext* ctx, u8* mem_base, u32 insn, u32 pc);
}  // namespace ks::interp::detail
