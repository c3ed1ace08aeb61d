// Calls of the GX2 exports through their handlers, as the game makes them, with the command
// processor running on its own thread over a recording renderer; and the guest-memory helpers
// those tests use.
#pragma once
#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <vector>

#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "gx2/command_buffer.h"
#include "gx2/module.h"
#include "gx2/tcl.h"
#include "latte/command_processor.h"
#include "latte/gpu_registers.h"
#include "latte/recording_renderer.h"
#include "pm4_builder.h"

namespace gx2_calls {
using Lines = std::vector<std::string>;

// Integers from r3 (past eight on the stack), floats from f1.
inline GuestContext call(const char* name, std::vector<u32> ints = {}, std::vector<float> floats = {}) {
  ks::hle::Handler h = ks::hle::find_function("gx2", name);
  EXPECT_NE(h, nullptr) << name;
  GuestContext ctx{};
  ctx.gpr[1] = 0x10200000;
  for (size_t i = 0; i < ints.size(); ++i) {
    if (i < 8)
      ctx.gpr[3 + i] = ints[i];
    else
      ks::mem::store_be<u32>(ks::mem::host_ptr(ctx.gpr[1] + 8 + 4 * static_cast<u32>(i - 8)), ints[i]);
  }
  for (size_t i = 0; i < floats.size(); ++i) ctx.fpr[1 + i].ps0 = floats[i];
  if (h) h(&ctx, ks::mem::guest_base);
  return ctx;
}
inline u32 gx2(const char* name, std::vector<u32> ints = {}, std::vector<float> floats = {}) {
  return call(name, std::move(ints), std::move(floats)).gpr[3];
}

// The packets one export call appends to the current core's buffer.
inline Lines emitted(const char* name, std::vector<u32> ints = {}, std::vector<float> floats = {}) {
  gx2("GX2Flush");
  const GX2::CoreCommandBuffer& b = GX2::CoreBuffer(1);
  const betype<u32>* from = b.writePtr;
  call(name, std::move(ints), std::move(floats));
  if (b.writePtr < from || b.writePtr > b.start + b.sizeWords) from = b.start;
  return ks::test::disassemble_guest(ks::mem::guest_address_of(from), static_cast<u32>(b.writePtr - from));
}

inline u32 alloc(u32 size, u32 align = 256) { return lib_bridge::sys_alloc(size, align); }
inline void put(u32 address, std::initializer_list<u32> words) {
  for (u32 w : words) {
    ks::mem::store_be<u32>(ks::mem::host_ptr(address), w);
    address += 4;
  }
}
inline u32 word(u32 address) { return ks::mem::load_be<u32>(ks::mem::host_ptr(address)); }

inline std::atomic<bool> g_stop{false};
inline std::thread g_gpu;
inline ks::test::RecordingRenderer g_recorder;

// The GX2 and TCL modules started over the recording renderer, the command processor on its
// own thread and GX2Init called with a command pool.
inline void start_exports_with_gpu() {
  ks::mem::reserve_guest_memory();
  g_renderer = &g_recorder;
  COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
  lib_bridge::start_modules(modules, nullptr);
  LatteGpuRegisters_SetInitialValues();
  g_gpu = std::thread([] { LatteCommands_ProcessRing(+[] { return g_stop.load(); }); });
  const u32 pool = alloc(0x40000);
  const u32 attrs = alloc(32, 4);
  put(attrs, {1, pool, 2, 0x40000, 0});
  gx2("GX2Init", {attrs});
}
inline void stop_exports_with_gpu() {
  g_stop = true;
  g_gpu.join();
  g_renderer = nullptr;
}
}  // namespace gx2_calls
