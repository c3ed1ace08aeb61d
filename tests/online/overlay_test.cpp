// Name tags: sampling the received states, projecting through a hand-built camera, the tag's
// layout and when no tag is drawn.
#include "online/overlay.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cstring>

#include "online/sharing.h"
#include "online/test_support.h"
#include "settings/settings.h"

namespace ks {
namespace {
using namespace mp;

f64 g_now = 500;
f64 test_now() { return g_now; }

// At most eight bytes of the name are copied, so one of eight or more characters fills the field
// and leaves no NUL.
PlayerState state(const char* stage, u8 room, f32 x, u16 angle_b) {
  PlayerState s;
  std::memcpy(s.stage, stage, std::min<size_t>(8, std::strlen(stage)));
  s.room = room;
  s.position[0] = x;
  s.angle_b = angle_b;
  return s;
}

void push(Ring<StateSample, kStateRing>& r, f64 time, const PlayerState& s) { r.push_slot() = {time, encode_player_state(s)}; }

// The angle takes the short way round: from 0xFFF0 to 0x0010 is +0x20 in 16 bits, and half of that
// wraps to 0. Times outside the samples hold the nearest one, so 9 gives the sample of time 10 and
// 13 that of time 12, until the newest is too old: 15.2 is 3.2 s after it.
TEST(NameTagSampling, InterpolatesWithinAStageAndTakesTheNewerAcrossAChange) {
  Ring<StateSample, kStateRing> r;
  push(r, 10, state("Isle01", 1, 0, 0xFFF0));
  push(r, 11, state("Isle01", 1, 100, 0x0010));
  push(r, 12, state("Isle02", 1, 500, 0x0100));
  PlayerState out;
  ASSERT_TRUE(sample_player_state(r, 10.5, out));
  EXPECT_FLOAT_EQ(out.position[0], 50);
  EXPECT_EQ(out.angle_b, 0x0000) << "through 0, not 0x8000";
  ASSERT_TRUE(sample_player_state(r, 11.5, out));
  EXPECT_FLOAT_EQ(out.position[0], 500) << "another stage: the newer sample as it is";
  ASSERT_TRUE(sample_player_state(r, 9, out));
  EXPECT_FLOAT_EQ(out.position[0], 0);
  ASSERT_TRUE(sample_player_state(r, 13, out));
  EXPECT_FLOAT_EQ(out.position[0], 500);
  EXPECT_FALSE(sample_player_state(r, 15.2, out)) << "quiet for more than 3.1 s";
  EXPECT_FALSE(sample_player_state(Ring<StateSample, kStateRing>{}, 10, out));
}

// At the origin, looking down -z; w is the distance in front.
CameraRecord camera() {
  // With m the identity, p[3][2] = -1 turns z = -1000 into w = 1000, and x and y are then only
  // divided by w.
  CameraRecord c;
  c.m[0][0] = c.m[1][1] = c.m[2][2] = c.m[3][3] = 1;
  c.p[0][0] = c.p[1][1] = 1;
  c.p[3][2] = -1;
  return c;
}

TEST(NameTagProjection, ThroughAHandBuiltCamera) {
  f32 x = -1, y = -1, d = -1;
  // 140 / 1000 is 0.14 above the centre; screen y grows downwards, so it lands at 0.43 * 1080 =
  // 464.4.
  ASSERT_TRUE(project_to_screen(camera(), 0, 140, -1000, 1920, 1080, x, y, d));
  EXPECT_FLOAT_EQ(x, 960);
  EXPECT_FLOAT_EQ(y, (-0.14f * 0.5f + 0.5f) * 1080);
  EXPECT_FLOAT_EQ(d, 1000);
  EXPECT_FALSE(project_to_screen(camera(), 0, 0, 1000, 1920, 1080, x, y, d)) << "behind";
  EXPECT_FLOAT_EQ(x, 960) << "outputs untouched";
}

// The clock, the roster, the local state and the flags are shared by the whole program, so
// TearDown puts them back for the tests that follow. The local player stands in Isle01, the stage
// that other players must share to get a tag.
class NameTags : public ::testing::Test {
 protected:
  void SetUp() override {
    set_test_clock(&test_now);
    running = true;
    std::lock_guard lock(state_mutex());
    roster().clear();
    PlayerState local = state("Isle01", 0, 0, 0);
    local_player_state() = encode_player_state(local);
    local_player_state_valid() = true;
  }
  void TearDown() override {
    running = false;
    set_test_clock(nullptr);
    set_overlay_sources({});
    event_flag = false;
    std::lock_guard lock(state_mutex());
    roster().clear();
    local_player_state_valid() = false;
  }
  // The single sample is stamped with g_now, so a look at g_now - 0.1 falls before it and takes it
  // unchanged. It locks the state mutex itself, so tests add their players before they take that
  // lock.
  static void add_player(s32 index, const char* name, const char* stage, f32 z) {
    std::lock_guard lock(state_mutex());
    RemotePlayer& p = roster()[index];
    p.name = name;
    p.colour_slot = 2;
    PlayerState s = state(stage, 0, 0, 0);
    s.position[2] = z;
    push(p.states, g_now, s);
  }
  // Half the size per character and no real font, so the expected positions can be worked out by
  // hand.
  static TextSize fixed(std::string_view t, f32 size) { return {size * t.size() / 2, size}; }
};

TEST_F(NameTags, ScaleIsClampedAndOnlyPlayersOfTheLocalStageGetATag) {
  add_player(1, "Near", "Isle01", -100);
  add_player(2, "Far", "Isle01", -10000);
  add_player(3, "Mid", "Isle01", -1000);
  add_player(4, "Else", "Isle02", -1000);
  std::lock_guard lock(state_mutex());
  // Each tag is five shapes in roster order: 0 to 4 for Near, 5 to 9 for Far, 10 to 14 for Mid,
  // the name last. Else, in Isle02, adds none. The scale stops at 1.6 for Near and 0.35 for Far,
  // while Mid at distance 1000 gets 1.5.
  const auto shapes = name_tag_shapes(camera(), 1920, 1080, g_now - 0.1, &fixed);
  ASSERT_EQ(shapes.size(), 15u);
  EXPECT_FLOAT_EQ(shapes[1].size, 11 * 1.6f);
  EXPECT_FLOAT_EQ(shapes[6].size, 11 * 0.35f);
  EXPECT_FLOAT_EQ(shapes[9].size, 14) << "the name never below 14 px";
  EXPECT_FLOAT_EQ(shapes[11].size, 11 * 1.5f);
  EXPECT_EQ(shapes[14].text, "Mid");
  EXPECT_EQ(shapes[10].colour, (slot_color(2) & 0xFFFFFFu) | 0x90000000u);
  EXPECT_EQ(shapes[12].colour, 0xE6FFFFFFu);
  // The plate sits 16s above the top point, centred on it.
  const f32 top_y = (-0.14f * 0.5f + 0.5f) * 1080;
  // Three characters at size 39 are 58.5 wide, so the name starts at 960 - 29.25 = 930.75, and its
  // top is 464.4 - 24 - 39 = 401.4.
  const f32 f = 26 * 1.5f, wn = f * 3 / 2;
  EXPECT_FLOAT_EQ(shapes[14].x0, 960 - wn / 2);
  EXPECT_FLOAT_EQ(shapes[14].y0, top_y - 16 * 1.5f - f);
  EXPECT_FLOAT_EQ(shapes[13].x0, 960 - wn / 2 - 8);
}

bool fixed_camera(f32* out) {
  const CameraRecord c = camera();
  std::memcpy(out, c.m, 64);
  std::memcpy(out + 16, c.p, 64);
  return true;
}
bool g_menu = false;
bool menu() { return g_menu; }

// Each condition is undone before the next is set, so every check shows that one condition alone
// hides the tags.
TEST_F(NameTags, NoTagsWhileTheMenuIsOpenDuringAnEventOrWithNamesOff) {
  add_player(1, "Ann", "Isle01", -1000);
  set_overlay_sources({&fixed_camera, &menu});
  mp_test::BareImGui imgui(1920, 1080);
  const auto vertices = [] {
    ImGui::NewFrame();
    draw_name_tags();
    const int n = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    ImGui::EndFrame();
    return n;
  };
  // The vertex count of a frame without a tag call is the baseline, so the checks need not assume
  // that an untouched list is empty.
  const int empty = [] {
    ImGui::NewFrame();
    const int n = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    ImGui::EndFrame();
    return n;
  }();
  // Shows first that a tag does get drawn here; without it the equalities below would hold even if
  // nothing were ever drawn.
  EXPECT_GT(vertices(), empty);
  g_menu = true;
  EXPECT_EQ(vertices(), empty);
  g_menu = false;
  event_flag = true;
  EXPECT_EQ(vertices(), empty);
  event_flag = false;
  {
    std::lock_guard lock(settings::mutex());
    settings::live().multiplayer.show_names = false;
  }
  EXPECT_EQ(vertices(), empty);
  {
    std::lock_guard lock(settings::mutex());
    settings::live().multiplayer.show_names = true;
  }
  running = false;
  EXPECT_EQ(vertices(), empty);
}
}  // namespace
}  // namespace ks
