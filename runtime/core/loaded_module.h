// What the runtime keeps of the game module after a successful load, the two module
// variables the runtime writes, and the list of original-function slots that a load must
// fill. The shell loads the module and fills this; the code table, the RPX loader, import
// binding and thread start read it.
#pragma once
#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::game_module {
struct LoadedModule {
  const GameModuleDescriptor* descriptor = nullptr;  // null until a load succeeds
  const FunctionEntry* functions = nullptr;
  const ImportEntry* imports = nullptr;
  u32 import_count = 0;
  GameInfo game_info{};  // the numbers copied, the hash text pointer kept
};
// Written once by the first successful load, on the main thread before other threads exist.
extern LoadedModule loaded;

// Stores the code table's base into the module's code-table pointer; nothing without a module.
void publish_code_table(void* table);
// Stores one byte, 1 or 0, into the module's interpreter-active flag; nothing without a module.
void set_interpreter_active(bool active);

struct RequiredSymbol {
  const char* name = nullptr;
  void* slot = nullptr;  // a pointer-sized variable that receives the symbol's value
  RequiredSymbol* next = nullptr;
};
// Puts the node at the head of the list; for static initialisers (no lock).
RequiredSymbol& require_symbol(RequiredSymbol& node, const char* name, void* slot);
// The most recently registered node first.
RequiredSymbol* required_symbols();

// The high frame-rate mode's hook rows (ended by a null row), registered at static
// initialisation and handed to the module through the runtime's entry points; null without
// a registration.
void register_hook_table(const HookEntry* table);
const HookEntry* registered_hook_table();
}  // namespace ks::game_module
