/*
 * Asks isatty about both streams; redirecting either one gives false.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace ks::platform {
bool interactive_terminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }
}  // namespace ks::platform
