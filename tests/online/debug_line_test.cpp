// The name tags' debug line (KS_MP_DEBUG, set for this program): what a peer sent in it is
// escaped like every other text from a peer.
#include <imgui.h>

#include <gtest/gtest.h>

#include <cstring>

#include "online/mp.h"
#include "online/overlay.h"
#include "online/test_support.h"

namespace ks::mp {
namespace {
f64 test_now() { return 500; }

TEST(NameTagDebugLine, APeersStageNameIsEscaped) {
  set_test_clock(&test_now);
  running = true;
  {
    std::lock_guard lock(state_mutex());
    RemotePlayer& p = roster()[1];
    p.name = "Eve";
    PlayerState s;
    std::memcpy(s.stage, "E\x1b[2J\x9b\n", 7);
    p.states.push_slot() = {499.9, encode_player_state(s)};
  }
  mp_test::BareImGui imgui(1280, 720);
  testing::internal::CaptureStderr();
  ImGui::NewFrame();
  draw_name_tags();
  ImGui::EndFrame();
  const std::string err = testing::internal::GetCapturedStderr();
  running = false;
  set_test_clock(nullptr);
  EXPECT_NE(err.find("mp debug: "), std::string::npos) << err;
  EXPECT_NE(err.find("| Eve snaps 1 sample true (0,0,0) E\\x1b[2J\\x9b\\x0a screen"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  std::lock_guard lock(state_mutex());
  roster().clear();
}
}  // namespace
}  // namespace ks::mp
