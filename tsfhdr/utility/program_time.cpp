/*
 * Fixes the start time once and formats it, or the time since, as text. Both public texts go
 * through the two formatters, which depend on nothing but their argument. The clock is the
 * system's wall clock, so elapsed times move with any change made to it.
 */
#include "utility/program_time.h"

#include <ctime>
#include <cstdio>

namespace ProgramTime {
namespace {
// Indexed by weekday::c_encoding(), where Sunday is 0.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Touching the start time during static initialisation fixes it before main.
[[maybe_unused]] const TimePoint capturedAtStart = getStartTime();
}  // namespace

TimePoint getStartTime() {
  static const TimePoint start =
      std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
  return start;
}

std::string formatDate(TimePoint time) {
  using namespace std::chrono;
  // Rounding comes before the split into day and time, so that a carry reaches the date:
  // 23:59:59.6 becomes 12:00:00 AM of the next day.
  const auto seconds = round<std::chrono::seconds>(time);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day ymd{days};
  const hh_mm_ss hms{seconds - days};
  const weekday wd{days};
  const int hour24 = static_cast<int>(hms.hours().count());
  int hour12 = hour24 % 12;
  // Hours 0 and 12 both leave remainder 0 and are shown as 12; hour 13 becomes 01 PM.
  if (hour12 == 0) hour12 = 12;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %s %02u, %04d, %02d:%02d:%02d %s\n",
                kWeekdays[wd.c_encoding()], kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), hour12,
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                hour24 < 12 ? "AM" : "PM");
  return buffer;
}

std::string formatElapsed(Ticks elapsed) {
  using namespace std::chrono;
  auto ms = round<milliseconds>(elapsed);
  // The clock may have been set back since the start. The sign is taken off first, so that the
  // divisions below work on a positive count.
  const bool negative = ms < milliseconds::zero();
  if (negative) ms = -ms;
  const long long total = ms.count();
  char buffer[64];
  // 3725004 ms gives "01:02:05.004". Hours do not wrap at 24 and take more digits from 100 on.
  std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%03lld", negative ? "-" : "",
                total / 3600000, (total / 60000) % 60, (total / 1000) % 60, total % 1000);
  return buffer;
}

std::string getDateString() { return formatDate(getStartTime()); }

std::string getElapsedTimeString() {
  const auto now = std::chrono::time_point_cast<Ticks>(std::chrono::system_clock::now());
  return formatElapsed(now - getStartTime());
}
}  // namespace ProgramTime
