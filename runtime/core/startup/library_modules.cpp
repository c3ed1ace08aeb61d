#include "core/startup/library_modules.h"

#include <span>

#include "core/bridge/cos_module.h"

namespace lib_bridge {
void init_modules() {
  // The graphics and sound libraries add their module getters here, in the order gx2, tcl,
  // snd_core, sndcore2, and the audio layer its output opener.
  start_modules(std::span<COSModule* const>(), nullptr);
}
}  // namespace lib_bridge
