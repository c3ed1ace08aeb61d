// Whether the program talks to a person at a terminal: both standard input and standard
// output are terminals (not a pipe, a file or a launcher's log).
#pragma once

namespace ks::platform {
bool interactive_terminal();
}  // namespace ks::platform
