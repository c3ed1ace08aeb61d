// The nn_save library: every call becomes a file-system call on the save volume, in the
// save folder's "common" area (slot 255) or "user{:02X}" for an account slot. No quota and
// no commit step: saves are made safe by the ".partial" files of the file system.
#pragma once
#include "base/types.h"

namespace ks::hle {
// Creates every missing folder of the save folder's "common" area.
void save_init();
// Creates every missing folder of the slot's save area; a failure is ignored.
void save_init_save_dir(u8 slot);

// Enters the seven nn_save exports.
void register_save_exports();
}  // namespace ks::hle
