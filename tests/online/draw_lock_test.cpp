// What the frame draws from the received state never waits for the state mutex: while another
// thread holds it, each draw-side reader returns what it last had, and the new state once the
// mutex is free.
#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "online/chat.h"
#include "online/mp.h"
#include "online/overlay.h"
#include "online/rr_capture.h"
#include "online/test_support.h"

namespace ks {
namespace {
using namespace mp;

f64 g_now = 700;
f64 test_now() { return g_now; }
u32 g_frame = 0;

bool camera(f32* out) {
  CameraRecord c;
  c.m[0][0] = c.m[1][1] = c.m[2][2] = c.m[3][3] = 1;
  c.p[0][0] = c.p[1][1] = 1;
  c.p[3][2] = -1;
  std::memcpy(out, c.m, 64);
  std::memcpy(out + 16, c.p, 64);
  return true;
}

// With state_mutex() held: one other player in the local stage, in front of the camera at
// depth z, and one chat line from them.
void set_room(const std::string& name, f32 z, const std::string& line) {
  roster().clear();
  RemotePlayer& p = roster()[1];
  p.name = name;
  p.colour_slot = 1;
  PlayerState s;
  std::memcpy(s.stage, "Isle01", 6);
  s.position[2] = z;
  p.states.push_slot() = {g_now, encode_player_state(s)};
  chat_history().push_back({name, line, g_now, 1});
}

class DrawSide : public ::testing::Test {
 protected:
  void SetUp() override {
    set_test_clock(&test_now);
    set_overlay_sources({&camera, nullptr});
    running = true;
    joined = true;
    std::lock_guard lock(state_mutex());
    chat_history().clear();
    PlayerState local;
    std::memcpy(local.stage, "Isle01", 6);
    local_player_state() = encode_player_state(local);
    local_player_state_valid() = true;
    set_room("Ann", -1000, "first");
  }
  void TearDown() override {
    running = false;
    joined = false;
    set_overlay_sources({});
    set_test_clock(nullptr);
    std::lock_guard lock(state_mutex());
    roster().clear();
    chat_history().clear();
    local_player_state_valid() = false;
  }
  mp_test::BareImGui imgui{1920, 1080};
};

struct Reader {
  const char* name;
  std::function<std::string()> read;
};

std::string placements_now() {
  rr::update_placements(++g_frame);
  const auto& p = rr::placements();
  return p.empty() ? "none" : std::to_string(p.size()) + " at z " + std::to_string(p[0].z);
}
std::string name_tag_vertices() {
  ImGui::NewFrame();
  draw_name_tags();
  const int n = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
  ImGui::EndFrame();
  return std::to_string(n);
}
std::string chat_box_labels() {
  std::string out;
  for (const ChatShape& s : chat_box_shapes(1080, g_now, [](std::string_view, f32) { return 0.0f; }))
    if (s.kind == ChatShape::label) out += s.text + "|";
  return out;
}
std::string menu_players() {
  std::string out;
  for (const PlayerInfo& p : players()) out += p.name + "|";
  return out;
}
std::string menu_chat() {
  std::string out;
  for (const ChatLineView& l : chat_lines(6)) out += l.text + "|";
  return out;
}

TEST_F(DrawSide, ReadersNeverWaitForTheStateMutexAndShowTheirLastCopies) {
  const Reader readers[] = {
      {"placements", placements_now},   {"name tags", name_tag_vertices}, {"chat box", chat_box_labels},
      {"menu players", menu_players}, {"menu chat", menu_chat},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard lock(state_mutex());
      chat_history().clear();
      set_room("Ann", -1000, "first");
    }
    const std::string before = r.read();
    std::unique_lock held(state_mutex());
    set_room("Bo", -500, "second");
    std::string during;
    std::atomic<bool> done{false};
    std::thread frame([&] {
      during = r.read();
      done = true;
    });
    // Only a reader that waited for the mutex would still be out when it is given back.
    const bool returned = mp_test::eventually([&] { return done.load(); });
    held.unlock();
    frame.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(during, before);
    const std::string after = r.read();
    EXPECT_NE(after, before);
  }
}
}  // namespace
}  // namespace ks
