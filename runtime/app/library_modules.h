// The start-up step that brings up the emulated console library modules.
#pragma once

namespace lib_bridge {
// Places every SysAllocator object in guest memory, lets gx2, tcl, snd_core and sndcore2
// register their exports and sends each its entry notification, then opens the audio
// outputs. Once, after the heaps exist and before the game's imports are bound.
void init_modules();
}  // namespace lib_bridge
