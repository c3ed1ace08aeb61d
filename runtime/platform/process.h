// Ending the process at once, without exit handlers or static destructors, and facts about
// the process's parent.
#pragma once
#include <filesystem>
#include <string>

namespace ks::platform {
// The first thread to end the process decides its status: a thread that comes later (a fault
// while the window closes) waits for that end and never returns, so a run that logged a fatal
// error never ends with 0 and a clean end logs no late failure.
[[noreturn]] void immediate_exit(int code);
// Claims the end for this thread before its last report (immediate_exit then follows); waits
// forever when another thread has claimed it. Safe in a fault handler: it takes no lock.
void begin_exit();
// The end the program chose (the guest's exit, not a fault): runs the step given to
// set_before_exit, then immediate_exit.
[[noreturn]] void orderly_exit(int code);
void set_before_exit(void (*step)());
// The system's own end of the process, with no claim and no step before it (each system's half).
[[noreturn]] void end_process_now(int code);

// The running executable's own path; empty when the system cannot tell.
std::filesystem::path executable_path();
// Starts a new instance of this program with this process's arguments and environment, its
// descriptors above 2 closed. False when it could not be started.
bool start_new_instance();

// The executable of the parent process (UTF-8); empty when it cannot be read.
std::string parent_process_image_path();
}  // namespace ks::platform
