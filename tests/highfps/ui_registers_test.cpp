// The UI uniform-register filter and the field-of-view factor.
#include "core/betype.h"
#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
// Lies in the accepted caller range, 0x02870000 to 0x0287FFFF. The addresses just below and just
// above it are tested further down.
constexpr u32 kUiCaller = 0x02871234;

class HighFpsUiRegisters : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    settings::render_settings().smooth_ui.store(true);
  }
  // The settings outlive the fixture, so both go back to neutral values before the next test.
  void TearDown() override {
    settings::render_settings().smooth_ui.store(false);
    settings::render_settings().fov_factor.store(1.0f);
    Fps60Test::TearDown();
  }
  // One write of `values` (host floats); returns the drawn values, or nothing when the
  // game's values stand.
  std::optional<std::vector<f32>> write(std::vector<f32> values, u32 caller = kUiCaller) {
    // Sixteen words are the most one write may carry, and `values` must not be longer. The filter
    // reads and returns big-endian words, hence the conversion on both sides.
    u32 be[16], out[16];
    for (size_t i = 0; i < values.size(); ++i) mem::store_be<u32>(&be[i], bits(values[i]));
    if (!ui_register_filter(caller, 0, static_cast<u32>(values.size()), be, out)) return std::nullopt;
    std::vector<f32> drawn;
    for (size_t i = 0; i < values.size(); ++i) drawn.push_back(flt(mem::load_be<u32>(&out[i])));
    return drawn;
  }
};

TEST_F(HighFpsUiRegisters, AMoveBetweenTicksIsDrawnHalfway) {
  frame(1, 1, 0.5f, true);
  // The first tick has no earlier record to blend with, so the game's values stand.
  EXPECT_FALSE(write({100.0f, 5.0f, 0, 0}));
  frame(3, 2, 0.5f, true);
  // The move of 10 is small against 0.15 * 110 + 16 = 32.5, a ratio of about 0.31, so the two
  // writes match and 100 to 110 is drawn as 105.
  const auto drawn = write({110.0f, 5.0f, 0, 0});
  ASSERT_TRUE(drawn);
  EXPECT_FLOAT_EQ((*drawn)[0], 105.0f);
  EXPECT_FLOAT_EQ((*drawn)[1], 5.0f);
}

TEST_F(HighFpsUiRegisters, ASmallValueJumpingIsUnmatched) {
  frame(1, 1, 0.5f, true);
  write({1.0f, 0, 0, 0});
  frame(3, 2, 0.5f, true);
  EXPECT_FALSE(write({2.0f, 0, 0, 0}));  // ratio 1 / (0.15 * 2 + 0.2) = 2
}

TEST_F(HighFpsUiRegisters, NearlyEqualCandidatesAreAmbiguous) {
  // Two previous records at distances 0.1 and 0.3 (ambiguous), then 0.1 and 0.5 (blended).
  // A ratio of d / (0.15 * w + 16) for w near 100: 0.1 needs d = 3.1, 0.3 needs 9.3.
  struct Case {
    f32 second;
    bool blended;
  } cases[] = {{100.0f + 9.3f * 1.0f, false}, {100.0f + 15.5f, true}};
  for (const Case& c : cases) {
    // Records left from the previous case would be further candidates and change the outcome.
    clear_ui_registers();
    frame(1, 1, 0.5f, true);
    // Two writes to the same register in one tick leave two records, and the single write of the
    // next tick must choose between them. At 109.3 the second is too close a rival to 103.1, so
    // nothing is blended; at 115.5 the nearer record wins clearly.
    write({c.second, 0, 0, 0});
    write({103.1f, 0, 0, 0});
    frame(3, 2, 0.5f, true);
    const auto drawn = write({100.0f, 0, 0, 0});
    EXPECT_EQ(drawn.has_value(), c.blended) << c.second;
  }
}

TEST_F(HighFpsUiRegisters, CallersOutsideTheUiRangeAndLongWritesStandAsWritten) {
  for (u32 caller : {0x0286FFFCu, 0x02880000u}) {
    frame(1, 1, 0.5f, true);
    write({100.0f}, caller);
    frame(3, 2, 0.5f, true);
    EXPECT_FALSE(write({110.0f}, caller)) << std::hex << caller;
  }
  u32 be[17]{}, out[16];
  // One word over the limit must be refused before anything is stored, since `out` has room for
  // only 16.
  EXPECT_FALSE(ui_register_filter(kUiCaller, 0, 17, be, out));
}

TEST_F(HighFpsUiRegisters, OffWithoutSmoothUiOrInTheThirtyLoop) {
  settings::render_settings().smooth_ui.store(false);
  frame(1, 1, 0.5f, true);
  write({100.0f});
  frame(3, 2, 0.5f, true);
  EXPECT_FALSE(write({110.0f}));
  settings::render_settings().smooth_ui.store(true);
  loop_mode.store(0);
  EXPECT_FALSE(write({110.0f}));
}

TEST_F(HighFpsUiRegisters, AValueThatChangesWithinATickIsPerFrame) {
  frame(1, 1, 0.5f, true);
  write({100.0f});
  frame(3, 2, 0.5f, true);
  ASSERT_TRUE(write({110.0f}));
  // Frame 4 is the second frame of tick 2 and runs no logic, so a value set by logic would still
  // be 110. One that reads 111 already moves per frame and is left as written.
  frame(4, 2, 0.75f, false);
  EXPECT_FALSE(write({111.0f}));  // differs from the tick's first frame
}

TEST_F(HighFpsUiRegisters, FieldOfViewScalesOnlyAPerspectiveFromTheProjectionWriter) {
  settings::render_settings().fov_factor.store(0.8f);
  f32 m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, -1, 0};
  // A last row of 0, 0, -1, 0 marks a perspective. Only the first three words of the first two
  // rows are scaled: 3 * 0.8 = 2.4 and 7 * 0.8 = 5.6, while m[3] and the third row stay.
  apply_field_of_view(0x027FBA00, m, 4);
  EXPECT_FLOAT_EQ(m[0], 0.8f);
  EXPECT_FLOAT_EQ(m[2], 2.4f);
  EXPECT_FLOAT_EQ(m[3], 4.0f);
  EXPECT_FLOAT_EQ(m[6], 5.6f);
  EXPECT_FLOAT_EQ(m[8], 9.0f);
  f32 ortho[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
  apply_field_of_view(0x027FBA00, ortho, 4);
  EXPECT_FLOAT_EQ(ortho[0], 1.0f);
  // The last row must match exactly: -0.0 is not accepted for 0, although a float comparison calls
  // them equal.
  f32 negzero[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.0f, 0, -1, 0};
  apply_field_of_view(0x027FBA00, negzero, 4);
  EXPECT_FLOAT_EQ(negzero[0], 1.0f);
  // Another caller's matrix is not scaled; a second pass would have turned 0.8 into 0.64.
  apply_field_of_view(0x02790120, m, 4);
  EXPECT_FLOAT_EQ(m[0], 0.8f);
}
}  // namespace
}  // namespace ks::fps60::test
