#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/os/guest_time.h"

namespace {
using namespace ks::os;

u64 fake_now = 0;
u64 fake_clock() { return fake_now; }
s64 fake_calendar_value = 0;
s64 fake_calendar() { return fake_calendar_value; }

TEST(GuestTime, TickConversionKeepsWholeSecondsExact) {
  struct Case {
    u64 ns;
    u64 ticks;
  };
  const Case cases[] = {
      {0, 0},
      {1'500'000'000, 93'234'375},
      {1'000'000'000, 62'156'250},
      {999'999'999, 62'156'249},
      {16, 0},  // 0.99 ticks rounds down
      {17, 1},
      // A year of uptime: the product with the rate would overflow as one multiplication.
      {31'536'000'000'000'000ull, 31'536'000ull * 62'156'250},
  };
  for (const auto& c : cases) EXPECT_EQ(ns_to_ticks(c.ns), c.ticks) << c.ns;
  EXPECT_EQ(ticks_to_ns(62'156'250), 1'000'000'000u);
  EXPECT_EQ(ticks_to_ns(93'234'375), 1'500'000'000u);
  EXPECT_EQ(ticks_to_ns(~u64(0)), ~u64(0)) << "saturates rather than wrapping";
  EXPECT_EQ(ticks_to_ns(u64(1) << 62), ~u64(0));
}

class InjectedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    set_clock_for_testing(fake_clock, fake_calendar);
  }
  void TearDown() override { set_clock_for_testing(nullptr, nullptr); }
};

TEST_F(InjectedClock, TicksCountFromInitTime) {
  fake_now = 5'000'000'000;
  fake_calendar_value = kSecondsFrom1970To2000;
  init_time(0, 0);
  EXPECT_EQ(guest_ticks(), 0u);
  EXPECT_EQ(guest_time(), guest_ticks());  // local clock at 2000-01-01 00:00:00
  fake_now += 1'500'000'000;
  EXPECT_EQ(guest_ticks(), 93'234'375u);
  EXPECT_EQ(guest_time(), 93'234'375u);
}

TEST_F(InjectedClock, TimeBaseFollowsTheLocalWallClock) {
  fake_now = 0;
  fake_calendar_value = kSecondsFrom1970To2000 + 86'400;  // 2000-01-02 00:00:00 UTC
  init_time(0, 0);
  EXPECT_EQ(guest_time(), 86'400ull * kTicksPerSecond);
  // Two hours east of UTC the local wall clock reads 02:00 at the same instant.
  setenv("TZ", "XST-2", 1);
  tzset();
  init_time(0, 0);
  EXPECT_EQ(guest_time(), (86'400ull + 7'200) * kTicksPerSecond);
}
}  // namespace
