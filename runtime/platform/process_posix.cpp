#include "platform/process.h"

#include <cstdlib>

namespace ks::platform {
void immediate_exit(int code) { std::_Exit(code); }
}  // namespace ks::platform
