// The snd_core and sndcore2 library modules: their export registration and entry
// notification, and the AX initialisation and shutdown exports.
#pragma once

class COSModule;

namespace snd_core {
COSModule* GetCOSModuleSndcore1();
COSModule* GetCOSModuleSndcore2();
// Registers the voice parameter exports under both library names.
void RegisterVoiceExports();
}  // namespace snd_core
