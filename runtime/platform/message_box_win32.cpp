#include <windows.h>

#include <string>

#include "platform/env.h"
#include "platform/message_box.h"
#include "platform/win32_text.h"

namespace ks::platform {
// KS_NO_MSGBOX stands for "no display": tests and scripted runs never wait on a box.
void show_error_box(std::string_view title, std::string_view text) {
  if (has_env("KS_NO_MSGBOX")) return;
  MessageBoxW(nullptr, to_utf16(text).c_str(), to_utf16(title).c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
}  // namespace ks::platform
