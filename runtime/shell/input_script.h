// Scripted controller input for unattended runs: KS_INPUT and KS_INPUT_PRE hold steps
// "frame:buttons:frames" that hold buttons, stick directions and fast forward.
#pragma once
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::input {
struct InputSnapshot;

struct ScriptStep {
  u32 first_frame = 0;
  u32 end_frame = 0;  // exclusive
  u32 buttons = 0;
  f32 left_x = 0, left_y = 0, right_x = 0, right_y = 0;  // 0.0 = not set
  bool fast_forward = false;
};
static_assert(sizeof(ScriptStep) == 32);

void load_scripts();
void parse_script(std::string_view text, std::vector<ScriptStep>& steps);
// Lays the steps that cover the current frame over the snapshot; may set the flag.
void apply_scripts(InputSnapshot& snap, bool& fast_forward);
// The same on given lists, frame and ready frame (ready 0 with `arrival` waits).
void apply_steps(const std::vector<ScriptStep>& pre, const std::vector<ScriptStep>& main, u32 frame,
                 bool arrival, u32 ready_frame, InputSnapshot& snap, bool& fast_forward);
}  // namespace ks::input
