/*
 * Routes control between recompiled guest code and the host. build_tables must run first: it sizes
 * the handler and counter tables to the module's imports, so set_import_handler and call_import
 * index by the same slot numbers. After that, call_import goes from a slot to its bound handler,
 * or counts the miss and returns 0, while call_guest_function goes from a guest address through
 * the code table and falls back to the interpreter. The probe and the fatal ends report guest
 * registers and a backtrace.
 */
#include "core/dispatch.h"

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "core/code_table.h"
#include "core/guest_backtrace.h"
#include "core/interp/interpreter.h"
#include "core/loaded_module.h"
#include "core/log.h"
#include "core/os/thread.h"
#include "platform/env.h"

namespace ks::dispatch {
bool trace_imports = false;

namespace {
struct DispatchState {
  std::vector<hle::Handler> handlers;
  std::unique_ptr<std::atomic<u32>[]> unbound_calls;  // ImportCallCounters
};
DispatchState g_dispatch;

struct ProbeState {
  bool probe_all = platform::has_env("KS_PROBE_ALL");
  std::mutex mutex;  // guards counts only
  absl::flat_hash_map<u32, u32> counts;
};
ProbeState& probe_state() {
  // Never deleted, so a probe hit during static destruction at exit still finds a live mutex and
  // map.
  static ProbeState* s = new ProbeState;  // thread-safe first creation
  return *s;
}

const char* thread_name(GuestContext* ctx) {
  const os::Thread* t = os::thread_of(ctx);
  return t ? t->name.c_str() : "";
}

// Kept out of line so that the formatting code does not bloat call_import, which runs on every
// import call.
[[gnu::noinline]] void trace_import(const GuestContext* ctx, const ImportEntry& e) {
  if (!log::enabled("trace")) return;
  log::write(1, "trace",
             fmt::format("{}::{}({:08X}, {:08X}, {:08X}) lr={:08X}", e.library, e.name,
                         ctx->gpr[3], ctx->gpr[4], ctx->gpr[5], ctx->lr));
}

[[gnu::noinline]] void call_unbound(GuestContext* ctx, u32 slot) {
  // fetch_add returns the count before this call, so calls that see 0, 1 and 2 log, and the fourth
  // sees 3 and stays quiet. Relaxed order is enough, as no other data is published through the
  // counter.
  const u32 before = g_dispatch.unbound_calls[slot].fetch_add(1, std::memory_order_relaxed);
  if (before < 3 && log::enabled("hle")) {
    const ImportEntry& e = game_module::loaded.imports[slot];
    log::write(1, "hle", fmt::format("unimplemented {}::{} (lr={:08X}) returns 0", e.library,
                                     e.name, ctx->lr));
  }
  ctx->gpr[3] = 0;
}

[[noreturn, gnu::noinline]] void fatal_bad_slot(u32 slot) {
  log::fatal("import call with slot {}, but the game module has {} imports", slot,
             g_dispatch.handlers.size());
}
}  // namespace

void build_tables() {
  Hook* table = ensure_code_table();
  u32 outside = 0;
  if (const FunctionEntry* f = game_module::loaded.functions) {
    // The list ends at an entry whose function is null.
    for (; f->function; ++f) {
      // Unsigned subtraction folds both bounds into one test: an address below 0x02000000 wraps to
      // a huge offset. 0x02000010 gives offset 0x10 and lands in table entry 4.
      const u32 offset = f->guest_address - kCodeBase;
      // The table has no slot outside the code region; runtime thunks own their area.
      if (offset >= kCodeSize ||
          (f->guest_address >= kThunkAreaBegin && f->guest_address < kThunkAreaEnd)) {
        ++outside;
        continue;
      }
      table[offset >> 2] = f->function;
    }
  }
  if (outside)
    log::warn("game module: {} functions lie outside the code table and were skipped", outside);
  game_module::publish_code_table(table);

  const u32 count = game_module::loaded.import_count;
  g_dispatch.handlers.assign(count, nullptr);
  g_dispatch.unbound_calls = std::make_unique<std::atomic<u32>[]>(count);
  for (u32 i = 0; i < count; ++i) g_dispatch.unbound_calls[i].store(0, std::memory_order_relaxed);
}

u32 set_import_handler(u32 slot, hle::Handler handler) {
  // The index is not checked: the slot must be below the import_count that build_tables used.
  // Running build_tables again would clear the binding.
  g_dispatch.handlers[slot] = handler;
  return slot;
}

const std::vector<hle::Handler>& import_handlers() { return g_dispatch.handlers; }

void call_import(GuestContext* ctx, u8* mem_base, u32 slot) {
  // An out-of-range slot would call through memory past the table.
  if (slot >= g_dispatch.handlers.size()) fatal_bad_slot(slot);
  if (trace_imports) trace_import(ctx, game_module::loaded.imports[slot]);
  if (hle::Handler h = g_dispatch.handlers[slot]) {
    h(ctx, mem_base);
    return;
  }
  call_unbound(ctx, slot);
}

void probe(GuestContext* ctx, u8*, u32 id, const char* name) {
  ProbeState& s = probe_state();
  if (!s.probe_all) {
    std::lock_guard lock(s.mutex);
    // The count is raised first, so hits 1 to 3 pass and the fourth returns before the costly
    // backtrace is built.
    if (++s.counts[id] > 3) return;
  }
  std::string stack = debug::guest_backtrace(*ctx);
  if (!log::enabled("probe")) return;
  log::write(1, "probe",
             fmt::format("{} @{:08X} [{}] r3={:08X} r4={:08X} r5={:08X} r6={:08X} r7={:08X} "
                         "r8={:08X} r29={:08X} r30={:08X} r31={:08X} f1={}\n{}",
                         name ? name : "", id, thread_name(ctx), ctx->gpr[3], ctx->gpr[4],
                         ctx->gpr[5], ctx->gpr[6], ctx->gpr[7], ctx->gpr[8], ctx->gpr[29],
                         ctx->gpr[30], ctx->gpr[31], ctx->fpr[1].ps0, stack));
}

void call_without_code(GuestContext* ctx, u8* mem_base, u32 target, u32 from) {
  interp::call_or_fail(ctx, mem_base, target, from);
}

void call_guest_function(GuestContext* ctx, u8* mem_base, u32 address) {
  if (Hook f = lookup(address))
    f(ctx, mem_base);
  else
    call_without_code(ctx, mem_base, address, 0);
}

void fatal_trap(GuestContext* ctx, u8*, u32 address) {
  log::fatal("guest trap instruction at {:08X}\n{}", address, debug::guest_backtrace(*ctx));
}

void fatal_no_function(GuestContext* ctx, u32 target, u32 from) {
  log::fatal("indirect call to {:08X} from {:08X} has no recompiled function\n{}", target, from,
             debug::guest_backtrace(*ctx));
}
}  // namespace ks::dispatch
