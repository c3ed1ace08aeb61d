// The lines the randomizer's error log received, for tests that check messages.
#pragma once
#include <string>
#include <vector>

namespace logic_test {

// Forgets what was logged so far.
void clearLog();
// The messages logged since the last clearLog (at most the error log's last five), oldest
// first, without the time prefix; a message with a line break counts as two lines.
std::vector<std::string> loggedLines();
inline std::string lastLogLine() {
    const auto lines = loggedLines();
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace logic_test
