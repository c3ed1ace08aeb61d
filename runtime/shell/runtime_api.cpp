// The constant table of entry points handed to the game module.
#include "core/dispatch.h"
#include "core/interp/interpreter.h"
#include "core/os/scheduler.h"
#include "shell/game_module.h"

namespace ks::game_module {
namespace {
constexpr HookEntry kEndRow[] = {{nullptr, nullptr}};
}  // namespace

const RuntimeApi& runtime_api() {
  // Built on first use, after every static registration has run.
  static const RuntimeApi api = {
      kGameModuleVersion,
      kGameModuleRevision,
      &indirect_call_miss,
      &os::reschedule_point,
      &dispatch::fatal_trap,
      &dispatch::call_import,
      &dispatch::probe,
      &dispatch::call_without_code,
      &interp::try_enter,
      registered_hook_table() ? registered_hook_table() : kEndRow,
      nullptr,
  };
  return api;
}
}  // namespace ks::game_module
