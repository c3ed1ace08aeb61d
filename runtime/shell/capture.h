// Frame capture (eight consecutive TV frames as PNG files with a description of where the
// game is) and video recording (raw RGB frames of a frame range piped into an encoder).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::gpu {
struct CaptureRequest {
  std::filesystem::path folder;
  u32 first = 0;
};

// F9 or KS_CAPTURE_AT: nothing while there is no renderer.
void capture_frames();
void capture_thread(CaptureRequest request);
// The info.txt text for the frames first .. first + 7, from the game's data in guest memory.
std::string capture_info_text(u32 first);
}  // namespace ks::gpu

// The recorder the renderer asks at each presented TV frame (installed into its video hook).
namespace ks::gpu::recording {
// GPU thread: whether this frame is recorded; past the range the encoder is closed for good.
bool record_this_frame();
// GPU thread: packed RGB rows from the top; the first frame starts the encoder.
void record_frame(const std::vector<u8>& rgb, s32 width, s32 height);
// Tests: forget everything, so the environment is read again at the next call.
void reset();
}  // namespace ks::gpu::recording
