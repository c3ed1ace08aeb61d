// Rich presence in the Discord desktop client on this PC, over its local IPC endpoint, from one
// thread that runs until stop() or the process's exit, which joins it.
#pragma once
#include <string>
#include <string_view>

#include "base/types.h"

namespace ks::discord {
// Starts the presence thread unless KS_NO_DISCORD begins with "1" or it runs already. A thread
// that cannot be created leaves the runtime without presence (logged once).
void start();
// Ends the thread and waits for it, also while it waits on a client that does not answer;
// start() may run it again afterwards. Runs by itself at exit.
void stop();
// The loop: presence_step, then a sleep of what it answered, until stop().
void presence_thread();
// One pass of the loop; answers how long to sleep before the next (0: start over at once).
f64 presence_step();

bool connect_pipe();
bool write_frame(u32 opcode, std::string_view body);
bool read_frame(std::string& body);
void drain();
void close_pipe();
bool pipe_open();

std::string json_escape(std::string_view text);
// The place of the current stage and room, from guest memory.
std::string location_text();
// The "details" text of the activity.
std::string details_text();

// The IPC endpoints tried in turn: "discord-ipc-0" .. "-9" in the local service folder.
std::string endpoint_name(int n);

// Tests: the start time, and the state back to a fresh thread's.
void set_start_time(s64 unix_seconds);
void reset_for_test();
// Presence threads started by start() so far.
int threads_started();
}  // namespace ks::discord
