// A shell command run on the Unix side of the system the test runs on: on Linux directly, and
// for a Windows test under Wine as a Unix program (Wine starts one as it is). Under Wine this is
// how a test makes a Unix link, which Wine's own calls cannot make and do not show.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ks::test {
// Runs /bin/sh -c `script` with the paths as $1, $2, ... (each as the Unix side names it).
// True when the script ended with status 0.
bool unix_shell(const std::string& script, const std::vector<std::filesystem::path>& paths);
// A symbolic link at `link` to `target`, made on the Unix side.
bool unix_link(const std::filesystem::path& target, const std::filesystem::path& link);
}  // namespace ks::test
