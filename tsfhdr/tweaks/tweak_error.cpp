/*
 * Turns error values and source positions into text for the log. The functions that build a line
 * are separate from those that log it, so the text can be had without writing it.
 */
#include "tweaks/tweak_error.h"

namespace {
// Indexed by the enum's value, so the order must follow TweakError: 11 is MISSING_ENTITY. A new
// value needs its name at the same position.
const char* const kNames[] = {
    "NONE",          "DATA_FILE_MISSING", "PATCH_MISSING_KEY", "RELOCATION_MISSING_KEY", "FILE_OPEN_FAILED",
    "FILE_COPY_FAILED", "FILE_SAVE_FAILED", "RPX_OPERATION_FAILED", "FILETYPE_ERROR",  "MISSING_SYMBOL",
    "MISSING_EVENT", "MISSING_ENTITY",    "UNEXPECTED_VALUE",
};
}  // namespace

std::string tweakErrorName(TweakError error) {
  const auto v = static_cast<uint32_t>(error);
  // The value is unsigned, so one comparison covers the range; 13 gives "UNKNOWN".
  return v < std::size(kNames) ? kNames[v] : "UNKNOWN";
}

std::string failureUnit(std::string_view file) { return std::string(sourcePathBelowRoot(file)); }

std::string failureLine(std::string_view expression, int line, std::string_view file) {
  return "Encountered " + std::string(expression) + " on line " + std::to_string(line) + " of " + failureUnit(file);
}

void logFailure(std::string_view expression, int line, std::string_view file) {
  ErrorLog::getInstance().log(failureLine(expression, line, file));
}

std::string rpxFailureLine(int line) { return "Failed rpx operation on line " + std::to_string(line); }

void logRpxFailure(int line) { ErrorLog::getInstance().log(rpxFailureLine(line)); }
