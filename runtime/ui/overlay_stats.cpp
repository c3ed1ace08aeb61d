#include "ui/overlay_stats.h"

namespace {
OverlayStats g_stats;
}  // namespace

void Overlay_InitCpuStats() { g_stats.processor_count = static_cast<s32>(HardwareThreadCount()); }

const OverlayStats& Overlay_GetStats() { return g_stats; }
