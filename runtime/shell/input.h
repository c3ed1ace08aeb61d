// The one controller the game reads (a Pro Controller on channel 0), made from one host
// gamepad and the keyboard through the 25 bindings, sampled once per main-loop turn.
#pragma once
#include <string>

#include "base/input_snapshot.h"
#include "base/types.h"
#include "platform/sdl.h"
#include "settings/input_binding.h"

namespace ks::input {
// Button bit of each of the first 16 actions, in action order.
extern const u32 kActionButtons[16];

void sample();
void handle_gamepad_event(const platform::sdl::Event& e);
InputSnapshot snapshot();
void set_text_entry(bool on);
f32 binding_value(u32 action);
std::string gamepad_name();
bool fast_forward();
void set_rumble(bool on);
f32 pad_value(platform::sdl::Gamepad* gamepad, s32 code, f32 deadzone);

// Where a sample's host values come from, so tests can drive it without devices.
struct HostInputs {
  platform::sdl::Gamepad* gamepad = nullptr;
  const u8* keys = nullptr;  // indexed by scancode
  int key_count = 0;
};
InputSnapshot sample_from(const HostInputs& in);
}  // namespace ks::input
