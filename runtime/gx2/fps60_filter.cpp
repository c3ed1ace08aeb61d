#include "gx2/fps60_filter.h"

namespace ks::fps60 {
Gx2Hooks gx2_hooks;
}  // namespace ks::fps60
