/*
 * Lets the game draw extra frames between logic frames without running its logic again. Logic
 * frames record the random-number state before and after the draw handler, and draw-only frames
 * start again from the first, so a logic frame has to come before anything can be replayed. On
 * draw-only frames hook_task_node runs nodes with their method index cleared, and sends the main
 * process through draw_only_pass, which hands draw_node_callback to the game.
 */
#include "highfps/draw_only.h"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>

#include "core/log.h"
#include "core/thunks.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/hooks.h"
#include "highfps/memory_diff.h"
#include "platform/env.h"

namespace ks::fps60 {
namespace {
constexpr u32 kRng = 0x101FF9D4;
constexpr u32 kMainProcess = 0x0203593C;

struct State {
  RngState start{}, end{};
  bool end_captured = false;
  u32 rng_lines = 0;
  u32 draw_node_thunk = 0;
  std::mutex phase_mutex;
  std::unordered_map<const void*, bool> draw_phase;
};
State& st() {
  static State s;
  return s;
}

bool no_rng_a() {
  static const bool on = platform::has_env("KS_60FPS_NORNG");
  return on;
}
bool no_rng_b() {
  static const bool on = platform::has_env("KS_60FPS_NORNG");
  return on;
}

bool set_draw_phase(const GuestContext* ctx, bool on) {
  State& s = st();
  std::lock_guard lock(s.phase_mutex);
  bool& v = s.draw_phase[guest_thread_key(ctx)];
  const bool old = v;
  v = on;
  return old;
}
}  // namespace

bool in_draw_phase(const GuestContext* ctx) {
  State& s = st();
  std::lock_guard lock(s.phase_mutex);
  auto it = s.draw_phase.find(guest_thread_key(ctx));
  return it != s.draw_phase.end() && it->second;
}

RngState read_rng_state() { return {{read32(kRng), read32(kRng + 4), read32(kRng + 8)}}; }
void write_rng_state(const RngState& r) {
  for (int i = 0; i < 3; ++i) write32(kRng + 4 * i, r.words[i]);
}
// Clearing the flag is enough, because the start state is written back only while it is set.
void forget_rng_states() { st().end_captured = false; }
bool rng_end_state_captured() { return st().end_captured; }

void hook_draw_handler(GuestContext* ctx, u8* mem) {
  State& s = st();
  // The former value is put back at the end, so a nested call leaves the outer phase on; it also
  // leaves the random numbers to the outermost call.
  const bool outer = set_draw_phase(ctx, true);
  const bool keep = !no_rng_a() && interpolating() && !outer;
  const bool logic = logic_frame.load();
  if (keep) {
    if (logic)
      s.start = read_rng_state();
    else if (s.end_captured)
      write_rng_state(s.start);
    orig_draw_handler(ctx, mem);
    if (logic) {
      s.end = read_rng_state();
      s.end_captured = true;
    }
  } else {
    orig_draw_handler(ctx, mem);
  }
  static const bool rng_log = platform::has_env("KS_60FPS_RNGLOG");
  bool wrote = false;
  if (rng_log && frame_count.load() >= 2341 && s.rng_lines < 30) {
    ++s.rng_lines;
    wrote = true;
    log::write(1, {},
               fmt::format("draw phase frame {} {} nested {} start {:08X} end {:08X} now {:08X}", frame_count.load(),
                           logic ? "logic" : "draw", outer, s.start.words[0], s.end.words[0], read32(kRng)));
  }
  if (keep && s.end_captured && !wrote && !logic) write_rng_state(s.end);
  set_draw_phase(ctx, outer);
}

// Resolves a 16-byte guest record of a member function to a code address, or 0 if it cannot. A
// negative index means a plain function, whose address is at offset 12; a positive one goes
// through the object's table, where entries take 8 bytes and the code address is the second word,
// so index 3 is read at vtable + 28.
u32 process_method(u32 m, u32* adjusted) {
  if (!mem::is_guest_range(m, 16)) return 0;
  const u32 obj = read32(m + 4);
  const s16 index = static_cast<s16>(read16(m + 10));
  if (obj == 0 || index == 0) return 0;
  const u32 adj = obj + static_cast<u32>(static_cast<s32>(static_cast<s16>(read16(m + 8))));
  if (adjusted) *adjusted = adj;
  if (index < 0) return read32(m + 12);
  const u32 vptr = adj + static_cast<u32>(static_cast<s32>(static_cast<s16>(read16(m + 14))));
  if (!mem::is_guest_range(vptr, 4)) return 0;
  const u32 vtable = read32(vptr);
  const u32 slot = vtable + static_cast<u32>(index) * 8 + 4;
  return mem::is_guest_range(slot, 4) ? read32(slot) : 0;
}

bool runs_on_draw_frames(u32 f) { return f == 0x0272A5F0 || f == 0x0272A6B4 || f == 0x0272A808; }

void hook_task_node(GuestContext* ctx, u8* mem) {
  const u32 node = ctx->gpr[3];
  if ((!interpolating() && !paused.load()) || logic_frame.load()) return orig_task_node(ctx, mem);
  const u32 method = process_method(node + 44);
  if (method == 0 || runs_on_draw_frames(method) || !mem::is_guest_range(node + 54, 2))
    return orig_task_node(ctx, mem);
  if (method == kMainProcess) draw_diff(ctx, &draw_only_pass);
  // node + 54 is the index at offset 10 of the record at node + 44, and process_method treats an
  // index of 0 as no method. That is why the method is looked up before this write, and the old
  // index is put back afterwards for the next logic frame.
  const u16 saved = read16(node + 54);
  write16(node + 54, 0);
  // The guest calls in the pass may have changed r3, which carries the node to the original
  // function.
  ctx->gpr[3] = node;
  orig_task_node(ctx, mem);
  write16(node + 54, saved);
}

void draw_only_pass(GuestContext* ctx) {
  State& s = st();
  const u32 saved = read32(0x101FF560);
  const bool keep = !no_rng_b() && s.end_captured;
  if (keep) write_rng_state(s.start);
  swap_camera(ctx);
  const u32 c = hle::call_guest(ctx, 0x025EE048);
  // If c is 0, e stays 1 and neither this call nor its counterpart after the drawing is made.
  const u32 e = c ? hle::call_guest(ctx, 0x02756170, {read32(0x101F8B4C), c}) : 1;
  hle::call_guest(ctx, 0x0200FAC4);
  if (s.draw_node_thunk == 0) s.draw_node_thunk = hle::make_thunk(&draw_node_callback);
  hle::call_guest(ctx, 0x025DE37C, {0x025DF908, s.draw_node_thunk});
  if (e != 1) hle::call_guest(ctx, 0x02756170, {read32(0x101F8B4C), e});
  write32(0x101FF560, saved);
  if (keep) write_rng_state(s.end);
}

void swap_camera(GuestContext* ctx) {
  static const bool off = platform::has_env("KS_60FPS_NOCAMSWAP");
  if (off) return;
  const u32 p = read32(0x101F95D0);
  if (p == 0 || !mem::is_guest_range(p + 0x1024, 4)) return;
  const u32 q = read32(p + 0x1024);
  if (q == 0 || !mem::is_guest_range(q, 4)) return;
  const u32 r = read32(q);
  if (r == 0) return;
  hle::call_guest(ctx, 0x0278FEBC, {r + 0x15D4});
}

void draw_node_callback(GuestContext* ctx, u8*) {
  const u32 a = ctx->gpr[3];
  draw_node_diagnostics(a);
  ctx->gpr[3] = hle::call_guest(ctx, 0x025DF904, {a});
}
}  // namespace ks::fps60
