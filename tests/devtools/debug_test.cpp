/*
 * Compares the debug helpers' return values with exact expected text, using hand-filled inputs in
 * place of a running guest. The fault cases raise no exception: one fault record is changed step
 * by step and formatted again, so those checks depend on their order. The stats source is shared
 * state that one test installs and then removes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "core/guest_memory.h"
#include "devtools/debug.h"
#include "platform/fault_handler.h"

namespace {
using namespace ks::debug;
namespace pf = ks::platform;

TEST(DevtoolsDebug, TraceImportsFlag) {
  // The first character decides: "10" and "1x" turn the flag on, while " 1" leaves it off because
  // no leading space is skipped.
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"10", true}, {"1x", true}, {"0", false}, {"", false}, {"yes", false}, {" 1", false}};
  for (const auto& c : cases) EXPECT_EQ(trace_flag_from(c.value), c.on) << '"' << c.value << '"';
}

TEST(DevtoolsDebug, StateNames) {
  const char* want[] = {"suspended", "ready", "running", "?", "waiting", "?", "?", "?", "exited", "?"};
  for (u8 s = 0; s < 10; ++s) EXPECT_STREQ(state_name(s), want[s]) << int(s);
  EXPECT_STREQ(state_name(255), "?");
}

TEST(DevtoolsDebug, EmptyThreadListIsItsHeader) { EXPECT_EQ(thread_list(), "guest threads:\n"); }

TEST(DevtoolsDebug, ReportFormsOfTheAccess) {
  ks::mem::reserve_guest_memory();
  const u64 base = reinterpret_cast<u64>(ks::mem::guest_base);
  pf::Fault f;
  f.code = pf::fault_code::access_violation;
  f.instruction = 0x1234;
  f.has_access = true;
  f.write = true;
  f.address = base + 0x10;
  EXPECT_EQ(crash_report(f).substr(0, crash_report(f).find('\n')),
            "host exception C0000005 at 0x1234, guest write of unmapped address 00000010");
  f.write = false;
  // Offset 0xFFFFFFFF is the last one still printed as a guest address; one byte further, the
  // report switches to the full host address.
  f.address = base + 0xFFFFFFFFull;
  EXPECT_NE(crash_report(f).find(", guest read of unmapped address FFFFFFFF\n"), std::string::npos);
  f.address = base + 0x100000000ull;
  EXPECT_NE(crash_report(f).find(fmt::format(", read of host address {:X}\n", f.address)), std::string::npos);
  // has_access is still true, yet this code's report goes straight from the instruction address to
  // the host stack.
  f.code = pf::fault_code::illegal_instruction;
  EXPECT_TRUE(std::regex_search(crash_report(f), std::regex("^host exception C000001D at 0x1234\nhost stack")));
  // Codes that are not fatal are passed on.
  f.code = pf::fault_code::guard_page;
  EXPECT_EQ(crash_report(f), "");
  EXPECT_FALSE(crash_handler(f));
}

TEST(DevtoolsDebug, WatchdogReportNamesTheConfiguredSeconds) {
  set_stats_source(+[] { return std::string("GPU: flips requested 4, frames 3, draw calls 2"); });
  EXPECT_EQ(watchdog_report(120), "watchdog: 120 s elapsed\nGPU: flips requested 4, frames 3, draw calls 2\nguest threads:\n");
  set_stats_source(nullptr);
}
}  // namespace
