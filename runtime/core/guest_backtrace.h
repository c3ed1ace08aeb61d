// The text of a guest call stack for fatal errors and probes: the registers that locate the
// call and the saved return addresses found by walking the back chain of stack frames.
#pragma once
#include <string>

#include "core/guest_context.h"

namespace ks::debug {
// Never fails: the walk stops at the first frame outside committed guest memory.
std::string guest_backtrace(const GuestContext& ctx);
// The same text into out[0, cap) without allocating (the crash path); returns the length
// written, cut at cap.
size_t format_guest_backtrace(const GuestContext& ctx, char* out, size_t cap);
}  // namespace ks::debug
