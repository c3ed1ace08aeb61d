// Running test code as a user without an administrator's rights, so that permission bits hold
// for it as they do for a player: the suite may run as root, whom they never stop.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace ks::test {
// Standard error of `f`, run in a child process that has given up an administrator's rights
// when it has them (`dir` and everything in it are made that user's own first); run here when
// there are none to give up. "(the child failed)" ends the text when the child did not end well.
std::string stderr_as_a_user(const std::filesystem::path& dir, const std::function<void()>& f);
}  // namespace ks::test
