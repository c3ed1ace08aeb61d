// What every tweak shares: the error values with their names, the failure lines of the
// game patching code, and the checked calls of the tweak drivers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "utility/error_log.h"

enum struct [[nodiscard]] TweakError : uint32_t {
  NONE = 0,
  DATA_FILE_MISSING = 1,
  PATCH_MISSING_KEY = 2,
  RELOCATION_MISSING_KEY = 3,
  FILE_OPEN_FAILED = 4,
  FILE_COPY_FAILED = 5,
  FILE_SAVE_FAILED = 6,
  RPX_OPERATION_FAILED = 7,
  FILETYPE_ERROR = 8,
  MISSING_SYMBOL = 9,
  MISSING_EVENT = 10,
  MISSING_ENTITY = 11,
  UNEXPECTED_VALUE = 12,
};
std::string tweakErrorName(TweakError error);

// The source file as failure lines name it: below the source root, folders separated by
// '/', extension kept ("command/WriteLocations.cpp").
std::string failureUnit(std::string_view file);

// "Encountered <expression> on line <line> of <unit>".
std::string failureLine(std::string_view expression, int line, std::string_view file);
void logFailure(std::string_view expression, int line, std::string_view file);
// "Failed rpx operation on line <line>".
std::string rpxFailureLine(int line);
void logRpxFailure(int line);

#define LOG_PATCH_FAILURE(expression) ::logFailure(expression, __LINE__, __FILE__)
#define LOG_PASSED_ON() ::logFailure("error", __LINE__, __FILE__)

// A driver's checked tweak: a failing call is logged with its text and ends the driver.
#define TWEAK_CHECKED(call)                                                   \
  do {                                                                        \
    if (const TweakError e_ = (call); e_ != TweakError::NONE) {               \
      ::ErrorLog::getInstance().log("Encountered error in tweak " #call);     \
      return e_;                                                              \
    }                                                                         \
  } while (false)
