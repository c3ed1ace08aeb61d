/*
 * Collects the gx2, tcl and two sound core modules in one list and hands it to start_modules
 * together with the audio output's opening function.
 */
#include "app/library_modules.h"

#include <span>

#include "audio/ax.h"
#include "audio/module.h"
#include "bridge/cos_module.h"
#include "gx2/module.h"
#include "gx2/tcl.h"

namespace lib_bridge {
void init_modules() {
  COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule(), snd_core::GetCOSModuleSndcore1(),
                                snd_core::GetCOSModuleSndcore2()};
  start_modules(modules, &snd_core::AXOut_Init);
}
}  // namespace lib_bridge
