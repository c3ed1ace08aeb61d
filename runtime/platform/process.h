// Ending the process at once, without exit handlers or static destructors.
#pragma once

namespace ks::platform {
[[noreturn]] void immediate_exit(int code);
}  // namespace ks::platform
