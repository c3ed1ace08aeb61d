#include "platform/system_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ks::platform {
std::string system_error_message(int code) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  std::string text = s ? s : "";
  if (text.rfind("Unknown error", 0) == 0) return {};
  return text;
}

int last_error() { return errno; }
}  // namespace ks::platform
