// The entry of the developer tools and the crash handler: install registers the handler that
// turns a fatal host fault into one report and starts each tool its variable asks for.
#pragma once
#include <string>
#include <string_view>

#include "base/types.h"
#include "core/guest_backtrace.h"
#include "core/guest_context.h"

namespace ks::os {
struct Thread;
}
namespace ks::platform {
struct Fault;
}

namespace ks::debug {
// Start-up, once, on the main thread after guest memory exists and before any guest thread.
void install();

// The import trace flag from KS_TRACE_IMPORTS: on when the text starts with the digit 1.
bool trace_flag_from(const char* value);

// Text of one state: "suspended", "ready", "running", "waiting", "exited" or "?".
const char* state_name(u8 state);
// "guest threads:\n" and three lines per guest thread. When the scheduler lock stays taken
// for 100 ms the list is replaced by one line saying so.
std::string thread_list();
// The guest thread the calling host thread runs, or null.
os::Thread* thread_of_current_fiber();

// The report of a fatal fault, without the thread list; empty for faults that are not fatal.
std::string crash_report(const platform::Fault& fault);
// The fault filter: reports and ends the process for the four fatal codes.
bool crash_handler(platform::Fault& fault);

// The watchdog's GPU line comes from the GPU start, which lies above the tools.
void set_stats_source(std::string (*source)());
std::string stats_text();
// Frames the GPU has finished.
u32 frame_number();
}  // namespace ks::debug

namespace ks::debug {
// Ends the process with code 2 after the given seconds, with a report; never returns.
[[noreturn]] void run_watchdog(s32 seconds);
// The watchdog's report line.
std::string watchdog_report(s32 seconds);
}  // namespace ks::debug
