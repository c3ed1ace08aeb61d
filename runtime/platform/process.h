// Ending the process at once, without exit handlers or static destructors, and facts about
// the process's parent.
#pragma once
#include <filesystem>
#include <string>

namespace ks::platform {
// The first thread to end the process decides its status: a thread that comes later (a fault
// while the window closes) waits for that end, so a run that logged a fatal error never ends
// with 0 and a clean end logs no late failure. A later end with a failing code (a fatal error,
// a crash) waits only so long, then goes ahead and ends the process with its own code: a first
// thread that stalls (a message box nobody answers) cannot hang a crash. A later clean end
// (code 0) waits for ever.
[[noreturn]] void immediate_exit(int code);
// Claims the end for this thread before its last report (immediate_exit(code) then follows).
// When another thread has claimed it, a failing end returns once the first has had its time, so
// its report is still written; a clean end waits for ever. Safe in a fault handler: it takes no
// lock.
void begin_exit(int code);
// The end the program chose (the guest's exit, not a fault): runs the step given to
// set_before_exit, then immediate_exit. Whatever its code, it waits for ever for an earlier
// claim.
[[noreturn]] void orderly_exit(int code);
void set_before_exit(void (*step)());
// Held by work the program started on its own thread whose result the user keeps (a screenshot
// being written): an orderly exit waits for every hold to end (10 s at most) before its step.
// Taken before the thread starts, so an exit cannot come between.
class ExitHold {
 public:
  ExitHold();
  ExitHold(ExitHold&& other) noexcept : held_(other.held_) { other.held_ = false; }
  ExitHold& operator=(ExitHold&&) = delete;
  ~ExitHold();

 private:
  bool held_ = true;
};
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
