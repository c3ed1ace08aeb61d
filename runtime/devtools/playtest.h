// Play-testing mode: a fresh save in a throw-away folder, driven to the first island.
#pragma once

namespace ks::playtest {
// On after --playtest or when KS_PLAYTEST is set; never switched off.
bool enabled();
void enable();
}  // namespace ks::playtest
