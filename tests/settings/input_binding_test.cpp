/*
 * Checks the number that stands for a gamepad input and its two text forms, one for display and
 * one that can be parsed back. Codes 0 to 99 are buttons, 100 to 199 are axis directions, 201 to
 * 204 are buttons by their label, and -1 means no binding. Converting to text and back must return
 * the same code for each named input.
 */
#include "settings/input_binding.h"

#include <gtest/gtest.h>

namespace {
using namespace ks::input;

// An axis code is 100 + 2 * axis, plus 1 for the positive direction: 103 is axis 1 positive, Left
// Stick Down, and 199 is axis 49 positive. A trigger shows one name for both directions. Buttons
// and axes without a name show their number.
TEST(InputBinding, DisplayNamesOfPadCodes) {
  const std::pair<ks::s32, const char*> cases[] = {
      {-1, "-"},
      {0, "South"},
      {5, "Guide"},
      {14, "D-pad Right"},
      {15, "Button 15"},
      {99, "Button 99"},
      {100, "Left Stick Left"},
      {103, "Left Stick Down"},
      {105, "Right Stick Right"},
      {108, "Left Trigger"},
      {109, "Left Trigger"},
      {110, "Right Trigger"},
      {111, "Right Trigger"},
      {112, "Axis 6 -"},
      {120, "Axis 10 -"},
      {199, "Axis 49 +"},
      {201, "Button A"},
      {203, "Button X"},
      {204, "Button Y"},
      {205, "Button ?"},
      {200, "Button ?"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(pad_code_display_name(code), text) << code;
}

TEST(InputBinding, ActionAndLabelNames) {
  EXPECT_EQ(action_display_name(0), "A");
  EXPECT_EQ(action_display_name(14), "Left Stick Press");
  EXPECT_EQ(action_display_name(24), "Fast Forward (hold)");
  EXPECT_EQ(action_display_name(25), "?");
  // Compares the characters, as these entries are C strings. This name is separate from the
  // display name above.
  EXPECT_STREQ(action_names[24], "fast_forward");
  EXPECT_EQ(label_name(2), "b");
  EXPECT_EQ(label_name(0), "?");
  EXPECT_EQ(label_name(5), "?");
}

// The prefix selects the kind, and unknown text gives -1, the same as "none". For an axis only '+'
// means positive; another last character, such as '*', counts as negative.
TEST(InputBinding, PadCodeFromText) {
  const std::pair<const char*, ks::s32> cases[] = {
      {"axis:leftx+", 101},
      {"axis:leftx-", 100},
      {"axis:leftx", -1},  // the last character is the direction, leaving "left"
      {"axis:lefty*", 102},
      {"axis:righttrigger+", 111},
      {"axis:nothing+", -1},
      {"axis:+", -1},
      {"label:b", 202},
      {"label:y", 204},
      {"label:", -1},
      {"label:bb", -1},
      {"label:c", -1},
      {"button:a", 0},
      {"button:dpright", 14},
      {"button:?", -1},
      {"button:", -1},
      {"none", -1},
      {"", -1},
      {"a", -1},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(pad_code_from_text(text), code) << text;
}

TEST(InputBinding, PadCodeTextRoundTrips) {
  EXPECT_EQ(pad_code_to_text(-1), "none");
  EXPECT_EQ(pad_code_to_text(101), "axis:leftx+");
  EXPECT_EQ(pad_code_to_text(106), "axis:righty-");
  EXPECT_EQ(pad_code_to_text(202), "label:b");
  EXPECT_EQ(pad_code_to_text(0), "button:a");
  // Inputs without a name are written with '?', which parses to -1. Such codes do not survive the
  // round trip, so the loops below cover only the named ranges.
  EXPECT_EQ(pad_code_to_text(90), "button:?");
  EXPECT_EQ(pad_code_to_text(150), "axis:?-");
  for (ks::s32 code = -1; code <= 14; ++code) EXPECT_EQ(pad_code_from_text(pad_code_to_text(code)), code);
  for (ks::s32 code = 100; code <= 111; ++code) EXPECT_EQ(pad_code_from_text(pad_code_to_text(code)), code);
  for (ks::s32 code = 201; code <= 204; ++code) EXPECT_EQ(pad_code_from_text(pad_code_to_text(code)), code);
}
}  // namespace
