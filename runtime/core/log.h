// The one process log and the one fatal path. Lines read "[seconds] W [tag] text" and go to
// standard error and to kestrel.log, flushed per line; KS_LOG_QUIET lists tags whose
// informational lines are dropped when written through the tag test.
#pragma once
#include <fmt/format.h>

#include <exception>
#include <string_view>

#include "base/types.h"

namespace ks::log {
// 1 information, 2 warning ("W "), 3 error ("E "); anything else prints like 1.
using Level = int;

void write(Level level, std::string_view tag, std::string_view text);
bool enabled(std::string_view tag);
// For the crash path: waits at most timeout_ms for the log; without it the line goes straight
// to standard error and the log file.
void write_within(Level level, std::string_view tag, std::string_view text, int timeout_ms);
// The crash path's form of write_within: nothing is allocated, the line is put together in a
// buffer on the stack and written with the system's write.
void write_within_unallocated(Level level, std::string_view tag, std::string_view text, int timeout_ms);
[[noreturn]] void fatal_message(std::string_view text);

template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  write(1, {}, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  write(2, {}, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  write(3, {}, fmt::format(f, std::forward<Args>(args)...));
}
// The message is only formatted when the tag is not quiet.
template <typename... Args>
void info_tagged(std::string_view tag, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(tag)) write(1, tag, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> f, Args&&... args) {
  fatal_message(fmt::format(f, std::forward<Args>(args)...));
}

// The top of every thread the runtime starts: an error that escapes the thread's work ends
// the process through the fatal path with its text, never through std::terminate.
template <typename F>
void guard_thread(std::string_view thread, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    fatal_message(fmt::format("{}: {}", thread, e.what()));
  } catch (...) {
    fatal_message(fmt::format("{}: an unknown error", thread));
  }
}
}  // namespace ks::log
