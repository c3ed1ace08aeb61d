// The start-up step that brings up graphics: the Vulkan renderer with the main window's
// swapchain, the statistics overlay and the GPU thread; beside it the frame number that
// scripts, captures and tools count in and the one-line GPU statistics text.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::gpu {
// Main thread, once, after the window exists; ends the process through the fatal path when
// Vulkan or the renderer cannot start.
void start_renderer();
// KS_GAMEPAD_OVERLAY, when set, decides the GamePad overlay: on only when it starts with 1.
void apply_gamepad_overlay_env();
// Frames the GPU has finished; any thread.
u32 frame_number();
// "GPU: flips requested {}, frames {}, draw calls {}".
std::string stats_text();
}  // namespace ks::gpu
