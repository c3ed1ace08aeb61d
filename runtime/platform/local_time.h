// The local wall clock: calendar seconds as the local time zone shows them.
#pragma once
#include "base/types.h"

namespace ks::platform {
// The local broken-down time of utc_seconds (seconds since 1970-01-01 UTC), read back as if
// it were UTC: the local wall-clock seconds since 1970-01-01. utc_seconds itself when the
// conversion fails.
s64 local_wall_seconds(s64 utc_seconds);
}  // namespace ks::platform
