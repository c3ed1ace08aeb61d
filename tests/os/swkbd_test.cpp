/*
 * Drives the on-screen keyboard exports as a game would, with fake host callbacks in place of a
 * window and controller. A test makes the keyboard or the input form appear, queues host text,
 * Backspace or Enter, and lets SwkbdCalc apply the queue. Results are read from the receiver's
 * guest buffer, the form string, the decide flag and the recorded notification. Keyboard state
 * lives outside the fixture, so SetUp clears the receiver and TearDown hides the keyboard.
 */
#include "os/swkbd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <optional>
#include <string>

#include "core/thunks.h"
#include "hle_call.h"
#include "os/host_input.h"

namespace {
using namespace ks;
using ::testing::HasSubstr;
using test::be32;
using test::put_be32;

constexpr u32 kPlus = 0x400;
// The host callbacks are plain function pointers and cannot capture the fixture, so their data
// sits in globals that SetUp resets. An empty g_text_entry means the callback has not run.
input::InputSnapshot g_snapshot;
std::optional<bool> g_text_entry;
input::InputSnapshot fake_snapshot() { return g_snapshot; }
void fake_text_entry(bool on) { g_text_entry = on; }

// The receiver's notification function: records what it was called with.
struct Notified {
  // The words start as 0xFFFFFFFF so that zeros passed by a notification can be told from no call.
  int calls = 0;
  u32 r3 = 0, r4 = 0, word0 = 0xFFFFFFFF, word1 = 0xFFFFFFFF;
};
Notified g_notified;
void receiver_function(GuestContext* c, u8*) {
  ++g_notified.calls;
  g_notified.r3 = c->gpr[3];
  g_notified.r4 = c->gpr[4];
  g_notified.word0 = be32(c->gpr[4]);
  g_notified.word1 = be32(c->gpr[4] + 4);
}

class Swkbd : public ::testing::Test {
 protected:
  static constexpr u32 kArg = 0x30000000;
  static constexpr u32 kReceiver = 0x30001000;
  static constexpr u32 kVtable = 0x30001100;
  static constexpr u32 kBuffer = 0x30002000;
  static constexpr u32 kInitial = 0x30003000;

  void SetUp() override {
    mem::reserve_guest_memory();
    // Keeps the default name independent of the environment, and removes the value that another
    // test sets without restoring.
    unsetenv("KS_NAME");
    g_snapshot = {};
    g_text_entry.reset();
    g_notified = {};
    hle::set_host_input({&fake_snapshot, nullptr, &fake_text_entry});
    // The thunk is made once for the whole run, while the guest words that lead to it are
    // rewritten for each test. The keyboard finds the function through the object's first word and
    // then offset 12 of the table.
    static const u32 function = hle::make_thunk(&receiver_function);
    put_be32(kReceiver, kVtable);
    put_be32(kVtable + 12, function);
    std::memset(mem::host_ptr(kArg), 0, 256);
    kbd("SwkbdSetReceiver__3RplFRCQ3_2nn5swkbd11ReceiverArg", {kArg});  // no receiver
  }
  void TearDown() override {
    // Hiding comes first, while the fake callbacks are still installed, because it reports the end
    // of text entry to them.
    kbd("SwkbdDisappearKeyboard__3RplFv");
    hle::set_host_input({});
  }

  u32 kbd(const char* name, std::initializer_list<u32> args = {}) { return test::call_in(ctx, "swkbd", name, args); }
  void calc() { kbd("SwkbdCalc__3RplFRCQ3_2nn5swkbd14ControllerInfo", {0}); }
  bool decided() { return kbd("SwkbdIsDecideOkButton__3RplFPb", {0}) != 0; }

  // Keyboard mode with the receiver object and a buffer of capacity units.
  void appear_keyboard(u32 capacity, const std::u16string& initial = u"") {
    std::memset(mem::host_ptr(kBuffer), 0, 2 * capacity + 16);
    put_units(kBuffer, initial);
    // Receiver object, buffer and capacity are the same three words that SwkbdSetReceiver takes at
    // offsets 0, 4 and 8.
    put_be32(kArg + 168, kReceiver);
    put_be32(kArg + 172, kBuffer);
    put_be32(kArg + 176, capacity);
    EXPECT_EQ(kbd("SwkbdAppearKeyboard__3RplFRCQ3_2nn5swkbd11KeyboardArg", {kArg}), 1u);
  }
  // Without initial the guest gets address 0, while u"" gives it a pointer to an empty string.
  // Both lead to the default name.
  void appear_form(s32 max, const std::optional<std::u16string>& initial = std::nullopt) {
    if (initial) put_units(kInitial, *initial);
    put_be32(kArg + 200, initial ? kInitial : 0);
    put_be32(kArg + 208, static_cast<u32>(max));
    EXPECT_EQ(kbd("SwkbdAppearInputForm__3RplFRCQ3_2nn5swkbd9AppearArg", {kArg}), 1u);
  }
  static void put_units(u32 address, const std::u16string& text) {
    // The loop runs one step past the text to write the terminator, which units_at depends on to
    // stop.
    for (size_t i = 0; i <= text.size(); ++i)
      mem::store_be<u16>(mem::host_ptr(address + 2 * u32(i)), i < text.size() ? text[i] : 0);
  }
  static std::u16string units_at(u32 address) {
    std::u16string text;
    for (u32 a = address; u16 unit = mem::load_be<u16>(mem::host_ptr(a)); a += 2) text.push_back(unit);
    return text;
  }
  std::u16string form_text() { return units_at(kbd("SwkbdGetInputFormString__3RplFv")); }

  GuestContext ctx{};
};

TEST_F(Swkbd, AnEmptyReceiverBufferGetsTheDefaultNameAndTheReceiverIsTold) {
  ::testing::internal::CaptureStderr();
  appear_keyboard(16);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("] swkbd: keyboard shown (type a name, Enter to confirm)\n"));
  EXPECT_EQ(units_at(kBuffer), u"Pell");
  EXPECT_EQ(g_notified.calls, 1);
  EXPECT_EQ(g_notified.r3, kReceiver);
  EXPECT_NE(g_notified.r4, 0u);
  EXPECT_EQ(g_notified.word0, 0u);
  EXPECT_EQ(g_notified.word1, 0u);
  EXPECT_EQ(g_text_entry, true);
  EXPECT_EQ(kbd("SwkbdGetStateKeyboard__3RplFv"), 2u);
}

TEST_F(Swkbd, KsNameIsTheDefaultAndTheGamesOwnTextWins) {
  setenv("KS_NAME", "Ana", 1);
  appear_keyboard(16);
  EXPECT_EQ(units_at(kBuffer), u"Ana");
  appear_keyboard(16, u"Orrin");
  EXPECT_EQ(units_at(kBuffer), u"Orrin");
  // Capacity 4 includes the terminator, so indexes 0 to 2 are read and three units remain.
  appear_keyboard(4, u"Wendeline");  // read while index + 1 < capacity
  EXPECT_EQ(units_at(kBuffer), u"Wen");
}

TEST_F(Swkbd, TypedTextAndEnterApplyAtTheNextCalc) {
  appear_keyboard(16, u"x");
  // The appearance itself has already notified the receiver, so the record is cleared to count
  // only what calc causes.
  g_notified = {};
  hle::swkbd_backspace();
  hle::swkbd_type_text("Abc");
  hle::swkbd_confirm();
  EXPECT_FALSE(decided()) << "nothing happens before SwkbdCalc";
  ::testing::internal::CaptureStderr();
  calc();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("] swkbd: confirmed\n"));
  EXPECT_EQ(units_at(kBuffer), u"Abc") << "deletions first, then the typed units";
  EXPECT_EQ(g_notified.calls, 1);
  EXPECT_TRUE(decided());
  calc();
  EXPECT_EQ(g_notified.calls, 1) << "no change, no notification";
  kbd("SwkbdDisappearKeyboard__3RplFv");
  EXPECT_EQ(g_text_entry, false);
  EXPECT_TRUE(decided()) << "stays decided after hiding";
  EXPECT_EQ(kbd("SwkbdGetStateKeyboard__3RplFv"), 0u);
  appear_keyboard(16);
  EXPECT_FALSE(decided()) << "until the next appearance";
}

TEST_F(Swkbd, EnterWithAnEmptyTextIsDropped) {
  appear_form(0, u"ab");
  for (int i = 0; i < 3; ++i) hle::swkbd_backspace();
  hle::swkbd_confirm();
  calc();
  EXPECT_EQ(form_text(), u"") << "three Backspaces on two units";
  EXPECT_FALSE(decided());
  hle::swkbd_type_text("z");
  calc();
  // The first calc consumed the Enter along with the deletions. Had it stayed queued, the typed z
  // would now be confirmed.
  EXPECT_FALSE(decided()) << "the dropped Enter is not kept";
}

TEST_F(Swkbd, TheInputFormKeepsItsMaximumLength) {
  appear_form(5, u"");
  EXPECT_EQ(form_text(), u"Pell");
  // Four Backspaces remove the default name, so the limit of 5 applies to the typed letters alone.
  for (int i = 0; i < 4; ++i) hle::swkbd_backspace();
  hle::swkbd_type_text("abcdefg");
  calc();
  EXPECT_EQ(form_text(), u"abcde");
  appear_form(3);
  EXPECT_EQ(form_text(), u"Pel");
  // Zero, negative and oversized maximums fall back to 500. The form starts with the four-unit
  // default name, so 496 of the 600 typed letters fit.
  for (s32 max : {0, 600, -1}) {
    appear_form(max, u"");
    hle::swkbd_type_text(std::string(600, 'a'));
    calc();
    EXPECT_EQ(form_text().size(), 500u) << max;
  }
}

TEST_F(Swkbd, PlusConfirmsOnlyWhenPressedWhileShown) {
  // The button is down before the form appears, so the first calc must not take it for a new
  // press. Only the change from released to pressed between two calcs confirms.
  g_snapshot.buttons = kPlus;
  appear_form(10);
  calc();
  EXPECT_FALSE(decided()) << "held since before the keyboard appeared";
  g_snapshot.buttons = 0;
  calc();
  EXPECT_FALSE(decided());
  g_snapshot.buttons = kPlus;
  calc();
  EXPECT_TRUE(decided());
}

TEST_F(Swkbd, TheInputFormStateFollowsAppearAndDisappear) {
  EXPECT_EQ(kbd("SwkbdGetStateInputForm__3RplFv"), 0u);
  appear_form(10);
  EXPECT_EQ(kbd("SwkbdGetStateInputForm__3RplFv"), 2u);
  EXPECT_EQ(kbd("SwkbdDisappearInputForm__3RplFv"), 1u);
  EXPECT_EQ(kbd("SwkbdGetStateInputForm__3RplFv"), 0u);
}

TEST_F(Swkbd, HostTextWhileHiddenIsNotKept) {
  hle::swkbd_type_text("late");
  hle::swkbd_backspace();
  hle::swkbd_confirm();
  // The appearance starts with an empty queue; otherwise the earlier Backspace, text and Enter
  // would act on this form.
  appear_form(10, u"ok");
  calc();
  EXPECT_EQ(form_text(), u"ok");
  EXPECT_FALSE(decided());
}

TEST_F(Swkbd, TypedTextKeepsCodePointsFrom32To0xFFFF) {
  struct Case {
    const char* utf8;
    std::u16string units;
  };
  // C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9. The last two literals are split because a hex
  // escape would otherwise swallow the following letter as another digit.
  const Case cases[] = {
      {"A b", u"A b"},
      {"\xC3\xA9", u"\u00E9"},                      // é
      {"\xE2\x82\xAC", u"\u20AC"},                  // €
      {"\xF0\x9F\x98\x80", u""},                    // above 0xFFFF
      {"\x01\t\n", u""},                            // control characters
      {"\xC3" "A", u"A"},                           // cut short by a plain byte
      {"\xE2\x82" "B", u"B"},
  };
  for (const Case& c : cases) {
    // A non-empty start keeps the default name out, and the Backspace below then leaves only what
    // was typed.
    appear_form(50, u"-");
    hle::swkbd_backspace();
    hle::swkbd_type_text(c.utf8);
    calc();
    EXPECT_EQ(form_text(), c.units) << c.utf8;
  }
}

TEST_F(Swkbd, AReceiverSetForTheInputFormIsPublishedToo) {
  put_be32(kArg, 0);
  put_be32(kArg + 4, kBuffer);
  put_be32(kArg + 8, 3);
  EXPECT_EQ(kbd("SwkbdSetReceiver__3RplFRCQ3_2nn5swkbd11ReceiverArg", {kArg}), 0u);
  // The 0xFF fill shows whether the buffer was written at all, and makes the later text check
  // depend on a real terminator.
  std::memset(mem::host_ptr(kBuffer), 0xFF, 16);
  appear_form(10, u"abcd");
  EXPECT_EQ(mem::host_ptr(kBuffer)[0], 0xFF) << "the input form publishes nothing when it appears";
  hle::swkbd_type_text("e");
  calc();
  EXPECT_EQ(units_at(kBuffer), u"ab") << "capacity 3: two units and the terminator";
  EXPECT_EQ(g_notified.calls, 0) << "no receiver object";
}

TEST_F(Swkbd, CreateSetsUpThreeRoundsOfSubThreadWork) {
  EXPECT_EQ(kbd("SwkbdCreate__3RplFPUcQ3_2nn5swkbd10RegionTypeUiP8FSClient", {0, 0, 0, 0}), 1u);
  for (int round = 0; round < 3; ++round) {
    // Asking does not use up a round; the calc call does. After three of them the answer turns to
    // 0.
    EXPECT_EQ(kbd("SwkbdIsNeedCalcSubThreadFont__3RplFv"), 1u) << round;
    kbd("SwkbdCalcSubThreadFont__3RplFv");
  }
  EXPECT_EQ(kbd("SwkbdIsNeedCalcSubThreadFont__3RplFv"), 0u);
  EXPECT_EQ(kbd("SwkbdIsNeedCalcSubThreadPredict__3RplFv"), 1u) << "counted separately";
}

TEST_F(Swkbd, ConstantAnswers) {
  std::memset(mem::host_ptr(kArg), 0x11, 32);
  EXPECT_EQ(kbd("SwkbdGetDrawStringInfo__3RplFPQ3_2nn5swkbd14DrawStringInfo", {kArg}), 0u);
  // Six words of 0xFFFFFFFF and one zero byte are written, 25 bytes in total, so byte 25 must keep
  // its 0x11.
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(be32(kArg + 4 * i), 0xFFFFFFFFu);
  EXPECT_EQ(mem::host_ptr(kArg)[24], 0);
  EXPECT_EQ(mem::host_ptr(kArg)[25], 0x11);
  EXPECT_EQ(kbd("SwkbdIsDecideCancelButton__3RplFPb", {1}), 0u);
  EXPECT_EQ(kbd("SwkbdInitLearnDic__3RplFPv", {0}), 1u);
}
}  // namespace
