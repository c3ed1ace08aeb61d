/*
 * Checks the overlay's processor count before and after initialisation.
 */
#include "settings/overlay_stats.h"

#include <gtest/gtest.h>

TEST(OverlayStats, ProcessorCountIsOneUntilInitialised) {
  // Relies on nothing earlier in this process having called Overlay_InitCpuStats.
  EXPECT_EQ(Overlay_GetStats().processor_count, 1);
  Overlay_InitCpuStats();
  EXPECT_EQ(Overlay_GetStats().processor_count, static_cast<s32>(HardwareThreadCount()));
  EXPECT_GE(Overlay_GetStats().processor_count, 1);
}
