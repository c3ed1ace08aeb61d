// Failure lines of the format readers: "Encountered <Enum>::<NAME> on line <n> of <unit>"
// at the place that finds a failure, "Encountered error on line <n> of <unit>" at every
// caller that passes the value on.
#pragma once
#include <string>
#include <string_view>

namespace FileTypes::detail {
void logLine(const std::string& text);

inline void logEncountered(std::string_view enumName, std::string_view valueName, int line,
                           std::string_view unit) {
  logLine("Encountered " + std::string(enumName) + "::" + std::string(valueName) + " on line " +
          std::to_string(line) + " of " + std::string(unit));
}
inline void logPassedOn(int line, std::string_view unit) {
  logLine("Encountered error on line " + std::to_string(line) + " of " + std::string(unit));
}
}  // namespace FileTypes::detail
