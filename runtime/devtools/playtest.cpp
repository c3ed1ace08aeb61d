#include "devtools/playtest.h"

#include <atomic>

#include "platform/env.h"

namespace ks::playtest {
namespace {
std::atomic<bool> g_enabled{false};
std::atomic<u32> g_ready_frame{0};
}

bool enabled() { return g_enabled.load() || platform::has_env("KS_PLAYTEST"); }
void enable() { g_enabled.store(true); }
u32 ready_frame() { return g_ready_frame.load(); }

// The driver that walks a fresh game to the first island is not built yet, so it is never
// active and the sample stays as it is.
void override_input(input::InputSnapshot&, bool&) {}
}  // namespace ks::playtest
