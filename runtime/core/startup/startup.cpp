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
#include "shell/game_module.h"
#include "shell/window.h"
#include "ui/apply_settings.h"

namespace ks {
int kestrel_main(int argc, char** argv) {
  log::info("Kestrel {}", kVersion);
  if (!parse_arguments(argc, argv)) return 1;

  const auto rpx_path = paths().game / "code" / "ostra.rpx";
  std::error_code ec;
  if (!std::filesystem::exists(rpx_path, ec)) {
    if (ec) log::fatal("Cannot read {}: {}", rpx_path.string(), ec.message());
    log::fatal("{} not found. Point --game at the folder that contains code/, content/ and meta/.",
               rpx_path.string());
  }
  // Until the build screen exists, a module that does not load ends the start-up whether or
  // not a toolchain could build one.
  if (auto why = game_module::load(game_module::module_path()); !why.empty())
    log::fatal("{}. In a developer build, build.bat builds kestrel_game.dll from your dump (or set "
               "KS_GAME_MODULE).",
               why);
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
