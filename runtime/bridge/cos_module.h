// The interface of an emulated console library module (gx2, tcl, snd_core, sndcore2): the
// module registers its exports through osLib_addHandler and is told once that it has been
// loaded. Modules are singletons that live until the process ends.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "base/types.h"

class COSModule {
 public:
  virtual std::string_view GetName() = 0;
  virtual std::vector<std::string_view> GetDependencies() = 0;
  virtual void RegisterExports() = 0;
  // Nothing calls it, and no module does anything in it.
  virtual void Reserved() {}
  // Reason 1: the module has been loaded. Sent once, with module handle 0.
  virtual void NotifyEntry(u32 module_handle, u32 reason) = 0;

 protected:
  ~COSModule() = default;  // singletons, never deleted through this interface
};

namespace lib_bridge {
// The start of the library modules: every SysAllocator gets its guest memory; then, module
// by module in the order given, export registration and entry notification (0, 1); then the
// host audio outputs open (when there is an audio layer to open them). Once, on the start-up
// thread, before the game's imports are bound.
void start_modules(std::span<COSModule* const> modules, void (*open_audio_outputs)());
}  // namespace lib_bridge
