/*
 * Wraps the C library's environment calls; get_env copies the value, because a later change may
 * invalidate the returned pointer.
 */
#include "platform/env.h"

#include <cstdlib>

namespace ks::platform {
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool has_env(const char* name) { return std::getenv(name) != nullptr; }

void unset_env(const char* name) { ::unsetenv(name); }
}  // namespace ks::platform
