#include "devtools/playtest.h"

#include <atomic>

#include "platform/env.h"

namespace ks::playtest {
namespace {
std::atomic<bool> g_enabled{false};
}

bool enabled() { return g_enabled.load() || platform::has_env("KS_PLAYTEST"); }
void enable() { g_enabled.store(true); }
}  // namespace ks::playtest
