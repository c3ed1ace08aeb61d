/*
 * Keeps the process-wide load record and what static initialisers register for the load. Symbol
 * nodes are linked in place without allocation, and module variables are written through slot
 * pointers in the descriptor.
 */
#include "core/loaded_module.h"

namespace ks::game_module {
namespace {
// Constant-initialised, so registrations from any static initialiser find it ready.
struct RegistryState {
  RequiredSymbol* head = nullptr;
  const HookEntry* hook_table = nullptr;
};
constinit RegistryState g_registry;
}  // namespace

constinit LoadedModule loaded;

void publish_code_table(void* table) {
  if (loaded.descriptor) *loaded.descriptor->code_table_slot = table;
}

void set_interpreter_active(bool active) {
  if (loaded.descriptor) *loaded.descriptor->interp_active_slot = active ? 1 : 0;
}

RequiredSymbol& require_symbol(RequiredSymbol& node, const char* name, void* slot) {
  node.name = name;
  node.slot = slot;
  // The caller's node is itself the link, so it must outlive the list and be registered once:
  // adding the head again would point it at itself.
  node.next = g_registry.head;
  g_registry.head = &node;
  return node;
}

RequiredSymbol* required_symbols() { return g_registry.head; }

void register_hook_table(const HookEntry* table) { g_registry.hook_table = table; }
const HookEntry* registered_hook_table() { return g_registry.hook_table; }
}  // namespace ks::game_module
