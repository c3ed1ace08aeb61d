/*
 * Checks how 64-bit tick counts, taken from 2000-01-01, turn into calendar fields, and what the
 * guest calls for the clocks and the system information return. The calendar cases call the
 * conversion directly. The GuestTime tests go through call() and look at the context's registers
 * or at big-endian words in guest memory, which they reserve first. The clock test puts in clocks
 * that it steps by hand, so its tick counts are exact.
 */
#include "os/time.h"

#include <gtest/gtest.h>

#include "core/os/guest_time.h"
#include "hle_call.h"

namespace {
using namespace ks;
using test::be32;
using test::call;

constexpr u64 kTicksPerSecond = 62'156'250;
constexpr u64 kTicksPerDay = kTicksPerSecond * 86'400;

// Days from 2000-01-01 to the first day of the year.
u64 days_before(u32 year) {
  u64 d = 0;
  for (u32 y = 2000; y < year; ++y) d += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
  return d;
}

// Month, weekday and day of the year count from 0, the day of the month from 1. Weekday 0 is
// Sunday, so the first day, a Saturday, is 6.
struct CalendarCase {
  const char* what;
  u64 ticks;
  hle::CalendarTime want;  // second, minute, hour, mday, month, year, wday, yday, ms, us
};

class Calendar : public ::testing::TestWithParam<CalendarCase> {};

TEST_P(Calendar, ConvertsTicks) {
  const auto& c = GetParam();
  const hle::CalendarTime t = hle::ticks_to_calendar(c.ticks);
  const auto& w = c.want;
  EXPECT_EQ(std::tie(t.second, t.minute, t.hour, t.day_of_month, t.month, t.year, t.weekday, t.day_of_year,
                     t.millisecond, t.microsecond),
            std::tie(w.second, w.minute, w.hour, w.day_of_month, w.month, w.year, w.weekday, w.day_of_year,
                     w.millisecond, w.microsecond))
      << c.what;
}

// Fractions are cut, not rounded: 130,000 ticks are about 2091.5 microseconds and give 2 ms and 91
// us. The 400 years from 2000 are 146,097 days, a whole number of weeks, so 2400 starts on weekday
// 6 again.
INSTANTIATE_TEST_SUITE_P(
    Cases, Calendar,
    ::testing::Values(
        CalendarCase{"start", 0, {0, 0, 0, 1, 0, 2000, 6, 0, 0, 0}},
        CalendarCase{"last tick of the first day", kTicksPerDay - 1, {59, 59, 23, 1, 0, 2000, 6, 0, 999, 999}},
        CalendarCase{"29 Feb 2000", 59 * kTicksPerDay, {0, 0, 0, 29, 1, 2000, 2, 59, 0, 0}},
        CalendarCase{"31 Dec 2000", 365 * kTicksPerDay, {0, 0, 0, 31, 11, 2000, 0, 365, 0, 0}},
        CalendarCase{"1 Jan 2001", 366 * kTicksPerDay + kTicksPerSecond * 3723 + kTicksPerSecond / 2,
                     {3, 2, 1, 1, 0, 2001, 1, 0, 500, 0}},
        CalendarCase{"29 Feb 2024", (days_before(2024) + 59) * kTicksPerDay, {0, 0, 0, 29, 1, 2024, 4, 59, 0, 0}},
        CalendarCase{"31 Dec 2024", (days_before(2024) + 365) * kTicksPerDay, {0, 0, 0, 31, 11, 2024, 2, 365, 0, 0}},
        CalendarCase{"1 Mar 2100, no leap day", (days_before(2100) + 59) * kTicksPerDay,
                     {0, 0, 0, 1, 2, 2100, 1, 59, 0, 0}},
        CalendarCase{"1 Jan 2400 after a 400-year cycle", days_before(2400) * kTicksPerDay,
                     {0, 0, 0, 1, 0, 2400, 6, 0, 0, 0}},
        CalendarCase{"2091 microseconds", 130'000, {0, 0, 0, 1, 0, 2000, 6, 0, 2, 91}}));

TEST(Calendar, LargestTickCountStaysInRange) {
  // 2^64 ticks are about 3.4 million days, some 9,400 years, so the year lands near 11400.
  const hle::CalendarTime t = hle::ticks_to_calendar(~u64(0));
  EXPECT_GT(t.year, 9000);
  EXPECT_LE(t.day_of_year, 365);
  EXPECT_LE(t.month, 11);
}

TEST(GuestTime, TicksToCalendarTimeWritesTenWords) {
  mem::reserve_guest_memory();
  GuestContext ctx{};
  const u64 t = (days_before(2024) + 59) * kTicksPerDay + 13 * 3600 * kTicksPerSecond;
  call(ctx, "OSTicksToCalendarTime", {static_cast<u32>(t >> 32), static_cast<u32>(t), 0x20000000});
  const u32 want[] = {0, 0, 13, 29, 1, 2024, 4, 59, 0, 0};
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(be32(0x20000000 + 4 * i), want[i]) << i;
}

u64 g_clock = 1'000'000'000;
u64 fake_clock() { return g_clock; }
s64 fake_calendar() { return 946'684'800 + 86'400; }  // 2000-01-02 UTC

TEST(GuestTime, ClocksComeFromTheGuestTimeBase) {
  mem::reserve_guest_memory();
  // The fakes go in before init_time, so that the time base starts at g_clock's present value and
  // the first system time is 0.
  os::set_clock_for_testing(&fake_clock, &fake_calendar);
  os::init_time(0, 0);
  GuestContext ctx{};
  call(ctx, "OSGetSystemTime");
  EXPECT_EQ(ctx.gpr[3], 0u);
  EXPECT_EQ(ctx.gpr[4], 0u);
  // Two seconds in nanoseconds, or 124,312,500 ticks. The 64-bit result comes back with its high
  // word in r3 and its low word in r4.
  g_clock += 2'000'000'000;
  call(ctx, "OSGetSystemTime");
  EXPECT_EQ((u64(ctx.gpr[3]) << 32) | ctx.gpr[4], 2 * kTicksPerSecond);
  call(ctx, "OSGetTime");
  const u64 time = (u64(ctx.gpr[3]) << 32) | ctx.gpr[4];
  EXPECT_EQ(time, os::guest_time());
  EXPECT_EQ(call(ctx, "OSGetTick"), static_cast<u32>(time));

  // The tick wraps at 2^32 while the time keeps counting.
  const u64 to_wrap = (u64(1) << 32) - static_cast<u32>(time);
  // The extra 1000 ns, about 62 ticks, carry the count past the wrap even if the conversion to
  // nanoseconds rounds down.
  g_clock += os::ticks_to_ns(to_wrap) + 1000;
  call(ctx, "OSGetTime");
  const u64 later = (u64(ctx.gpr[3]) << 32) | ctx.gpr[4];
  EXPECT_GT(later, time);
  EXPECT_LT(call(ctx, "OSGetTick"), 1000u);
  os::set_clock_for_testing(nullptr, nullptr);
}

TEST(GuestTime, SystemInfoIsMadeOnce) {
  mem::reserve_guest_memory();
  GuestContext ctx{};
  const u32 info = call(ctx, "OSGetSystemInfo");
  // A second call must neither move the block nor change the 64-bit value at offset 8.
  const u64 base = mem::load_be<u64>(mem::host_ptr(info + 8));
  EXPECT_EQ(call(ctx, "OSGetSystemInfo"), info);
  EXPECT_EQ(mem::load_be<u64>(mem::host_ptr(info + 8)), base);
  EXPECT_EQ(info % 8, 0u);
  const u32 words[] = {248'625'000, 1'243'125'000};
  EXPECT_EQ(be32(info), words[0]);
  EXPECT_EQ(be32(info + 4), words[1]);
  EXPECT_EQ(be32(info + 16), 524'288u);
  EXPECT_EQ(be32(info + 20), 2'097'152u);
  EXPECT_EQ(be32(info + 24), 524'288u);
  EXPECT_EQ(be32(info + 28), 5u);
}
}  // namespace
