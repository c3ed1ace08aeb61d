/*
 * Parses scripted steps from the environment and lays them over the sampled input. load_scripts()
 * fills two lists through parse_script(); apply_scripts() then hands them, with the finished-frame
 * count, to apply_steps(). The first list is counted from frame 0, while the main list can be
 * counted from the frame at which the playtest tool reports ready. Nothing is used up: each call
 * tests all steps against the frame, so the same frame gives the same result.
 */
#include "shell/input_script.h"

#include <cstdlib>
#include <string>

#include "core/log.h"
#include "devtools/playtest.h"
#include "latte/frame_counter.h"
#include "platform/env.h"
#include "shell/input.h"

namespace ks::input {
namespace {
struct Scripts {
  std::vector<ScriptStep> main, pre;
};
Scripts g_scripts;

// strtoul needs a terminated string, which a view does not promise, hence the copy. Reading stops
// at the first non-digit: "12x" gives 12, and an empty field gives 0.
u32 read_u32(std::string_view s) {
  std::string copy(s);
  return u32(std::strtoul(copy.c_str(), nullptr, 10));
}

struct Token {
  const char* name;
  u32 buttons;
};
// The same bits as kActionButtons, plus HOME, which has no binding and can be pressed only from
// here or by other overrides.
constexpr Token kTokens[] = {
    {"A", 0x10},      {"B", 0x40},        {"X", 0x8},       {"Y", 0x20},     {"L", 0x2000},
    {"R", 0x200},     {"ZL", 0x80},       {"ZR", 0x4},      {"PLUS", 0x400}, {"MINUS", 0x1000},
    {"HOME", 0x800},  {"UP", 0x1},        {"DOWN", 0x4000}, {"LEFT", 0x2},   {"RIGHT", 0x8000},
    {"LS", 0x20000},  {"RS", 0x10000},
};

void apply_token(std::string_view token, ScriptStep& step) {
  for (const auto& t : kTokens) {
    if (token == t.name) {
      step.buttons |= t.buttons;
      return;
    }
  }
  if (token == "FF") {
    step.fast_forward = true;
    return;
  }
  // Stick directions are three characters and mean full deflection: "LX-" sets left_x to -1, "RY+"
  // sets right_y to 1.
  if (token.size() == 3 && (token[1] == 'X' || token[1] == 'Y')) {
    const f32 v = token[2] == '+' ? 1.0f : -1.0f;
    const bool left = token[0] == 'L';
    if (token[1] == 'X')
      (left ? step.left_x : step.right_x) = v;
    else
      (left ? step.left_y : step.right_y) = v;
    return;
  }
  log::warn("KS_INPUT: unknown button '{}'", token);
}

void parse_buttons(std::string_view field, ScriptStep& step) {
  size_t pos = 0;
  while (pos < field.size()) {
    std::string_view rest = field.substr(pos);
    size_t len;
    // '+' is both separator and sign, so directions are cut by length. "A+LX++B" splits into A,
    // LX+ and B: the first plus after LX is its sign, the second the separator.
    if (rest.size() >= 3 && (rest[0] == 'L' || rest[0] == 'R') && (rest[1] == 'X' || rest[1] == 'Y')) {
      len = 3;
    } else {
      // Searching from index 1 makes the piece at least one character long, so the loop moves on
      // even when the rest starts with '+'.
      size_t plus = rest.find('+', 1);
      len = plus == std::string_view::npos ? rest.size() : plus;
    }
    apply_token(rest.substr(0, len), step);
    pos += len;
    if (pos < field.size() && field[pos] == '+') ++pos;
  }
}

// Steps that overlap add up their buttons, while for a stick direction the later step in the list
// wins. A direction of 0 leaves the device's value alone.
void apply_list(const std::vector<ScriptStep>& steps, u32 frame, bool use_ff, InputSnapshot& snap,
                bool& fast_forward) {
  for (const auto& s : steps) {
    if (!(s.first_frame <= frame && frame < s.end_frame)) continue;
    snap.buttons |= s.buttons;
    if (s.left_x != 0.0f) snap.left_x = s.left_x;
    if (s.left_y != 0.0f) snap.left_y = s.left_y;
    if (s.right_x != 0.0f) snap.right_x = s.right_x;
    if (s.right_y != 0.0f) snap.right_y = s.right_y;
    if (use_ff && s.fast_forward) fast_forward = true;
  }
}
}  // namespace

void parse_script(std::string_view text, std::vector<ScriptStep>& steps) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(pos, comma - pos);
    pos = comma + 1;
    size_t first = item.find(':'), last = item.rfind(':');
    // One colon or none means a field is missing; the item is skipped and the rest of the script
    // still counts.
    if (first == std::string_view::npos || first == last) {
      log::warn("KS_INPUT: ignoring '{}' (expected frame:buttons:frames)", item);
      continue;
    }
    ScriptStep step;
    step.first_frame = read_u32(item.substr(0, first));
    // "120:A:5" runs from 120 to an end of 125, so A is held for frames 120 to 124.
    step.end_frame = step.first_frame + read_u32(item.substr(last + 1));
    parse_buttons(item.substr(first + 1, last - first - 1), step);
    steps.push_back(step);
  }
  log::info("KS_INPUT: {} scripted steps", steps.size());
}

void load_scripts() {
  if (auto v = platform::get_env("KS_INPUT")) parse_script(*v, g_scripts.main);
  if (auto v = platform::get_env("KS_INPUT_PRE")) parse_script(*v, g_scripts.pre);
}

void apply_steps(const std::vector<ScriptStep>& pre, const std::vector<ScriptStep>& main, u32 frame,
                 bool arrival, u32 ready_frame, InputSnapshot& snap, bool& fast_forward) {
  // These steps use the plain frame number even while the main list waits, and their FF has no
  // effect.
  apply_list(pre, frame, false, snap, fast_forward);
  if (arrival) {
    if (ready_frame == 0) return;
    // Restarts the count at the ready frame: with ready 500, frame 530 is frame 30 of the main
    // list.
    frame -= ready_frame;
  }
  apply_list(main, frame, true, snap, fast_forward);
}

void apply_scripts(InputSnapshot& snap, bool& fast_forward) {
  // Looked up once, at the first call; a later change of the environment is not seen.
  static const bool arrival = platform::has_env("KS_INPUT_ARRIVAL");
  apply_steps(g_scripts.pre, g_scripts.main, g_finished_frames.load(std::memory_order_relaxed),
              arrival, arrival ? playtest::ready_frame() : 0, snap, fast_forward);
}
}  // namespace ks::input
