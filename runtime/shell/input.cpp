/*
 * Turns one gamepad and the keyboard into the controller snapshot the game reads. Each sample
 * evaluates the bindings to values from 0 to 1, builds buttons and sticks from them, and then lets
 * the menu, the input scripts and the playtest tool change the result in that order before it is
 * published. Readers get copies under the state's mutex, while text entry and fast forward are
 * atomics. sample() and handle_gamepad_event() belong on the main thread, which owns the gamepad
 * handle.
 */
#include "shell/input.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/log.h"
#include "devtools/playtest.h"
#include "platform/env.h"
#include "settings/menu_state.h"
#include "settings/settings.h"
#include "shell/input_script.h"

namespace ks::input {
namespace sdl = platform::sdl;

const u32 kActionButtons[16] = {0x10,   0x40,   0x8,    0x20,   0x2000, 0x200,  0x80,    0x4,
                                0x400,  0x1000, 0x1,    0x4000, 0x2,    0x8000, 0x20000, 0x10000};

namespace {
struct InputState {
  std::mutex mutex;
  // The mutex guards the snapshot, the values, the name and the rumble state; the two atomics are
  // used without it.
  InputSnapshot published;
  f32 values[kActionCount] = {};
  std::string gamepad_name;
  bool last_rumble = false;
  sdl::Gamepad* gamepad = nullptr;  // replaced on the main thread under the mutex
  std::atomic<bool> text_entry{false};
  std::atomic<bool> fast_forward{false};
};
InputState g;

// Continues the action numbers after the 16 buttons of kActionButtons, so the stick directions are
// 16 to 23 and fast forward is 24.
enum Action { kMoveUp = 16, kMoveDown, kMoveLeft, kMoveRight, kCamUp, kCamDown, kCamLeft, kCamRight, kFastForward };

// Gives face buttons with matching roles one number, so a binding by label finds A on one pad and
// cross on another.
int label_number(sdl::ButtonLabel l) {
  switch (l) {
    case sdl::ButtonLabel::a:
    case sdl::ButtonLabel::cross: return 1;
    case sdl::ButtonLabel::b:
    case sdl::ButtonLabel::circle: return 2;
    case sdl::ButtonLabel::x:
    case sdl::ButtonLabel::square: return 3;
    case sdl::ButtonLabel::y:
    case sdl::ButtonLabel::triangle: return 4;
    default: return 0;
  }
}

f32 clamp1(f32 v) { return std::clamp(v, -1.0f, 1.0f); }
}  // namespace

// The code's range picks the source: below 100 a button index, 100 to 199 one half of an axis,
// from 200 a face button by its label. An unbound code or a missing pad gives 0.
f32 pad_value(sdl::Gamepad* gp, s32 code, f32 deadzone) {
  if (!gp || code == -1 || code < 0) return 0.0f;
  int button = -1;
  if (code >= 200) {
    for (int b = 0; b < 4; ++b) {
      if (label_number(sdl::gamepad_button_label(gp, b)) == code - 200) {
        button = b;
        break;
      }
    }
    if (button < 0) return 0.0f;
  } else if (code >= 100) {
    // Two codes share an axis: 102 is the negative half of axis 1 and 103 the positive. The clamp
    // is needed because -32768 / 32767 falls just below -1.
    f32 v = clamp1(f32(sdl::gamepad_axis(gp, (code - 100) / 2)) / 32767.0f);
    if ((code & 1) == 0) v = -v;
    // Codes 108 to 111 are axes 4 and 5, the triggers in SDL, which get no dead zone.
    const f32 dz = code >= 108 && code <= 111 ? 0.0f : deadzone;
    // Stretches what lies past the dead zone back to 0..1: with 0.2, a deflection of 0.6 gives 0.4
    // / 0.8 = 0.5, and full deflection stays 1.
    return v > dz ? (v - dz) / (1.0f - dz) : 0.0f;
  } else {
    button = code;
  }
  return sdl::gamepad_button(gp, button) ? 1.0f : 0.0f;
}

InputSnapshot sample_from(const HostInputs& in) {
  InputSnapshot snap;
  std::array<Binding, kActionCount> bindings;
  f32 deadzone;
  bool invert_x, invert_y;
  {
    // The settings are copied out so that their lock is released before the devices are read and
    // g.mutex is taken.
    std::lock_guard lock(settings::mutex());
    const Settings& s = settings::live();
    bindings = s.bindings;
    deadzone = s.input.deadzone;
    invert_x = s.input.invert_camera_x;
    invert_y = s.input.invert_camera_y;
  }
  f32 v[kActionCount];
  const bool text = g.text_entry.load();
  for (int i = 0; i < kActionCount; ++i) {
    const f32 pad = pad_value(in.gamepad, bindings[i].pad, deadzone);
    // While text is typed the keys belong to the text field, but the pad keeps working.
    if (text) {
      v[i] = std::max(pad, 0.0f);
    } else {
      const u32 key = bindings[i].key;
      const f32 kb = key >= 1 && key <= 511 && int(key) < in.key_count && in.keys && in.keys[key] ? 1.0f : 0.0f;
      v[i] = std::max(pad, kb);
    }
  }
  for (int i = 0; i < 16; ++i)
    if (v[i] > 0.5f) snap.buttons |= kActionButtons[i];
  snap.left_x = clamp1(v[kMoveRight] - v[kMoveLeft]);
  snap.left_y = clamp1(v[kMoveUp] - v[kMoveDown]);
  snap.right_x = clamp1(v[kCamRight] - v[kCamLeft]);
  snap.right_y = clamp1(v[kCamUp] - v[kCamDown]);
  {
    // Stored before inversion, menu and scripts, so binding_value() shows what the devices
    // themselves give.
    std::lock_guard lock(g.mutex);
    std::copy(std::begin(v), std::end(v), g.values);
  }
  // Applied ahead of the scripts, so scripted camera directions are not inverted.
  if (invert_x) snap.right_x = -snap.right_x;
  if (invert_y) snap.right_y = -snap.right_y;

  const bool menu_open = menu::is_open();
  bool ff = v[kFastForward] > 0.5f && !menu_open && !platform::has_env("KS_NO_FAST_FORWARD");
  // Wins over both the open menu and KS_NO_FAST_FORWARD, which block just the binding.
  if (platform::has_env("KS_FAST_FORWARD")) ff = true;
  g.fast_forward.store(ff);
  // An open menu blanks the devices' input, yet scripts and the playtest tool run afterwards and
  // still reach the game.
  if (menu_open) snap = InputSnapshot{};
  apply_scripts(snap, ff);
  g.fast_forward.store(ff);
  playtest::override_input(snap, ff);
  g.fast_forward.store(ff);
  {
    std::lock_guard lock(g.mutex);
    g.published = snap;
  }
  return snap;
}

void sample() {
  HostInputs in;
  in.gamepad = g.gamepad;
  in.keys = sdl::keyboard_state(in.key_count);
  sample_from(in);
}

void handle_gamepad_event(const sdl::Event& e) {
  // The first pad is kept; another one added while it is open is ignored.
  if (e.type == sdl::kGamepadAdded && !g.gamepad) {
    sdl::Gamepad* gp = sdl::open_gamepad(e.which);
    if (!gp) return;
    std::string name = sdl::gamepad_name(gp);
    {
      std::lock_guard lock(g.mutex);
      g.gamepad = gp;
      g.gamepad_name = name.empty() ? "Controller" : name;
    }
    log::info("input: using gamepad \"{}\"", name.empty() ? "?" : name);
  } else if (e.type == sdl::kGamepadRemoved && g.gamepad && sdl::gamepad_id(g.gamepad) == e.which) {
    // The pointer is cleared under the lock before the pad is closed, so set_rumble() on another
    // thread cannot use a closed handle.
    sdl::Gamepad* old = nullptr;
    {
      std::lock_guard lock(g.mutex);
      old = g.gamepad;
      g.gamepad = nullptr;
      g.gamepad_name.clear();
    }
    log::info("input: gamepad disconnected");
    sdl::close_gamepad(old);
  }
}

InputSnapshot snapshot() {
  std::lock_guard lock(g.mutex);
  return g.published;
}

void set_text_entry(bool on) { g.text_entry.store(on); }

f32 binding_value(u32 action) {
  if (action >= u32(kActionCount)) return 0.0f;
  std::lock_guard lock(g.mutex);
  return g.values[action];
}

std::string gamepad_name() {
  std::lock_guard lock(g.mutex);
  return g.gamepad_name;
}

bool fast_forward() { return g.fast_forward.load(); }

void set_rumble(bool on) {
  std::lock_guard lock(g.mutex);
  if (!g.gamepad || on == g.last_rumble) return;
  g.last_rumble = on;
  if (on)
    sdl::rumble_gamepad(g.gamepad, 0x6000, 0x6000, 1000);
  else
    sdl::rumble_gamepad(g.gamepad, 0, 0, 0);
}
}  // namespace ks::input
