// Play-testing mode: a fresh save in a throw-away folder, driven to the first island.
#pragma once
#include "base/input_snapshot.h"
#include "base/types.h"

namespace ks::playtest {
// On after --playtest or when KS_PLAYTEST is set; never switched off.
bool enabled();
void enable();
// The frame at which the driver reached its ready state; 0 before.
u32 ready_frame();
// While the driver runs it takes over the controller and asks for fast forward.
void override_input(input::InputSnapshot& snap, bool& fast_forward);
}  // namespace ks::playtest
