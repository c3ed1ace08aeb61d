// The capture's side of video recording: whether the recorder wants the current frame and
// where its pixels go. Nothing records video yet, so by default no frame is wanted; the
// recorder (and tests) install the two entries.
#pragma once
#include <vector>

#include "base/types.h"

namespace ks::gpu {
struct VideoRecorder {
  bool (*wantsFrame)() = nullptr;
  void (*takeFrame)(const std::vector<u8>& rgb, s32 width, s32 height) = nullptr;
};
VideoRecorder& video_recorder();

// False while no recorder wants frames.
bool record_this_frame();
// Packed RGB, rows top to bottom.
void record_frame(const std::vector<u8>& rgb, s32 width, s32 height);
}  // namespace ks::gpu
