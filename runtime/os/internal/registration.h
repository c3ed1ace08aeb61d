// The registration step of each console-library source; register_coreinit runs them all.
#pragma once
#include <span>

#include "core/hle_registry.h"

namespace ks::hle {
struct Export {
  const char* name;
  Handler handler;
};
inline void register_exports(const char* library, std::span<const Export> exports) {
  for (const Export& e : exports) register_function(library, e.name, e.handler);
}

void register_memory_exports();
void register_system_exports();
void register_dynload_exports();
void register_sync_exports();
void register_alarm_exports();
void register_thread_exports();
void register_time_exports();
}  // namespace ks::hle
