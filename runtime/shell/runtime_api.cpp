// The constant table of entry points handed to the game module.
#include "core/dispatch.h"
#include "core/interp/interpreter.h"
#include "core/os/scheduler.h"
#include "shell/game_module.h"

namespace ks::game_module {
namespace {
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
    &interp::try_enter,
    kHookTable,
    nullptr,
};
}  // namespace

const RuntimeApi& runtime_api() { return kRuntimeApi; }
}  // namespace ks::game_module
