/*
 * Gives each distinct full-CPU handler one of a fixed set of functions stamped out at compile
 * time, because a plain function pointer cannot carry which handler to call. trampoline_for fills
 * slot n of g_bindings and hands out kTrampolines[n]; when a guest call reaches that function, it
 * reads the same slot back. The thread's bridge_state links the running handler's record to
 * current_cpu_state.
 */
#include "bridge/trampolines.h"

#include <array>
#include <utility>

#include "core/log.h"
#include "core/os/thread.h"

namespace lib_bridge {
namespace {
struct Bindings {
  CpuHandler slots[kTrampolineCount] = {};
  u64 bound = 0;  // slots 0 .. bound-1 are filled and never change
};
Bindings g_bindings;

template <u32 Slot>
void ExportTrampoline(GuestContext* ctx, u8*) {
  BridgeCpuState state;
  make_cpu_state(&state, ctx);
  ks::os::Thread* thread = ks::os::current_thread();
  // Saved so that nested bridged calls on one thread unwind: the inner call puts the outer record
  // back when it returns.
  BridgeCpuState* const previous = thread ? thread->bridge_state : nullptr;
  if (thread) thread->bridge_state = &state;
  g_bindings.slots[Slot](&state);
  // The handler may have blocked and resumed on another core: ask again.
  if (ks::os::Thread* now = ks::os::current_thread()) now->bridge_state = previous;
  ctx->gpr[3] = state.gpr[3];
  ctx->gpr[4] = state.gpr[4];
  ctx->fpr[1].ps0 = state.fpr[1].ps0;
  ctx->fpr[1].ps1 = state.fpr[1].ps1;
}

template <size_t... Slots>
constexpr std::array<ks::hle::Handler, sizeof...(Slots)> make_trampolines(std::index_sequence<Slots...>) {
  return {&ExportTrampoline<Slots>...};
}
constexpr auto kTrampolines = make_trampolines(std::make_index_sequence<kTrampolineCount>{});
}  // namespace

ks::hle::Handler trampoline_for(CpuHandler handler) {
  // A slot holding null would crash the guest call that reaches it.
  if (!handler) ks::log::fatal("lib_bridge: no handler given for an export trampoline");
  // Reusing the slot keeps a handler that is registered under several names from using up more
  // than one trampoline.
  for (u64 i = 0; i < g_bindings.bound; ++i)
    if (g_bindings.slots[i] == handler) return kTrampolines[i];
  if (g_bindings.bound == kTrampolineCount) ks::log::fatal("lib_bridge: out of export trampolines");
  const u64 slot = g_bindings.bound++;
  g_bindings.slots[slot] = handler;
  return kTrampolines[slot];
}

BridgeCpuState* current_cpu_state() {
  ks::os::Thread* thread = ks::os::current_thread();
  return thread ? thread->bridge_state : nullptr;
}
}  // namespace lib_bridge

void osLib_addHandler(const char* library, const char* name, lib_bridge::CpuHandler handler) {
  ks::hle::register_function(library, name, lib_bridge::trampoline_for(handler));
}

void osLib_addVirtualPointer(const char* library, const char* name, u32) {
  ks::log::info_tagged("hle", "osLib_addVirtualPointer({}::{}) ignored", library, name);
}
