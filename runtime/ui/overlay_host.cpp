/*
 * Builds one shared record on first use; its defaults look up g_renderer at each call, so without
 * a renderer a flush does nothing and both memory figures stay -1.
 */
#include "ui/overlay_host.h"

#include "latte/frame_counter.h"
#include "latte/renderer.h"

namespace ks::overlay {
Host& host() {
  static Host h{
      [](bool wait) {
        if (g_renderer) g_renderer->Flush(wait);
      },
      [] {},
      [](const u8*, u32, u32) -> void* { return nullptr; },
      [](int& used, int& budget) {
        used = budget = -1;
        if (g_renderer) g_renderer->QueryVideoMemory(used, budget);
      },
      [] { return g_finished_frames.load(std::memory_order_relaxed); },
  };
  return h;
}
}  // namespace ks::overlay
