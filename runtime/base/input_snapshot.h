// The controller state one input sample produces and the game threads read: a Pro
// Controller's buttons and sticks.
#pragma once
#include "base/types.h"

namespace ks::input {
struct InputSnapshot {
  u32 buttons = 0;  // Pro Controller bits as KPAD reports them
  f32 left_x = 0, left_y = 0, right_x = 0, right_y = 0;  // -1..1, Y positive = up
  u8 connected = 1;  // the host controller always counts as attached
};
static_assert(sizeof(InputSnapshot) == 24);
}  // namespace ks::input
