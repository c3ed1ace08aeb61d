// The menu's open flag, its event queue, the key script and the toast store.
#include <gtest/gtest.h>

#include "platform/sdl.h"
#include "settings/menu_state.h"
#include "ui/menu_window.h"

namespace {
namespace sdl = ks::platform::sdl;
namespace menu = ks::menu;

// Exercises the menu's shared state directly, without drawing anything. Events built by the two
// helpers go to handle_event, which flips the open flag, queues the event or ignores it;
// take_events returns the queue and empties it, so reading a count also clears up for the next
// check. The remaining tests cover the key script's parser and the toast, which is read and
// changed under its mutex.
sdl::Event key(u32 type, s32 k, bool repeat = false) {
  sdl::Event e;
  e.type = type;
  e.key = k;
  e.repeat = repeat;
  return e;
}

sdl::Event pad(u32 type, u8 button) {
  sdl::Event e;
  e.type = type;
  e.button = button;
  return e;
}

class MenuQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    menu::set_open(false);
    menu::take_events();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(MenuQueue, ToggleKeysAndWhatIsQueued) {
  struct Case {
    const char* what;
    sdl::Event event;
    bool open_before;
    bool open_after;
    std::size_t queued;
  };
  // The same event can end differently by state: a repeated F1 is ignored while the menu is closed
  // but queued while it is open, as only a first press toggles.
  const Case cases[] = {
      {"F1 opens", key(sdl::kKeyDown, sdl::kKeyF1), false, true, 0},
      {"F1 repeat is ignored", key(sdl::kKeyDown, sdl::kKeyF1, true), false, false, 0},
      {"F1 repeat with the menu open is queued", key(sdl::kKeyDown, sdl::kKeyF1, true), true, true, 1},
      {"F1 closes", key(sdl::kKeyDown, sdl::kKeyF1), true, false, 0},
      {"Guide opens", pad(sdl::kGamepadButtonDown, menu::kPadGuide), false, true, 0},
      {"Guide release is queued", pad(sdl::kGamepadButtonUp, menu::kPadGuide), true, true, 1},
      {"closed: a key is not queued", key(sdl::kKeyDown, 'a'), false, false, 0},
      {"open: a key is queued", key(sdl::kKeyDown, 'a'), true, true, 1},
      {"open: mouse motion is not", key(sdl::kMouseMotion, 0), true, true, 0},
      {"open: a window event is not", key(sdl::kWindowResized, 0), true, true, 0},
      {"open: wheel is queued", key(sdl::kMouseWheel, 0), true, true, 1},
  };
  for (const auto& c : cases) {
    menu::set_open(c.open_before);
    menu::take_events();
    menu::handle_event(c.event);
    EXPECT_EQ(menu::is_open(), c.open_after) << c.what;
    EXPECT_EQ(menu::take_events().size(), c.queued) << c.what;
  }
}

TEST_F(MenuQueue, The257thEventIsDropped) {
  menu::set_open(true);
  for (int i = 0; i < 300; ++i) menu::handle_event(key(sdl::kKeyDown, 'a' + i % 26));
  const auto events = menu::take_events();
  ASSERT_EQ(events.size(), 256u);
  // The last event kept has index 255, and 255 % 26 is 21, so its key is 'v': the queue keeps the
  // oldest events and drops the newest.
  EXPECT_EQ(events.back().key, 'a' + 255 % 26);
  menu::handle_event(key(sdl::kKeyUp, 'a'));
  EXPECT_EQ(menu::take_events().size(), 1u);
}

TEST_F(MenuQueue, OpenAtClampsAndToggleEndsACapture) {
  // Tabs run from 0 to 6, so 9 becomes 6 and -3 becomes 0.
  menu::open_at(9);
  EXPECT_EQ(menu::current_tab.load(), 6);
  menu::open_at(-3);
  EXPECT_EQ(menu::current_tab.load(), 0);
  EXPECT_TRUE(menu::is_open());
  menu::capture_mode.store(2);
  menu::toggle();
  EXPECT_FALSE(menu::is_open());
  EXPECT_EQ(menu::capture_mode.load(), 0);
}

TEST(MenuKeyScript, ParsesEntriesWithAColon) {
  // Entries without a colon are skipped, the empty one included. Only the first colon splits, so
  // "150:pad:south" gives frame 150 and key "pad:south".
  const auto s = menu::parse_key_script("120:F1,,junk,150:pad:south,7:Left Ctrl");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].frame, 120);
  EXPECT_EQ(s[0].key, "F1");
  EXPECT_EQ(s[1].frame, 150);
  EXPECT_EQ(s[1].key, "pad:south");
  EXPECT_EQ(s[2].key, "Left Ctrl");
}

TEST(MenuToast, ANewToastReplacesTheOldAndRestarts) {
  menu::show_toast("one");
  {
    std::lock_guard lock(menu::toast_mutex());
    // Gives the first toast an end time, so that the negative value found later can only come from
    // the second one.
    menu::toast_state().end = 5;
  }
  menu::show_toast("two");
  std::lock_guard lock(menu::toast_mutex());
  EXPECT_EQ(menu::toast_state().text, "two");
  EXPECT_LT(menu::toast_state().end, 0);
}
}  // namespace
