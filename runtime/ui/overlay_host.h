// What the menu and the overlays need of the renderer and the GPU core, behind one record so
// that the layers below never include this one and tests can stand in for the GPU: the
// renderer's flush, its overlay font reset and overlay textures, its video-memory figures
// and the frame number. Start-up points them at the real renderer.
#pragma once
#include <functional>

#include "base/types.h"

namespace ks::overlay {
struct Host {
  std::function<void(bool wait)> flush;
  std::function<void()> reset_overlay_fonts;
  // An ImGui texture of RGBA8 pixels (rows top to bottom); null when it cannot be made.
  std::function<void*(const u8* rgba, u32 width, u32 height)> create_texture_rgba;
  // Both -1 when not available.
  std::function<void(int& used_mb, int& budget_mb)> query_video_memory;
  std::function<u32()> frame_number;
};
// Defaults: g_renderer's Flush and QueryVideoMemory, no font reset and no textures (the
// presentation back end sets both), and the GPU's finished-frame count.
Host& host();
}  // namespace ks::overlay
