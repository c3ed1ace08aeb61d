/*
 * Enters the exports of each emulated library by calling their registration functions in turn,
 * once per process; the file-system exports of coreinit have a call of their own.
 */
#include "os/console_libraries.h"

#include <mutex>

#include "os/applet_stubs.h"
#include "os/controllers.h"
#include "os/coreinit.h"
#include "os/file_system.h"
#include "os/save.h"
#include "os/swkbd.h"

namespace ks::hle {
void register_console_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_coreinit();
    register_fs_exports();
    register_save_exports();
    register_controller_exports();
    register_swkbd_exports();
    register_erreula_exports();
    register_network_stub_exports();
  });
}
}  // namespace ks::hle
