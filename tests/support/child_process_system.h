// What run_child does differently on each system: the variables any program needs, the home
// folders, how a test's signal reaches a child and how its output reads.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace ks::test::detail {
// The variables every child gets, with the home folders in `home` when given.
std::map<std::string, std::string> base_environment(const std::optional<std::filesystem::path>& home);
// Sends the child `signal` (Windows has none: the child ends with 128 + the signal).
void send_signal(int pid, int signal);
// The result's exit code and signal from the status the platform collected.
void set_status(ChildResult& r, int status, bool signalled, int signal_sent);
// Runs before a child that outlasted its time is ended.
void before_time_out_end(int pid);
// A stream's text as the tests read it.
void normalize_output(std::string& text);
}  // namespace ks::test::detail
