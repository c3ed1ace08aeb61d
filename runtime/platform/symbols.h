// Names of host code: the symbol that holds an address, demangled, with the source line of
// the symbol's start where debug information has one.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::platform {
struct SymbolInfo {
  std::string name;  // empty when no symbol holds the address
  std::string file;  // empty without line information
  int line = 0;
};
// Not for use inside a fault; the first call reads the process's modules.
SymbolInfo lookup_symbol(u64 address);

// A mangled C++ name in its readable form; any other name as it is.
std::string demangle(const std::string& name);
}  // namespace ks::platform
