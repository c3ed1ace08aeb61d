/*
 * Checks how held keys and gamepad input become the published button and stick snapshot. Keyboard
 * tests bind action numbers in the live settings and sample a key array; gamepad tests set raw
 * values on a virtual SDL device and read them back directly or through a sample. Settings, text
 * entry mode and the last sample outlive a single test, so SetUp() resets the first two, and
 * binding_value() and fast_forward() are read after the sample they belong to.
 */
#include "shell/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <mutex>

#include "settings/settings.h"

namespace {
using ks::input::HostInputs;
using ks::input::InputSnapshot;
namespace sdl = ks::platform::sdl;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(ks::settings::mutex());
    auto& s = ks::settings::live();
    s = ks::settings::make_defaults();
    // Whatever the defaults bind is dropped, so a test reacts only to what it binds itself.
    for (auto& b : s.bindings) b = {};
    ks::input::set_text_entry(false);
  }
  void bind(int action, u32 key, s32 pad = -1) {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().bindings[action] = {key, pad};
  }
  // Held scancodes must be below 512, since they index keys directly. The array is cleared first,
  // so keys from an earlier call count as released.
  InputSnapshot sample(std::initializer_list<u32> held) {
    keys.fill(0);
    for (u32 k : held) keys[k] = 1;
    HostInputs in;
    in.keys = keys.data();
    in.key_count = int(keys.size());
    return ks::input::sample_from(in);
  }
  std::array<u8, 512> keys{};
};

TEST_F(InputTest, KeysPressButtonsAndMoveSticks) {
  bind(0, SDL_SCANCODE_J);    // a
  bind(8, SDL_SCANCODE_RETURN);  // plus
  bind(18, SDL_SCANCODE_A);   // move_left
  bind(19, SDL_SCANCODE_D);   // move_right
  bind(20, SDL_SCANCODE_I);   // camera_up
  auto s = sample({SDL_SCANCODE_J, SDL_SCANCODE_RETURN, SDL_SCANCODE_D, SDL_SCANCODE_I});
  EXPECT_EQ(s.buttons, 0x10u | 0x400u);
  EXPECT_EQ(s.left_x, 1.0f);
  EXPECT_EQ(s.right_y, 1.0f);
  EXPECT_EQ(s.connected, 1);
  EXPECT_EQ(ks::input::snapshot().buttons, s.buttons) << "the sample is published";
  s = sample({SDL_SCANCODE_A, SDL_SCANCODE_D});
  EXPECT_EQ(s.left_x, 0.0f) << "left and right cancel";
  // A binding keeps its own value even when its opposite cancels it on the stick.
  EXPECT_EQ(ks::input::binding_value(19), 1.0f);
  EXPECT_EQ(ks::input::binding_value(25), 0.0f);
}

TEST_F(InputTest, InvertedCameraKeepsTheBindingValue) {
  bind(23, SDL_SCANCODE_L);  // camera_right
  {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().input.invert_camera_x = true;
  }
  auto s = sample({SDL_SCANCODE_L});
  EXPECT_EQ(s.right_x, -1.0f);
  // Inversion changes the sign on the stick alone; the binding still reads as pressed.
  EXPECT_EQ(ks::input::binding_value(23), 1.0f);
}

TEST_F(InputTest, TextEntryIgnoresTheKeyboard) {
  bind(0, SDL_SCANCODE_J);
  ks::input::set_text_entry(true);
  EXPECT_EQ(sample({SDL_SCANCODE_J}).buttons, 0u);
  ks::input::set_text_entry(false);
  EXPECT_EQ(sample({SDL_SCANCODE_J}).buttons, 0x10u);
}

TEST_F(InputTest, OutOfRangeScancodesAreIgnored) {
  bind(0, 0);
  // 600 lies past the 512 keys that sample() reports in key_count, so it must read as not held.
  bind(1, 600);
  EXPECT_EQ(sample({}).buttons, 0u);
}

TEST_F(InputTest, FastForwardBinding) {
  bind(24, SDL_SCANCODE_TAB);
  sample({SDL_SCANCODE_TAB});
  EXPECT_TRUE(ks::input::fast_forward());
  sample({});
  EXPECT_FALSE(ks::input::fast_forward());
}

// A virtual gamepad stands in for a real one: buttons, axes with the dead zone, labels.
class GamepadTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    id = sdl::attach_virtual_gamepad();
    ASSERT_GE(id, 0) << SDL_GetError();
    gp = sdl::open_gamepad(u32(id));
    ASSERT_NE(gp, nullptr);
  }
  void TearDown() override { sdl::close_gamepad(gp); }
  // SDL maps a virtual trigger's full range -32768..32767 onto 0..32767.
  static s16 trigger(f32 v) { return s16(2.0f * v * 32767.0f - 32768.0f); }
  int id = -1;
  sdl::Gamepad* gp = nullptr;
};

TEST_F(GamepadTest, PadValues) {
  sdl::set_virtual_button(id, 0, true);
  EXPECT_EQ(ks::input::pad_value(gp, 0, 0.2f), 1.0f);
  EXPECT_EQ(ks::input::pad_value(gp, 1, 0.2f), 0.0f);
  EXPECT_EQ(ks::input::pad_value(gp, 201, 0.2f), 1.0f) << "label A is the south button here";
  EXPECT_EQ(ks::input::pad_value(gp, -1, 0.2f), 0.0f);
  EXPECT_EQ(ks::input::pad_value(nullptr, 0, 0.2f), 0.0f);

  // Axis codes follow 100 + 2 * axis, plus 1 for the positive direction: axis 0 uses 100 and 101,
  // and axis 4 uses 109 below.
  sdl::set_virtual_axis(id, 0, s16(0.6 * 32767));  // left x, halfway past a 0.2 dead zone
  // What remains past the dead zone is rescaled to 0..1: (0.6 - 0.2) / (1 - 0.2) = 0.5.
  EXPECT_NEAR(ks::input::pad_value(gp, 101, 0.2f), 0.5f, 1e-4);
  EXPECT_EQ(ks::input::pad_value(gp, 100, 0.2f), 0.0f) << "the negative direction";
  sdl::set_virtual_axis(id, 0, s16(0.1 * 32767));
  EXPECT_EQ(ks::input::pad_value(gp, 101, 0.2f), 0.0f) << "inside the dead zone";
  sdl::set_virtual_axis(id, 0, 32767);
  EXPECT_EQ(ks::input::pad_value(gp, 101, 0.2f), 1.0f);
  // Triggers have no dead zone: 0.4 stays 0.4, which does not press a bound button.
  sdl::set_virtual_axis(id, 4, trigger(0.4f));
  EXPECT_NEAR(ks::input::pad_value(gp, 109, 0.2f), 0.4f, 1e-3);
}

TEST_F(GamepadTest, HalfPressedTriggerBoundToA) {
  bind(0, 0, 109);  // a on the left trigger
  HostInputs in;
  in.gamepad = gp;
  // trigger(0.4f) is raw -6554, which SDL turns into about 13107 of 32767, or 0.4: too little to
  // press the button, while 0.6 is enough.
  sdl::set_virtual_axis(id, 4, trigger(0.4f));
  EXPECT_EQ(ks::input::sample_from(in).buttons, 0u);
  sdl::set_virtual_axis(id, 4, trigger(0.6f));
  EXPECT_EQ(ks::input::sample_from(in).buttons, 0x10u);
}
}  // namespace
