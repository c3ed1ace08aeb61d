// Fake guest memory, slot fakes and a clean per-frame state for the high frame-rate tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/guest_context.h"
#include "core/guest_memory.h"
#include "core/os/thread.h"
#include "highfps/draw_only.h"
#include "highfps/frame_rate.h"
#include "highfps/frame_state.h"
#include "highfps/history.h"
#include "highfps/hooks.h"
#include "highfps/particles.h"
#include "highfps/tick_driver.h"
#include "highfps/ui_registers.h"
#include "highfps/uniform_blocks.h"
#include "settings/apply_settings.h"

namespace ks::fps60::test {
inline u32 bits(f32 v) { return as_bits(v); }
inline f32 flt(u32 b) { return as_float(b); }

// Guest memory once per process; each test starts from a zeroed scratch area.
constexpr u32 kScratch = 0x10300000, kScratchSize = 0x100000;

class Fps60Test : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    std::memset(mem::host_ptr(kScratch), 0, kScratchSize);
    services() = {};
    slots = {};
    loop_mode.store(1);
    frame_count.store(0);
    tick_count.store(0);
    blend_step.store(1.0f);
    logic_frame.store(true);
    paused.store(false);
    fast_forwarding.store(false);
    gpu::test_mode.store(0);
    frame_clock() = {};
    clear_histories();
    clear_ui_registers();
    clear_particles();
    clear_uniform_state();
    forget_rng_states();
    for (auto& c : uniform_write_counts) c.store(0);
    ctx = GuestContext{};
  }
  void TearDown() override {
    loop_mode.store(1);
    gpu::test_mode.store(0);
  }
  // Puts the per-frame state of an interpolated frame in place.
  void frame(u32 frame_number, u32 tick, f32 step, bool logic) {
    frame_count.store(frame_number);
    tick_count.store(tick);
    blend_step.store(step);
    logic_frame.store(logic);
  }
  GuestContext ctx{};
};
}  // namespace ks::fps60::test
