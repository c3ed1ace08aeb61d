// Ending the process at once, without exit handlers or static destructors, and facts about
// the process's parent.
#pragma once
#include <string>

namespace ks::platform {
[[noreturn]] void immediate_exit(int code);

// The executable of the parent process (UTF-8); empty when it cannot be read.
std::string parent_process_image_path();
}  // namespace ks::platform
