// Bulk copies of the coreinit block exports: counted by caller and size when KS_MEMCPY_STATS
// is set, and checked against the memory write watch on every call.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/types.h"
#include "core/guest_context.h"

namespace ks::debug {
// Before every write of OSBlockMove, OSBlockSet, memcpy, memmove and memset.
void note_bulk_copy(const GuestContext& ctx, u32 destination, u32 size, const char* name);

// The counting behind it, apart from the clock and the log.
class BulkCopyStats {
 public:
  // Counts one call; returns the report when more than 5 s passed since the last one.
  std::optional<std::string> note(u32 lr, u32 size, s64 now_ns);

 private:
  std::map<std::pair<u32, u32>, u32> counts_;
  s64 last_report_ns_ = 0;
};

// The watch line for a copy that covers the watched word w, or nothing.
std::optional<std::string> bulk_copy_watch_line(const GuestContext& ctx, u32 destination, u32 size,
                                                const char* name, u32 w);
}  // namespace ks::debug
