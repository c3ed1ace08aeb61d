/*
 * Keeps one static record that the setters write and Overlay_GetStats returns by reference, so a
 * held reference shows later updates.
 */
#include "ui/overlay_stats.h"

namespace {
OverlayStats g_stats;
}  // namespace

void Overlay_InitCpuStats() { g_stats.processor_count = static_cast<s32>(HardwareThreadCount()); }

const OverlayStats& Overlay_GetStats() { return g_stats; }

void Overlay_UpdateStats(double fps, u32 drawCalls, u32 fastDrawCalls) {
  g_stats.fps = fps;
  g_stats.draw_calls = static_cast<s32>(drawCalls);
  g_stats.fast_draw_calls = static_cast<s32>(fastDrawCalls);
}
