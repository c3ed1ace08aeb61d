// The system's message text for an error number (errno here, GetLastError on Windows).
#pragma once
#include <string>

namespace ks::platform {
// Empty when the system has no text for the code.
std::string system_error_message(int code);
int last_error();
}  // namespace ks::platform
