#include "bridge/cos_module.h"
#include "bridge/sys_allocator.h"

namespace lib_bridge {
void start_modules(std::span<COSModule* const> modules, void (*open_audio_outputs)()) {
  // First, because entry notifications already use guest objects.
  SysAllocatorBase::InitializeAll();
  for (COSModule* module : modules) {
    module->RegisterExports();
    module->NotifyEntry(0, 1);
  }
  if (open_audio_outputs) open_audio_outputs();
}
}  // namespace lib_bridge
