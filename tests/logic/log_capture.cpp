#include "logic/log_capture.hpp"

#include "utility/error_log.h"
#include "utility/string.h"

namespace logic_test {

void clearLog() { ErrorLog::getInstance().clearLastErrors(); }

std::vector<std::string> loggedLines() {
    // Every kept message is followed by a line feed; drop the piece after the last one.
    auto pieces = Utility::Str::split(ErrorLog::getInstance().getLastErrors(), '\n');
    if (!pieces.empty()) pieces.pop_back();
    return pieces;
}

}  // namespace logic_test
