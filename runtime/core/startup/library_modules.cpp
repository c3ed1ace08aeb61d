#include "core/startup/library_modules.h"

#include <span>

#include "core/bridge/cos_module.h"
#include "gx2/module.h"
#include "gx2/tcl.h"

namespace lib_bridge {
void init_modules() {
  // The sound libraries add their module getters after these, snd_core then sndcore2, and
  // the audio layer its output opener.
  COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
  start_modules(modules, nullptr);
}
}  // namespace lib_bridge
