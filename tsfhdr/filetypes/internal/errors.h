// Failure lines of the format readers: "Encountered <Enum>::<NAME> on line <n> of <unit>"
// at the place that finds a failure, "Encountered error on line <n> of <unit>" at every
// caller that passes the value on.
#pragma once
#include <string>
#include <string_view>

#include "utility/error_log.h"

namespace FileTypes::detail {
inline void logLine(const std::string& text) { ErrorLog::getInstance().log(text, true); }

inline void logEncountered(std::string_view enumName, std::string_view valueName, int line,
                           std::string_view file) {
  ::logEncountered(std::string(enumName) + "::" + std::string(valueName), line, file);
}
inline void logPassedOn(int line, std::string_view file) { ::logEncountered("error", line, file); }
}  // namespace FileTypes::detail

// Returns a callee's failure from the current function after the caller's own line.
#define FT_PASS_ON(expr, unit)                          \
  do {                                                  \
    if (const auto e_ = (expr); int(e_) != 0) {         \
      ::FileTypes::detail::logPassedOn(__LINE__, unit); \
      return e_;                                        \
    }                                                   \
  } while (0)
