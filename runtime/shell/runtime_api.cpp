// The constant table of entry points handed to the game module.
#include "core/dispatch.h"
#include "core/os/scheduler.h"
#include "shell/game_module.h"

namespace ks::game_module {
namespace {
// Stands in until the interpreter joins: without a randomized copy no function is entered
// in the interpreter.
bool interp_try_enter(GuestContext*, u8*, u32) { return false; }

// The high frame-rate mode supplies the rows; until then the table holds only its end row.
constexpr HookEntry kHookTable[] = {{nullptr, nullptr}};

constexpr RuntimeApi kRuntimeApi = {
    kGameModuleVersion,
    kGameModuleRevision,
    &indirect_call_miss,
    &os::reschedule_point,
    &dispatch::fatal_trap,
    &dispatch::call_import,
    &dispatch::probe,
    &dispatch::call_without_code,
    &interp_try_enter,
    kHookTable,
    nullptr,
};
}  // namespace

const RuntimeApi& runtime_api() { return kRuntimeApi; }
}  // namespace ks::game_module
