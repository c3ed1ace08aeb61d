#include <windows.h>

#include "platform/terminal.h"

namespace ks::platform {
namespace {
// A console handle answers GetConsoleMode; a pipe or a file does not.
bool is_console(DWORD which) {
  DWORD mode = 0;
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}
}  // namespace

bool interactive_terminal() { return is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE); }
}  // namespace ks::platform
