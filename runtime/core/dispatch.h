// The import dispatcher: one slot per import of the game module, holding the bound library
// handler or nothing; the diagnostic probe; and the fatal ends of guest control flow that
// has nowhere to go. call_import, probe and fatal_trap are RuntimeApi entries.
#pragma once
#include <vector>

#include "base/types.h"
#include "core/guest_context.h"
#include "core/hle_registry.h"

namespace ks::dispatch {
// Set by the debug tools at start-up from KS_TRACE_IMPORTS; read plainly afterwards.
extern bool trace_imports;

// Fills the code table from the module's function list, publishes it into the module, and
// makes import_count unbound slots. Once, at start-up, after the module is loaded.
void build_tables();

// Stores the handler in the slot; returns the slot. Slots come from the module's table.
u32 set_import_handler(u32 slot, hle::Handler handler);
const std::vector<hle::Handler>& import_handlers();

// Every call of an imported console function. An unbound slot returns 0 in r3 and logs its
// first three calls.
void call_import(GuestContext* ctx, u8* mem_base, u32 slot);
// Logs registers and a backtrace for the first three hits of an id (every hit with KS_PROBE_ALL).
void probe(GuestContext* ctx, u8* mem_base, u32 id, const char* name);

// A call whose target has no host function (RuntimeApi::interp_call, call_guest): runs it in
// the interpreter when it is interpreted code, else the fatal miss.
void call_without_code(GuestContext* ctx, u8* mem_base, u32 target, u32 from);

// Runs the guest function at address: its code-table function, else call_without_code with
// no calling address. Guest threads start through it.
void call_guest_function(GuestContext* ctx, u8* mem_base, u32 address);

[[noreturn]] void fatal_trap(GuestContext* ctx, u8* mem_base, u32 address);
[[noreturn]] void fatal_no_function(GuestContext* ctx, u32 target, u32 from);
}  // namespace ks::dispatch
