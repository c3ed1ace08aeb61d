// The runtime's start-up without the window and the renderer: the game module, the guest
// and the cores, then nothing but the guest running until it ends the process.
#include <chrono>
#include <thread>

#include "core/log.h"
#include "core/os/guest_time.h"
#include "core/startup/arguments.h"
#include "core/startup/startup.h"
#include "core/version.h"

int main(int argc, char** argv) {
  ks::log::info("Kestrel {}", ks::kVersion);
  if (!ks::parse_arguments(argc, argv)) return 1;
  if (!ks::startup::prepare_guest()) return 0;
  ks::os::start_cores();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
