// What the GPU core's frame end and the renderer's overlay set-up need of the shell, the
// settings and the overlays, filled once by start-up; the GPU core reaches those subsystems
// only through this record. Entries the start-up has nothing for stay null and are skipped.
#pragma once
#include <string>

#include "base/types.h"

struct LatteOverlayHooks {
  // The overlays drawn after a scan-out, in this order (the last three on the TV only).
  void (*overlay_draw)(bool padWindow) = nullptr;
  void (*online_draw)() = nullptr;
  void (*explorer_draw)() = nullptr;
  void (*menu_draw)() = nullptr;
  // The base overlay set-up builds pending font sizes; shutdown empties the font cache.
  void (*font_build_pending)() = nullptr;
  void (*font_cache_clear)() = nullptr;
  // Asks the font cache to build one pixel size at its next build, without using it.
  void (*font_request)(float size) = nullptr;
  // The renderer's overlay frame feeds mouse and keys to the window's context.
  void (*input_feed)(bool mainWindow) = nullptr;
  void (*push_notification)(const std::string& text, u32 milliseconds) = nullptr;
  void (*graphic_packs_poll)() = nullptr;
  // The renderer's frame statistics: one frame with its GPU-thread time-stamp cycles (0 for
  // the first frames), the per-second roll-up and the per-frame counters' reset.
  void (*perf_add_frame)(u64 gpuCycles) = nullptr;
  void (*perf_frame_end)() = nullptr;
  void (*perf_reset_frame_counters)() = nullptr;

  // Window facts, key states and published settings.
  void (*pixel_size)(s32& width, s32& height) = nullptr;
  void (*gamepad_pixel_size)(s32& width, s32& height) = nullptr;
  bool (*gamepad_view_open)() = nullptr;
  bool (*tab_down)() = nullptr;
  bool (*left_ctrl_down)() = nullptr;
  s32 (*upscale_filter)() = nullptr;
  s32 (*downscale_filter)() = nullptr;
  s32 (*aspect_mode)() = nullptr;
  bool (*gamepad_overlay)() = nullptr;
};

// The process's record; start-up fills it before the GPU thread starts.
LatteOverlayHooks& LatteOverlay_Hooks();
