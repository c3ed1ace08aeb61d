/*
 * Connects host handlers and guest code: make_thunk hands out 8-byte stubs from one rising cursor,
 * and call_guest enters guest code through the dispatcher. Stubs are never given back, so make one
 * per handler and keep its address.
 */
#include "core/thunks.h"

#include <mutex>

#include "core/betype.h"
#include "core/code_table.h"
#include "core/dispatch.h"
#include "core/guest_memory.h"
#include "core/log.h"

namespace ks::hle {
namespace {
struct ThunkState {
  std::mutex mutex;  // cursor, thunk memory and the thunk's table slot
  u32 cursor = dispatch::kThunkAreaBegin;
};
ThunkState g_thunks;

constexpr u32 kSc = 0x44000002;
constexpr u32 kBlr = 0x4E800020;

}  // namespace

u32 make_thunk(Handler handler) {
  std::lock_guard lock(g_thunks.mutex);
  if (g_thunks.cursor >= dispatch::kThunkAreaEnd) log::fatal("out of runtime thunk slots");
  const u32 address = g_thunks.cursor;
  g_thunks.cursor += 8;
  mem::store_be<u32>(mem::host_ptr(address), kSc);
  mem::store_be<u32>(mem::host_ptr(address + 4), kBlr);
  dispatch::set_code_entry(address, handler);
  return address;
}

u32 call_guest(GuestContext* ctx, u32 address, std::span<const u32> args) {
  if (args.size() > 8) log::fatal("call_guest with {} arguments, at most 8 fit r3 to r10", args.size());
  const u32 saved_lr = ctx->lr;
  // Arguments fill registers from r3 up, so a third argument lands in r5. Registers beyond the
  // last argument keep their old values.
  for (size_t i = 0; i < args.size(); ++i) ctx->gpr[3 + i] = args[i];
  ctx->lr = 0;
  dispatch::call_guest_function(ctx, mem::guest_base, address);
  ctx->lr = saved_lr;
  return ctx->gpr[3];
}
}  // namespace ks::hle
