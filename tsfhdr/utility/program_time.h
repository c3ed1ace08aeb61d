// The program clock: the wall-clock time the process started, and the texts made from it
// (the error log's "Program opened" date and the elapsed-time prefix of every log line).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace ProgramTime {
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;  // 100 ns units
using TimePoint = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// Captured once, before main runs (or at the first call, whichever comes first).
TimePoint getStartTime();

// The start time in UTC, rounded to the second: "Mon, Jan 06, 2025, 03:04:05 PM\n".
std::string getDateString();

// The time since the start, rounded to the millisecond: "00:01:07.250".
std::string getElapsedTimeString();

// The formatting used by the two functions above, for a given time or duration.
std::string formatDate(TimePoint time);
std::string formatElapsed(Ticks elapsed);
}  // namespace ProgramTime
