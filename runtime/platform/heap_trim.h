// Giving the system back the pages the C library's heap holds free. After a burst that
// allocates and frees much (a graphic pack's textures and shaders rebuilt), the freed blocks
// sit between live ones and stay resident, and the next burst takes fresh pages beside them.
#pragma once

namespace ks::platform {
// Returns whole free pages of every heap to the system; the heap's contents stay as they are.
void trim_heap();
}  // namespace ks::platform
