/*
 * Reads the calling thread's last Windows error and turns error numbers into the system's text, as
 * UTF-8.
 */
#include <windows.h>

#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace ks::platform {
std::string system_error_message(int code) {
  wchar_t* text = nullptr;
  // With inserts ignored, placeholders such as %1 stay in the text, as no arguments are given.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || !text) return {};
  std::wstring w(text, n);
  // FormatMessageW allocated the buffer, so it is freed here, after the copy.
  LocalFree(text);
  // The system's texts end with a line break.
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  return to_utf8(w);
}

int last_error() { return int(GetLastError()); }
}  // namespace ks::platform
