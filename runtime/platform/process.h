// Ending the process at once, without exit handlers or static destructors, and facts about
// the process's parent.
#pragma once
#include <filesystem>
#include <string>

namespace ks::platform {
[[noreturn]] void immediate_exit(int code);
// The end the program chose (the guest's exit, not a fault): runs the step given to
// set_before_exit, then immediate_exit.
[[noreturn]] void orderly_exit(int code);
void set_before_exit(void (*step)());

// The running executable's own path; empty when the system cannot tell.
std::filesystem::path executable_path();
// Starts a new instance of this program with this process's arguments and environment, its
// descriptors above 2 closed. False when it could not be started.
bool start_new_instance();

// The executable of the parent process (UTF-8); empty when it cannot be read.
std::string parent_process_image_path();
}  // namespace ks::platform
