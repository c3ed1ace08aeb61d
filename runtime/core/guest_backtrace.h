// The text of a guest call stack for fatal errors and probes: the registers that locate the
// call and the saved return addresses found by walking the back chain of stack frames.
#pragma once
#include <string>

#include "core/guest_context.h"

namespace ks::debug {
// Never fails: the walk stops at the first frame outside committed guest memory.
std::string guest_backtrace(const GuestContext& ctx);
}  // namespace ks::debug
