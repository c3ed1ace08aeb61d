// The chat input's keys and the chat box's layout, fade and line limit; the drawing itself in
// an ImGui context without a renderer.
#include "online/chat.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <cstring>

#include "online/mp.h"
#include "online/test_support.h"
#include "settings/settings.h"

namespace ks {
namespace {
namespace sdl = platform::sdl;

// The time the chat code reads through test_now(). It is shared by the tests of this program, so a
// test that moves it puts 1000 back.
f64 g_now = 1000;
f64 test_now() { return g_now; }

sdl::Event key(s32 k, bool repeat = false) {
  sdl::Event e;
  e.type = sdl::kKeyDown;
  e.key = k;
  e.repeat = repeat;
  return e;
}
sdl::Event text(const char* t) {
  sdl::Event e;
  e.type = sdl::kTextInput;
  std::strncpy(e.text, t, sizeof e.text - 1);
  return e;
}

// The chat state is global, so it is emptied both before and after a test. joined is set because
// the input ignores keys outside a room.
class Chat : public ::testing::Test {
 protected:
  void SetUp() override {
    mp::set_test_clock(&test_now);
    mp::joined = true;
    mp::reset_chat_input();
    std::lock_guard lock(mp::state_mutex());
    mp::outgoing_chat().clear();
    mp::chat_history().clear();
  }
  void TearDown() override {
    mp::joined = false;
    mp::reset_chat_input();
    mp::set_test_clock(nullptr);
    std::lock_guard lock(mp::state_mutex());
    mp::chat_history().clear();
    mp::outgoing_chat().clear();
  }
  // Returns a copy made under the lock, so the caller can compare it after the lock is gone.
  static std::vector<std::string> queued() {
    std::lock_guard lock(mp::state_mutex());
    return mp::outgoing_chat();
  }
  // A slot of -1 stands for a line with no player slot, whose name is drawn white.
  static void add_line(const std::string& name, const std::string& t, f64 time, s32 slot = -1) {
    std::lock_guard lock(mp::state_mutex());
    mp::chat_history().push_back({name, t, time, slot});
  }
};

// The euro sign is the three bytes e2 82 ac, and one Backspace, even a key repeat, must remove
// them together: "hi " is left, and the keypad's Enter sends it.
TEST_F(Chat, EnterOpensAndSendsEscapeDropsBackspaceTakesAWholeCharacter) {
  mp::handle_chat_event(key(sdl::kKeyReturn));
  EXPECT_TRUE(mp::chat_box_open());
  mp::handle_chat_event(text("hi \xe2\x82\xac"));  // a three-byte character last
  mp::handle_chat_event(key(sdl::kKeyBackspace, true));
  EXPECT_EQ(mp::chat_input_text(), "hi ");
  mp::handle_chat_event(key(sdl::kKeyKpEnter));
  EXPECT_FALSE(mp::chat_box_open());
  EXPECT_EQ(queued(), std::vector<std::string>{"hi "});

  mp::handle_chat_event(key(sdl::kKeyReturn));
  mp::handle_chat_event(text("lost"));
  mp::handle_chat_event(key(sdl::kKeyEscape));
  EXPECT_FALSE(mp::chat_box_open());
  EXPECT_EQ(mp::chat_input_text(), "");

  mp::handle_chat_event(key(sdl::kKeyReturn));
  mp::handle_chat_event(key(sdl::kKeyReturn));  // empty: only closes
  EXPECT_FALSE(mp::chat_box_open());
  EXPECT_EQ(queued().size(), 1u);

  mp::handle_chat_event(key(sdl::kKeyReturn));
  mp::handle_chat_event(key(sdl::kKeyReturn, true));  // a repeat neither sends nor closes
  EXPECT_TRUE(mp::chat_box_open());
}

// The length is checked before text is added, and the addition is not cut: at 199 bytes "bbbb"
// still goes in, giving 203, and only then is "c" refused.
TEST_F(Chat, TypingStopsOnceMoreThan199BytesAreTyped) {
  mp::handle_chat_event(key(sdl::kKeyReturn));
  for (int i = 0; i < 199; ++i) mp::handle_chat_event(text("a"));
  mp::handle_chat_event(text("bbbb"));
  mp::handle_chat_event(text("c"));
  EXPECT_EQ(mp::chat_input_text().size(), 203u);
}

TEST_F(Chat, NothingHappensOutsideARoom) {
  mp::joined = false;
  mp::handle_chat_event(key(sdl::kKeyReturn));
  EXPECT_FALSE(mp::chat_box_open());
  EXPECT_TRUE(mp::chat_box_shapes(1080, g_now, [](std::string_view, f32) { return 0.0f; }).empty());
}

f32 ten_per_byte(std::string_view t, f32) { return 10.0f * static_cast<f32>(t.size()); }

TEST_F(Chat, LinesFadeDuringTheirLastTwoSeconds) {
  {
    std::lock_guard lock(settings::mutex());
    settings::live().multiplayer.chat_seconds = 12;
  }
  // With chat_seconds at 12 the fade starts at age 10 and the alpha is 255 * (12 - age) / 2,
  // rounded down: age 11 gives 127.5, so 127. At 11.999 the alpha is already 0 but the line still
  // yields its shapes; they go at 12.
  const struct {
    f64 age;
    u32 alpha;  // 0: not shown
  } cases[] = {{0, 255}, {10, 255}, {11, 127}, {11.999, 0}, {12, 0}};
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mp::state_mutex());
      mp::chat_history() = {{"Ana", "hello", g_now - c.age, 2}};
    }
    const auto shapes = mp::chat_box_shapes(1080, g_now, ten_per_byte);
    if (c.age >= 12) {
      ASSERT_EQ(shapes.size(), 0u + 0u + 0u + 0u + 0u + 1u) << c.age;  // only the hint
      EXPECT_EQ(shapes[0].text, "Enter: chat");
      continue;
    }
    ASSERT_EQ(shapes.size(), 5u) << c.age;
    EXPECT_EQ(shapes[4].colour >> 24, c.alpha) << c.age;
    // The background is fainter than the text and fades with it: alpha 127 gives 127 * 110 / 255 =
    // 54, in the top byte.
    EXPECT_EQ(shapes[0].colour, (c.alpha * 110 / 255) << 24) << c.age;
    EXPECT_EQ(shapes[2].colour, (mp::slot_color(2) & 0xFFFFFFu) | c.alpha << 24) << c.age;
  }
  // Opening the box shows the faded line again.
  mp::handle_chat_event(key(sdl::kKeyReturn));
  const auto shapes = mp::chat_box_shapes(1080, g_now, ten_per_byte);
  // Five shapes for the line, then the input box and its text. The line is 12 seconds old here,
  // from the last case.
  ASSERT_EQ(shapes.size(), 7u);
  EXPECT_EQ(shapes[4].colour >> 24, 255u);
}

TEST_F(Chat, LayoutAtFullHdKeepsTheNewestEightLines) {
  for (int i = 0; i < 10; ++i) add_line("P", "line " + std::to_string(i), g_now - 1);
  mp::handle_chat_event(key(sdl::kKeyReturn));
  mp::handle_chat_event(text("yo"));
  g_now = 1000.25;  // the cursor's visible half
  const auto shapes = mp::chat_box_shapes(1080, g_now, ten_per_byte);
  g_now = 1000;
  ASSERT_EQ(shapes.size(), 8u * 5 + 2);
  // e = 1, d = 26, c = 32.5, b = 24, A = 669.6 + 260 + 8.
  const f32 A = 0.62f * 1080 + 8 * 32.5f + 8;
  EXPECT_EQ(shapes[4].text, "line 2");
  EXPECT_FLOAT_EQ(shapes[0].x0, 18);
  // 937.6 - 8 - 260 - 2 = 667.6; the next line's background starts one line height lower, at
  // 700.1.
  EXPECT_FLOAT_EQ(shapes[0].y0, A - 8 - 8 * 32.5f - 2);
  EXPECT_FLOAT_EQ(shapes[0].x1, 24 + 30 + 60 + 6);  // "P: " and "line 2" at ten per byte
  EXPECT_FLOAT_EQ(shapes[0].rounding, 6);
  EXPECT_FLOAT_EQ(shapes[1].x0, 26);
  EXPECT_FLOAT_EQ(shapes[3].x0, 24 + 30 + 2);
  EXPECT_EQ(shapes[2].colour, 0xFFFFFFFFu);  // no slot: a white name
  EXPECT_FLOAT_EQ(shapes[5].y0, A - 8 - 7 * 32.5f - 2);
  const auto& box = shapes[40];
  EXPECT_FLOAT_EQ(box.x0, 16);
  EXPECT_FLOAT_EQ(box.y0, A - 4);
  EXPECT_FLOAT_EQ(box.x1, 24 + 760);
  EXPECT_FLOAT_EQ(box.y1, A + 32.5f + 2);
  EXPECT_EQ(box.colour, 0xAA000000u);
  EXPECT_EQ(shapes[41].text, "Say: yo_");
  EXPECT_FLOAT_EQ(shapes[41].size, 26);
}

// The line carries the test clock's own time, so it is drawn unfaded. The list is read before the
// frame ends, and EndFrame() stands in for Render() because nothing is there to draw the result.
TEST_F(Chat, TheBoxDrawsOnTheForegroundList) {
  mp_test::BareImGui imgui(1920, 1080);
  add_line("Ana", "hello", g_now);
  ImGui::NewFrame();
  mp::draw_chat_box();
  ImDrawList* list = ImGui::GetForegroundDrawList();
  EXPECT_GT(list->VtxBuffer.Size, 40);
  ImGui::EndFrame();
}
}  // namespace
}  // namespace ks
