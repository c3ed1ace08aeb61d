// The runtime's start-up sequence, in the one order every subsystem relies on.
#pragma once

namespace ks {
// Returns the process's exit code for the early ends; every later end is an immediate exit.
int kestrel_main(int argc, char** argv);
}  // namespace ks
