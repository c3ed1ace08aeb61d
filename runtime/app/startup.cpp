/*
 * Takes the process from its command line to the window loop. parse_arguments fills the shared
 * paths; prepare_guest reads the game folder from them, loads the game module, lets a randomized
 * copy replace that folder, and builds the guest up to a waiting main thread. kestrel_main then
 * brings up settings, window, packs, mods, menu, network and renderer before it starts the guest
 * cores. Errors that leave no way on go through log::fatal, while the two early returns give 1 and
 * 0.
 */
#include "app/startup.h"

#include <filesystem>
#include <system_error>

#include "app/arguments.h"
#include "app/library_modules.h"
#include "core/dispatch.h"
#include "core/game_data.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "core/interp/randomized_copy.h"
#include "core/log.h"
#include "core/main_thread.h"
#include "core/os/guest_time.h"
#include "core/paths.h"
#include "core/rpx_loader.h"
#include "core/version.h"
#include "devtools/bulk_copies.h"
#include "devtools/debug.h"
#include "devtools/playtest.h"
#include "devtools/profiler.h"
#include "gx2/init.h"
#include "highfps/frame_state.h"
#include "highfps/hooks.h"
#include "highfps/uniform_blocks.h"
#include "latte/vsync.h"
#include "mods/cheats.h"
#include "mods/gpu_hooks.h"
#include "mods/graphic_packs.h"
#include "mods/mods.h"
#include "online/discord.h"
#include "online/mp.h"
#include "online/overlay.h"
#include "online/rr_capture.h"
#include "online/sharing.h"
#include "os/alarm.h"
#include "os/bulk_copy_hook.h"
#include "os/console_libraries.h"
#include "os/heap.h"
#include "os/host_input.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "settings/apply_settings.h"
#include "settings/menu_state.h"
#include "settings/rando_game.h"
#include "settings/rando_launcher.h"
#include "shell/build_screen.h"
#include "shell/game_module.h"
#include "shell/gpu_start.h"
#include "shell/input.h"
#include "shell/toolchain.h"
#include "shell/window.h"
#include "ui/menu_pages.h"

namespace ks {
namespace fs = std::filesystem;

namespace {
// fs::exists is false both for a missing file and for a failed query. Only the failed query sets
// ec, which picks between the two messages.
void check_rpx(const fs::path& rpx_path) {
  std::error_code ec;
  if (!fs::exists(rpx_path, ec)) {
    if (ec) log::fatal("Cannot read {}: {}", platform::path_utf8(rpx_path), ec.message());
    log::fatal("{} not found. Point --game at the folder that contains code/, content/ and meta/.",
               platform::path_utf8(rpx_path));
  }
}

// False when the build screen was left without a module.
bool load_game_module() {
  const fs::path path = game_module::module_path();
  auto why = game_module::load(path);
  if (why.empty()) return true;
  // The module the user named is the one to play: another built in its place would hide why.
  if (const auto named = platform::get_env("KS_GAME_MODULE"); named && !named->empty()) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A missing file may set ec as well, so the type is tested first; otherwise a wrong path would
    // be reported as one that can't be looked at.
    const std::string what = st.type() == fs::file_type::not_found ? "is not there"
                             : ec                                  ? "can't be looked at (" + ec.message() + ")"
                                                                   : "can't be used: " + why;
    log::fatal("KS_GAME_MODULE names {}, which {}. Name a kestrel_game.dll built from this dump, or unset "
               "KS_GAME_MODULE to play the one Kestrel builds.",
               platform::path_utf8(path), what);
  }
  if (!game_module::toolchain_available())
    log::fatal("{}", game_module::no_toolchain_message(why));
  log::info("game module: {}; building it", why);
  if (!setup::build_screen(paths().game, why)) return false;
  // The fresh build is loaded from the default folder. A second failure is fatal, so a module that
  // builds but won't load can't lead back to the build screen.
  if (auto again = game_module::load(game_module::default_dir() / game_module::kModuleFileName); !again.empty())
    log::fatal("The game code built for this PC doesn't work: {}", again);
  return true;
}

// The high frame-rate mode's reach into the other subsystems; services that do not exist yet
// stay empty and are skipped.
void install_frame_rate_mode() {
  // Only function addresses are stored here, so this can run before kestrel_main starts the
  // window, the renderer and multiplayer.
  fps60::Services s;
  s.fast_forward = &input::fast_forward;
  s.display_refresh_rate = &window::display_refresh_rate;
  s.gpu_frame_number = &gpu::frame_number;
  s.set_swap_interval_direct = &GX2::SetSwapIntervalDirect;
  s.mp_count_game_frame = &mp::count_game_frame;
  s.mp_capture_local_state = &mp::capture_local_state;
  s.mp_apply_on_game_thread = &mp::apply_on_game_thread;
  s.cheats_on_tick = &cheats::on_tick;
  s.mods_on_tick = &mods::on_tick;
  s.playtest_tick = &playtest::tick;
  s.rr_on_skin_palette = &rr::on_skin_palette;
  s.menu_is_open = &menu::is_open;
  s.vsync_set_custom_rate = &LatteVsync_SetCustomVsyncRate;
  s.vsync_reset_rate = &LatteVsync_ResetVsyncRate;
  s.vsync_set_interpolated_mode = &LatteVsync_SetInterpolatedMode;
  fps60::install(s);
}

// A randomized copy replaces the game folder, and outside playtest mode gets saves of its own.
fs::path select_randomized_copy() {
  // An empty path means that no copy is played: the paths stay as they were, and the caller picks
  // the plain loader by the same test.
  const fs::path copy = rando::randomized_game_dir();
  if (copy.empty()) return copy;
  paths().game = copy;
  // A save folder named in the environment wins, and playtest mode keeps the folder
  // parse_arguments emptied and marked. That function created only the folder it chose, so
  // save_rando is created here.
  if (!platform::has_env("KS_SAVE_DIR") && !playtest::enabled()) {
    paths().save = paths().app_data / "save_rando";
    std::error_code ec;
    fs::create_directories(paths().save, ec);
    if (ec) log::fatal("Cannot create the save folder {}: {}", platform::path_utf8(paths().save), ec.message());
  }
  return copy;
}
}  // namespace

namespace startup {
bool prepare_guest() {
  // The dump's own RPX, also when a randomized copy is played.
  const fs::path rpx_path = paths().game / "code" / "ostra.rpx";
  check_rpx(rpx_path);
  if (!load_game_module()) return false;
  // Rewrites paths().game, so it must follow both the building of rpx_path and load_game_module,
  // whose build screen is given the dump's folder.
  const fs::path copy = select_randomized_copy();
  mem::reserve_guest_memory();
  debug::install();
  dispatch::build_tables();
  const rpx::LoadResult placed =
      copy.empty() ? rpx::load(rpx_path) : rpx::load_randomized(rpx_path, copy / "code" / "ostra.rpx");
  // Data may end exactly where the system area begins; anything beyond would share memory with the
  // runtime's own area.
  if (placed.data_end > mem::system_area_begin)
    log::fatal("RPX data overlaps the runtime system area");
  // Filled in only once load_game_module has succeeded. The registers, entry point and stack size
  // used below come from it.
  const GameInfo& info = game_module::loaded.game_info;
  os::init_time(info.r13, info.r2);
  hle::init_heaps(0x10800000, 0x50000000);
  hle::register_console_libraries();
  hle::set_host_input({&input::snapshot, &input::set_rumble, &input::set_text_entry});
  hle::set_bulk_copy_observer(&debug::note_bulk_copy);
  install_frame_rate_mode();
  lib_bridge::init_modules();
  hle::bind_imports();
  hle::start_alarm_thread();
  start_main_thread({info.entry_point, info.main_stack_size});
  return true;
}
}  // namespace startup

int kestrel_main(int argc, char** argv) {
  log::info("Kestrel {}", kVersion);
  if (!parse_arguments(argc, argv)) return 1;
  if (!startup::prepare_guest()) return 0;
  settings::apply();
  game_data::load(rando::work_dir() / "data" / "game_data.yaml");
  window::create("Legend Saga: The Starfold HD (Kestrel)");
  graphic_packs::install_gpu_hooks();
  graphic_packs::load();
  graphic_packs::apply_data_patches();
  mods::start();
  rando::load_world();
  rando::start_requested_generation();
  menu::install_pages();
  menu::input_readings() = {&input::binding_value, &input::gamepad_name};
  mp::set_overlay_sources({&fps60::camera_matrices, &menu::is_open});
  mp::start();
  discord::start();
  gpu::start_renderer();
  // From here the main thread made by prepare_guest can run, so the data patches, mods and menu
  // pages above have to be in place by now.
  os::start_cores();
  profiler::start();
  window::run_main_loop();
  log::info("window closed, exiting");
  // Orderly: a settings save the menu asked for and that has not landed is written first.
  platform::orderly_exit(0);
}
}  // namespace ks
