/*
 * Defines the shared frame state, with start values that mean an ordinary logic frame without
 * blending, and the few functions that read it.
 */
#include "highfps/frame_state.h"

#include <chrono>
#include <cmath>

namespace ks::gpu {
std::atomic<s32> test_mode{0};
const char* const test_mode_names[9] = {
    "Test 0: normal",
    "Test 1: no interpolation",
    "Test 2: no color/material interpolation",
    "Test 3: no camera-block interpolation",
    "Test 4: no model-matrix interpolation",
    "Test 5: no skinned-mesh interpolation",
    "Test 6: no rigid-part interpolation",
    "Test 7: no palm/model matrix interpolation",
    "Test 8: no main-view interpolation",
};
}  // namespace ks::gpu

namespace ks::fps60 {
std::atomic<bool> paused{false};
std::atomic<bool> fast_forwarding{false};
std::atomic<bool> logic_frame{true};
std::atomic<f32> blend_step{1.0f};
std::atomic<u32> frame_count{0};
std::atomic<u32> tick_count{0};
std::atomic<u64> frame_start_time{0};

Services& services() {
  static Services s;
  return s;
}

s32 test_mode() { return gpu::test_mode.load(std::memory_order_relaxed); }

// A step of 1 would only reproduce the newest values, so there is nothing to blend; at 0.5, the
// values 10 and 20 would give 15.
bool should_blend() { return blend_step.load() < 1.0f && test_mode() != 1; }


u64 steady_ns() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
}  // namespace ks::fps60
