// The session's error-log and console lines.
#pragma once
#include <string>

namespace session_detail {
void errorLog(const std::string& text);
void console(const std::string& text);
}  // namespace session_detail
