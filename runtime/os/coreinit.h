// The coreinit library: enters every coreinit export and data import the runtime emulates
// into the HLE registry. Start-up calls it once before binding the game's imports; a static
// library would drop self-registering objects that nothing references.
#pragma once

namespace ks::hle {
// Safe to call more than once; later calls do nothing.
void register_coreinit();
}  // namespace ks::hle
