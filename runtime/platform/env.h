// Process environment as UTF-8 text; the Windows form converts from wide strings.
#pragma once
#include <optional>
#include <string>

namespace ks::platform {
// The variable's value, or nothing when it is not set (an empty value is set).
std::optional<std::string> get_env(const char* name);
bool has_env(const char* name);
// Removes the variable from this process's environment, so a process it starts has none.
void unset_env(const char* name);
}  // namespace ks::platform
