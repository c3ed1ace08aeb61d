/*
 * Serves the guest's clock reads, splits tick counts into calendar fields and builds one shared
 * system-information record in guest memory. The handlers take their arguments from guest
 * registers and pass the work to ticks_to_calendar and system_info, which host code can call as
 * well. Results that span several words are stored big-endian at fixed offsets, so the order of
 * the stores is the layout the game sees.
 */
#include "os/time.h"

#include <mutex>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/os/guest_time.h"
#include "os/handler_args.h"
#include "os/internal/registration.h"

namespace ks::hle {
namespace {
constexpr u64 kTicksPerDay = os::kTicksPerSecond * 86'400;
constexpr u32 kBusClock = 248'625'000, kCoreClock = 1'243'125'000;

bool is_leap(u64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

void OSGetTime(GuestContext* c, u8*) { set_return64(c, os::guest_time()); }
void OSGetSystemTime(GuestContext* c, u8*) { set_return64(c, os::guest_ticks()); }
// Keeps the low 32 bits of the same clock OSGetTime reads, so it wraps to 0 after 2^32 ticks.
void OSGetTick(GuestContext* c, u8*) { set_return(c, static_cast<u32>(os::guest_time())); }

void OSTicksToCalendarTime(GuestContext* c, u8*) {
  const CalendarTime t = ticks_to_calendar(arg64(c, 3));
  // The array order is the guest layout: second at byte 0, year at 20, microsecond at 36. The tick
  // count takes r3 and r4, which puts the record's address in r5.
  const s32 words[] = {t.second, t.minute, t.hour, t.day_of_month, t.month,
                       t.year, t.weekday, t.day_of_year, t.millisecond, t.microsecond};
  u8* record = mem::host_ptr(c->gpr[5]);
  for (u32 i = 0; i < 10; ++i) mem::store_be<s32>(record + 4 * i, words[i]);
}

void OSGetSystemInfo(GuestContext* c, u8*) { set_return(c, system_info()); }
}  // namespace

CalendarTime ticks_to_calendar(u64 ticks) {
  CalendarTime t{};
  u64 days = ticks / kTicksPerDay;
  const u64 seconds = ticks / os::kTicksPerSecond, rest = ticks % os::kTicksPerSecond;
  const u64 s = seconds % 86'400;
  t.hour = static_cast<s32>(s / 3600);
  t.minute = static_cast<s32>(s / 60 % 60);
  t.second = static_cast<s32>(s % 60);
  // Sunday is 0. Day 0, 2000-01-01, was a Saturday: (0 + 6) % 7 = 6.
  t.weekday = static_cast<s32>((days + 6) % 7);
  t.millisecond = static_cast<s32>(rest * 1000 / os::kTicksPerSecond);
  // Only the part below a millisecond: a remainder of 1.5 ms gives millisecond 1 and microsecond
  // 500.
  t.microsecond = static_cast<s32>(rest * 1'000'000 / os::kTicksPerSecond % 1000);

  // Whole 400-year cycles first, so even the largest tick count takes few steps.
  constexpr u64 kDaysPer400Years = 146'097;
  u64 year = 2000 + days / kDaysPer400Years * 400;
  days %= kDaysPer400Years;
  // The length is worked out again after each step, for the year just entered. Day 366 takes off
  // the 366 days of 2000 and becomes day 0 of 2001.
  for (u64 length = is_leap(year) ? 366 : 365; days >= length; length = is_leap(year) ? 366 : 365) {
    days -= length;
    ++year;
  }
  t.year = static_cast<s32>(year);
  // Counted from 0, and taken before the month loop uses up the days.
  t.day_of_year = static_cast<s32>(days);
  static constexpr u8 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  s32 month = 0;
  // Needs no bound, since days is below the year's length. In a leap year, day 59 leaves 28 after
  // January, which is below 29: month 1, day 29.
  for (;; ++month) {
    const u64 length = kMonthDays[month] + (month == 1 && is_leap(year) ? 1 : 0);
    if (days < length) break;
    days -= length;
  }
  t.month = month;
  t.day_of_month = static_cast<s32>(days + 1);
  return t;
}

u32 system_info() {
  static std::once_flag once;
  static u32 record = 0;
  // The record is filled once, even with several threads calling, so the time at offset 8 stays
  // that of the first call.
  std::call_once(once, [] {
    record = mem::sys_alloc(32, 8);
    u8* p = mem::host_ptr(record);
    mem::store_be<u32>(p + 0, kBusClock);
    mem::store_be<u32>(p + 4, kCoreClock);
    mem::store_be<u64>(p + 8, os::guest_time());
    mem::store_be<u32>(p + 16, 524'288);
    mem::store_be<u32>(p + 20, 2'097'152);
    mem::store_be<u32>(p + 24, 524'288);
    mem::store_be<u32>(p + 28, kCoreClock / kBusClock);
  });
  return record;
}

void register_time_exports() {
  static const Export exports[] = {
      {"OSGetTime", &OSGetTime},
      {"OSGetSystemTime", &OSGetSystemTime},
      {"OSGetTick", &OSGetTick},
      {"OSTicksToCalendarTime", &OSTicksToCalendarTime},
      {"OSGetSystemInfo", &OSGetSystemInfo},
  };
  register_exports("coreinit", exports);
}
}  // namespace ks::hle
