// Export trampolines: 512 fixed host entry points with the ordinary library-handler
// signature, each serving one full-CPU handler. A trampoline copies the caller's
// GuestContext into a BridgeCpuState on the host stack, makes it the guest thread's current
// record while the handler runs, and copies r3, r4 and f1 back. Bindings are made at start-up
// (and by GX2 initialisation), without a lock, and never released.
#pragma once
#include "base/types.h"
#include "bridge/cpu_state.h"
#include "core/hle_registry.h"

// Registers the handler's trampoline under (library, name); a later registration of the same
// pair replaces the earlier one. Names are case-sensitive.
void osLib_addHandler(const char* library, const char* name, lib_bridge::CpuHandler handler);
// Registers nothing; logs "osLib_addVirtualPointer({}::{}) ignored" under "hle".
void osLib_addVirtualPointer(const char* library, const char* name, u32 guest_address);

namespace lib_bridge {
inline constexpr u32 kTrampolineCount = 512;

// The handler's trampoline, binding the next free one when the handler has none. A 513th
// distinct handler is fatal: "lib_bridge: out of export trampolines".
ks::hle::Handler trampoline_for(CpuHandler handler);

// The calling guest thread's current record; null off the core threads and outside a
// bridged call.
BridgeCpuState* current_cpu_state();
}  // namespace lib_bridge
