// Every console library the runtime emulates natively: coreinit with its file system, and
// nn_save, vpad, vpadbase, padscore, swkbd, erreula, nn_ac, nn_act, nn_boss and nn_olv.
// Start-up calls it once before binding the game's imports.
#pragma once

namespace ks::hle {
// Safe to call more than once; later calls do nothing.
void register_console_libraries();
}  // namespace ks::hle
