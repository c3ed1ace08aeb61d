// Guest time for the game: the clocks, the tick-to-calendar conversion (days counted from
// 2000-01-01 in the proleptic Gregorian calendar) and the system-information record.
#pragma once
#include "base/types.h"

namespace ks::hle {
struct CalendarTime {
  s32 second, minute, hour, day_of_month, month, year, weekday, day_of_year, millisecond, microsecond;
};

// The tick count is read as unsigned: times before 2000 come out as far-future dates.
CalendarTime ticks_to_calendar(u64 ticks);
// The OSSystemInfo record, made on the first call.
u32 system_info();
}  // namespace ks::hle
