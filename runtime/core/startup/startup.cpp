/*
 * Brings the process up in one fixed order: arguments, the RPX's presence, the compiled game
 * module, guest memory, dispatch tables, the RPX itself, its imports, settings and the window.
 * Guest memory is reserved and the tables are built before the RPX is loaded. When the main loop
 * ends, the process exits at once.
 */
#include "core/startup/startup.h"

#include <filesystem>
#include <system_error>

#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/startup/arguments.h"
#include "core/rpx_loader.h"
#include "core/version.h"
#include "platform/process.h"
#include "shell/build_screen.h"
#include "shell/game_module.h"
#include "shell/toolchain.h"
#include "shell/window.h"
#include "ui/apply_settings.h"

namespace ks {
int kestrel_main(int argc, char** argv) {
  log::info("Kestrel {}", kVersion);
  if (!parse_arguments(argc, argv)) return 1;

  const auto rpx_path = paths().game / "code" / "ostra.rpx";
  std::error_code ec;
  // A missing file gives false with ec clear; a path that cannot be examined gives false with ec
  // set, so each case has its own message.
  if (!std::filesystem::exists(rpx_path, ec)) {
    if (ec) log::fatal("Cannot read {}: {}", rpx_path.string(), ec.message());
    log::fatal("{} not found. Point --game at the folder that contains code/, content/ and meta/.",
               rpx_path.string());
  }
  if (auto why = game_module::load(game_module::module_path()); !why.empty()) {
    if (!game_module::toolchain_available())
      log::fatal("{}. In a developer build, build.bat builds kestrel_game.dll from your dump (or set "
                 "KS_GAME_MODULE).",
                 why);
    log::info("game module: {}; building it", why);
    if (!setup::build_screen(paths().game, why)) return 0;
    // An empty string from load means success. The second attempt looks in the default folder,
    // whatever module_path() gave for the first.
    if (auto again = game_module::load(game_module::default_dir() / game_module::kModuleFileName);
        !again.empty())
      log::fatal("The game code built for this PC doesn't work: {}", again);
  }
  mem::reserve_guest_memory();
  dispatch::build_tables();
  if (rpx::load(rpx_path).data_end > mem::system_area_begin)
    log::fatal("RPX data overlaps the runtime system area");
  hle::bind_imports();
  settings::apply();
  window::create("Legend Saga: The Starfold HD (Kestrel)");
  window::run_main_loop();
  log::info("window closed, exiting");
  platform::immediate_exit(0);
}
}  // namespace ks
