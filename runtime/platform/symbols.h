// Names of host code: the module (executable or library) that holds an address, the symbol
// there, demangled, and on request the source line of the symbol's start where debug
// information has one.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::platform {
struct SymbolInfo {
  std::string name;  // empty when no symbol holds the address
  std::string file;  // empty without line information
  int line = 0;
  std::string module;   // the file name of the module that holds the address; empty: none
  u64 module_base = 0;  // the module's load address
};
// What a lookup reads. Names come from the symbol table; a line needs the debug information,
// which on Linux is read and unpacked whole (hundreds of MB for the runtime) and kept for the
// next lookup.
enum class SymbolDetail { name, name_and_line };
// Not for use inside a fault; the first call reads the process's modules.
SymbolInfo lookup_symbol(u64 address, SymbolDetail detail);
// True when a lookup from another thread would wait for this one, so a report names its frames
// on this thread: on Windows while it holds the loader's lock, which every lookup takes (inside
// a library's DllMain), and is not inside a lookup itself. Linux's lookups take no such lock.
bool lookup_needs_this_thread();

// A mangled C++ name in its readable form; any other name as it is.
std::string demangle(const std::string& name);
}  // namespace ks::platform
