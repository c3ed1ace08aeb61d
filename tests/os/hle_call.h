// Calling console-library exports the way the game does: through the HLE registry, with
// arguments in r3 upwards of a GuestContext, reading the result from r3.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "base/types.h"
#include "core/betype.h"
#include "core/guest_context.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "os/console_libraries.h"
#include "os/coreinit.h"

namespace ks::test {
// Runs the export's handler on ctx; fails the test when nothing is registered.
inline u32 call_in(GuestContext& ctx, const char* library, const char* name,
                   std::initializer_list<u32> args = {}) {
  hle::register_console_libraries();
  hle::Handler h = hle::find_function(library, name);
  if (!h) {
    ADD_FAILURE() << library << "::" << name << " is not registered";
    return 0xDEADBEEF;
  }
  u32 r = 3;
  for (u32 a : args) ctx.gpr[r++] = a;
  h(&ctx, mem::guest_base);
  return ctx.gpr[3];
}
inline u32 call(GuestContext& ctx, const char* name, std::initializer_list<u32> args = {}) {
  return call_in(ctx, "coreinit", name, args);
}

// What f writes to standard error, where the log goes.
inline std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

inline u32 be32(u32 guest) { return mem::load_be<u32>(mem::host_ptr(guest)); }
inline void put_be32(u32 guest, u32 value) { mem::store_be<u32>(mem::host_ptr(guest), value); }
// A NUL-terminated string in guest memory.
inline u32 put_string(u32 guest, const std::string& text) {
  std::memcpy(mem::host_ptr(guest), text.c_str(), text.size() + 1);
  return guest;
}
}  // namespace ks::test
