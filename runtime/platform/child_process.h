// Running another program with an argument vector (never through a shell) and collecting
// its standard output.
#pragma once
#include <string>
#include <vector>

namespace ks::platform {
struct CapturedRun {
  bool started = false;  // false when the program could not be found or started
  int exit_code = -1;    // -1 when it ended by a signal
  std::string out;
};

// Searches PATH for argv[0]; standard input is empty, standard error is discarded.
CapturedRun run_and_capture(const std::vector<std::string>& argv);
}  // namespace ks::platform
