// Name lookups for the room connection. The system's lookup cannot be cancelled, so each runs
// on a thread of its own; the connection waits for the answer only while it still wants it,
// and a lookup given up on ends by itself with its answer dropped.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::mp {
struct LookupAnswer {
  std::vector<std::string> addresses;  // numeric, in the system's order
  u16 port = 0;
};
enum class LookupEnd { found, failed, given_up };

// Waits for the lookup of host and port while connection_live() holds and the connect time-out has
// not passed; given_up otherwise. On failed, `error` says why.
LookupEnd lookup(const std::string& host, const std::string& port, LookupAnswer& out, std::string& error);

// Tests: runs on the lookup's own thread before the system lookup, so a test can stall it.
// Null restores the plain lookup.
void set_lookup_hook_for_test(std::function<void(const std::string& host)> hook);
}  // namespace ks::mp
