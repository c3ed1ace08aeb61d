// The emulated console libraries register their exports here by (library, export name):
// handlers for function imports and initializers for data imports. Registration runs from
// static initialisers in any order; binding gives the game module's imports their handlers.
#pragma once
#include <string_view>

#include "base/game_module_abi.h"
#include "base/types.h"

namespace ks::hle {
// An emulated function: arguments in the context's registers, results into r3 (and r4).
using Handler = Hook;
// Fills an imported variable at its guest address.
using DataInitializer = void (*)(u32 guest_address);

// A later registration of the same key replaces the earlier one. Keys are case-sensitive.
void register_function(const char* library, const char* name, Handler handler);
void register_data(const char* library, const char* name, DataInitializer initializer);
// Null when nothing is registered under the key.
Handler find_function(std::string_view library, std::string_view name);
DataInitializer find_data(std::string_view library, std::string_view name);

// Static registration: `const ks::hle::RegisterFunction reg{"coreinit", "OSReport", &OSReport};`
struct RegisterFunction {
  RegisterFunction(const char* library, const char* name, Handler handler) {
    register_function(library, name, handler);
  }
};
struct RegisterData {
  RegisterData(const char* library, const char* name, DataInitializer initializer) {
    register_data(library, name, initializer);
  }
};

// Binds every function import to its handler and runs every data import's initializer, then
// logs "imports: {}/{} functions implemented, {} data imports". Once, at start-up.
void bind_imports();
}  // namespace ks::hle
