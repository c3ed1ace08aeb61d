/*
 * Pins the silent case of osLib_addVirtualPointer: the call prints nothing to stderr and leaves no
 * function registered under the name.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/trampolines.h"
#include "core/hle_registry.h"

namespace {
TEST(BridgeQuiet, VirtualPointerWritesNothingWhenHleIsQuiet) {
  ::testing::internal::CaptureStderr();
  osLib_addVirtualPointer("gx2", "someData", 0x10000000);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ks::hle::find_function("gx2", "someData"), nullptr);
}
}  // namespace
