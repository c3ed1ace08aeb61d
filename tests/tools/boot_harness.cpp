// The runtime's start-up without the window and the Vulkan renderer: the game module, the
// guest and the cores, and the GPU thread drawing into the recording renderer, which writes a
// line per present with the TV image's centre pixel; then nothing but the guest running
// until it ends the process.
#include <chrono>
#include <thread>

#include "app/arguments.h"
#include "app/startup.h"
#include "core/log.h"
#include "core/os/guest_time.h"
#include "core/version.h"
#include "latte/overlay_hooks.h"
#include "recording_renderer.h"
#include "shell/gpu_thread.h"

int main(int argc, char** argv) {
  ks::log::info("Kestrel {}", ks::kVersion);
  if (!ks::parse_arguments(argc, argv)) return 1;
  if (!ks::startup::prepare_guest()) return 0;
  auto* renderer = new ks::test::RecordingRenderer();
  renderer->print_presents = true;
  g_renderer = renderer;
  LatteOverlay_Hooks().pixel_size = [](s32& w, s32& h) { w = 1280, h = 720; };
  LatteThread_Start();
  ks::os::start_cores();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
