/*
 * Makes names beginning with "_Z" readable, returning others, and those that fail to decode,
 * unchanged.
 */
#include "platform/symbols.h"

#include <cxxabi.h>

#include <cstdlib>

namespace ks::platform {
std::string demangle(const std::string& name) {
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !out) return name;
  std::string s = out;
  // __cxa_demangle allocates its result with malloc.
  std::free(out);
  return s;
}
}  // namespace ks::platform
