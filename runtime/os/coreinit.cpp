/*
 * Runs the registration function of each coreinit area once; the file-system exports are entered
 * separately, by register_fs_exports.
 */
#include "os/coreinit.h"

#include <mutex>

#include "os/internal/registration.h"

namespace ks::hle {
void register_coreinit() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_memory_exports();
    register_system_exports();
    register_dynload_exports();
    register_sync_exports();
    register_alarm_exports();
    register_thread_exports();
    register_time_exports();
  });
}
}  // namespace ks::hle
