/*
 * Runs short KS_INPUT scripts through the parser and checks the steps, the log text and what the
 * steps do at chosen frames. The grammar table goes through parse(), which pairs the steps with
 * the captured stderr so that one row can check both. The frame table hands two parsed lists to
 * apply_steps() with a snapshot that already holds a button, and varies the frame, arrival and
 * ready arguments.
 */
#include "shell/input_script.h"

#include <gtest/gtest.h>

#include "shell/input.h"

namespace {
using ks::input::InputSnapshot;
using ks::input::ScriptStep;

struct Parsed {
  std::vector<ScriptStep> steps;
  std::string log;
};

// googletest allows one stderr capture at a time, so it is closed here before returning; the log
// holds just this call's output.
Parsed parse(const std::string& text) {
  Parsed p;
  testing::internal::CaptureStderr();
  ks::input::parse_script(text, p.steps);
  p.log = testing::internal::GetCapturedStderr();
  return p;
}

struct GrammarCase {
  const char* text;
  size_t steps;
  // The end is exclusive: 100 plus 30 frames gives 130. The sum is a u32 and wraps, so 4294967295
  // plus 2 gives 1.
  u32 first, end, buttons;
  f32 lx, ly, rx, ry;
  bool ff;
  const char* warning;  // expected substring of the log, or ""
};

TEST(InputScript, Grammar) {
  const GrammarCase cases[] = {
      {"100:A+B:30", 1, 100, 130, 0x50, 0, 0, 0, 0, false, ""},
      {"100:LX-+A:10", 1, 100, 110, 0x10, -1, 0, 0, 0, false, ""},
      {"0:FF:600", 1, 0, 600, 0, 0, 0, 0, 0, true, ""},
      {"5::10", 1, 5, 15, 0, 0, 0, 0, 0, false, ""},
      {"5:A:0", 1, 5, 5, 0x10, 0, 0, 0, 0, false, ""},
      {"1:RY+RX-:2", 1, 1, 3, 0, 0, 0, -1, 1, false, ""},
      {"1:HOME+PLUS+MINUS+ZL+ZR+LS+RS:1", 1, 1, 2, 0x800 | 0x400 | 0x1000 | 0x80 | 0x4 | 0x20000 | 0x10000, 0, 0, 0, 0, false, ""},
      {"1:UP+DOWN+LEFT+RIGHT+L+R+X+Y:1", 1, 1, 2, 0x1 | 0x4000 | 0x2 | 0x8000 | 0x2000 | 0x200 | 0x8 | 0x20, 0, 0, 0, 0, false, ""},
      {"100:A", 0, 0, 0, 0, 0, 0, 0, 0, false, "W KS_INPUT: ignoring '100:A' (expected frame:buttons:frames)"},
      {",100:A:5", 1, 100, 105, 0x10, 0, 0, 0, 0, false, "W KS_INPUT: ignoring '' (expected frame:buttons:frames)"},
      {"100:a:5", 1, 100, 105, 0, 0, 0, 0, 0, false, "W KS_INPUT: unknown button 'a'"},
      {"x:A:y", 1, 0, 0, 0x10, 0, 0, 0, 0, false, ""},
      {"7:A:3,", 1, 7, 10, 0x10, 0, 0, 0, 0, false, ""},
      {"4294967295:A:2", 1, 4294967295u, 1, 0x10, 0, 0, 0, 0, false, ""},
      {"1:A:2:3", 1, 1, 4, 0, 0, 0, 0, 0, false, "unknown button 'A:2'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto p = parse(c.text);
    // A wrong count ends the whole test, because back() below needs a non-empty list.
    ASSERT_EQ(p.steps.size(), c.steps) << p.log;
    EXPECT_NE(p.log.find("KS_INPUT: " + std::to_string(c.steps) + " scripted steps"), std::string::npos);
    if (*c.warning) EXPECT_NE(p.log.find(c.warning), std::string::npos) << p.log;
    if (!c.steps) continue;
    const auto& s = p.steps.back();
    EXPECT_EQ(s.first_frame, c.first);
    EXPECT_EQ(s.end_frame, c.end);
    EXPECT_EQ(s.buttons, c.buttons);
    EXPECT_EQ(s.left_x, c.lx);
    EXPECT_EQ(s.left_y, c.ly);
    EXPECT_EQ(s.right_x, c.rx);
    EXPECT_EQ(s.right_y, c.ry);
    EXPECT_EQ(s.fast_forward, c.ff);
  }
}

TEST(InputScript, EmptyTextLogsZeroSteps) {
  auto p = parse("");
  EXPECT_TRUE(p.steps.empty());
  EXPECT_NE(p.log.find("KS_INPUT: 0 scripted steps"), std::string::npos);
}

TEST(InputScript, ApplicationByFrame) {
  // The FF step here covers frames 0 to 599, so the row with frame 100 and ready 0 shows that it
  // leaves ff alone.
  auto pre = parse("100:LY+:10,0:FF:600").steps;
  auto main = parse("100:A+B:30,0:FF:600,120:LX-:5").steps;
  // With arrival set, the main list counts from ready: frame 150 less 50 is script frame 100,
  // where A+B starts. The pre list still counts by frame, so LY+ holds at 100 and is over by 150.
  struct Case {
    u32 frame;
    bool arrival;
    u32 ready;
    u32 buttons;
    f32 lx, ly;
    bool ff;
  };
  const Case cases[] = {
      {99, false, 0, 0, 0, 0, true},
      {100, false, 0, 0x50, 0, 1, true},
      {109, false, 0, 0x50, 0, 1, true},
      {110, false, 0, 0x50, 0, 0, true},
      {122, false, 0, 0x50, -1, 0, true},
      {130, false, 0, 0, 0, 0, true},
      {700, false, 0, 0, 0, 0, false},
      // Counting from arrival: nothing of the main list until the driver is ready.
      {100, true, 0, 0, 0, 1, false},
      {150, true, 50, 0x50, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    InputSnapshot snap;
    snap.buttons = 0x800;
    bool ff = false;
    ks::input::apply_steps(pre, main, c.frame, c.arrival, c.ready, snap, ff);
    EXPECT_EQ(snap.buttons, c.buttons | 0x800) << "scripted buttons add to the host's";
    EXPECT_EQ(snap.left_x, c.lx);
    EXPECT_EQ(snap.left_y, c.ly);
    EXPECT_EQ(ff, c.ff) << "only the main list fast-forwards";
  }
}
}  // namespace
