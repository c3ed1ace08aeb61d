// The runtime's start-up sequence, in the one order every subsystem relies on.
#pragma once
#include <filesystem>

namespace ks {
// Returns the process's exit code for the early ends; every later end is an immediate exit.
int kestrel_main(int argc, char** argv);

namespace startup {
// From the RPX check to the guest "Main thread" (ready, not yet running): the game module,
// a randomized copy, guest memory, the code, time, heaps, library modules, imports and the
// service threads. False when the user left the build screen (the process then ends with 0).
bool prepare_guest();
}  // namespace startup
}  // namespace ks
