/*
 * Checks the driver that takes the game from its title screen to a wanted room, and the teleport
 * and actor dump tools beside it. The tests play the game's part: they write stage names, the room
 * and the request flag into guest memory, call tick() and read state() or ready_frame(). While the
 * driver is at work, override_input replaces the player's input. Its state is global, so the
 * fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/guest_memory.h"
#include "devtools/playtest.h"
#include "latte/frame_counter.h"
#include "support/temp_dir.h"

namespace {
using namespace ks::playtest;
namespace mem = ks::mem;

// Invented stage names of the lengths the game uses.
const StageNames kNames{"Nmen", "Title", "Sea"};

// All 8 bytes are cleared first, so that "Sea" written over "Title01" leaves no tail. A name may
// have at most 7 characters to keep its closing zero.
void put_name(u32 address, const char* name) {
  std::memset(mem::host_ptr(address), 0, 8);
  std::memcpy(mem::host_ptr(address), name, std::strlen(name));
}

class PlaytestDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_for_test();
    mem::reserve_guest_memory();
    std::memset(mem::host_ptr(0x104741E0), 0, 0x20);
    mem::store_be<u32>(mem::host_ptr(loc::player), 0);
    // Set again for each test, because one of them replaces the names with empty ones.
    set_stage_names(kNames);
    g_finished_frames = 0;
  }
};

TEST_F(PlaytestDriver, InputPatternOver48Frames) {
  enable();
  for (u32 f = 0; f < 96; ++f) {
    g_finished_frames = f;
    // Starts with 16 button bits set and sticks off centre, so the checks below prove that the
    // input is replaced, not merged.
    ks::input::InputSnapshot snap{0xFFFF, 0.5f, -0.5f, 1, 1, 0};
    bool ff = false;
    override_input(snap, ff);
    EXPECT_TRUE(ff);
    EXPECT_EQ(snap.connected, 1);
    EXPECT_EQ(snap.left_x, 0.0f);
    // The pattern repeats every 48 frames: 0x10 is held in frames 0-3 and 16-19, 0x400 in 32-35,
    // and nothing in between. Frame 80, for example, is 32 in its cycle and expects 0x400.
    const u32 m = f % 48;
    const u32 want = m < 4 || (m >= 16 && m < 20) ? 0x10u : (m >= 32 && m < 36) ? 0x400u : 0u;
    EXPECT_EQ(snap.buttons, want) << "frame " << f;
  }
}

TEST_F(PlaytestDriver, WithoutPlaytestModeInputStaysAsItIs) {
  ks::input::InputSnapshot snap{0x10, 0.5f, 0, 0, 0, 1};
  bool ff = false;
  override_input(snap, ff);
  EXPECT_FALSE(ff);
  EXPECT_EQ(snap.buttons, 0x10u);
  EXPECT_EQ(snap.left_x, 0.5f);
}

// Walks through the states in order. Each tick looks at what memory holds at that moment, so the
// names, room and flag must be written before the tick that should react to them.
TEST_F(PlaytestDriver, StatesFromNewGameToDone) {
  enable();
  put_name(loc::stage, "Title01");
  tick();
  EXPECT_EQ(state(), State::NewGame);
  put_name(loc::stage, "Nmen");
  put_name(loc::next_stage, "Sea");
  tick();
  EXPECT_EQ(state(), State::SkipPrologue);
  put_name(loc::stage, "Sea");
  tick();
  EXPECT_EQ(state(), State::RequestStage);
  // A pending request is left to the game first.
  mem::host_ptr(loc::request)[0] = 1;
  tick();
  EXPECT_EQ(state(), State::RequestStage);
  mem::host_ptr(loc::request)[0] = 0;
  tick();
  EXPECT_EQ(state(), State::AwaitArrival);
  // The request is several fields: spawn 0, room 2C followed by FF, and the flag set to 1. The
  // driver waited for the flag to be 0, so it does not overwrite a change already under way.
  EXPECT_EQ(mem::load_be<u16>(mem::host_ptr(loc::next_spawn)), 0);
  EXPECT_EQ(mem::host_ptr(loc::next_room)[0], 0x2C);
  EXPECT_EQ(mem::host_ptr(loc::next_room)[1], 0xFF);
  EXPECT_EQ(mem::host_ptr(loc::request)[0], 1);
  // The game carries out the change; a broken run of ticks starts the count again.
  mem::host_ptr(loc::request)[0] = 0;
  mem::host_ptr(loc::room)[0] = 0x2C;
  g_finished_frames = 100;
  // Ten ticks in the right room, then one in room 2B, which throws the count away. Arrival needs
  // 45 ticks in a row, so after 44 more the state is still AwaitArrival.
  for (int i = 0; i < 10; ++i) tick();
  mem::host_ptr(loc::room)[0] = 0x2B;
  tick();
  mem::host_ptr(loc::room)[0] = 0x2C;
  g_finished_frames = 200;
  for (int i = 0; i < 44; ++i) tick();
  EXPECT_EQ(state(), State::AwaitArrival);
  tick();
  EXPECT_EQ(state(), State::Done);
  // The recorded frame is 200, that of the completed run, and not 100 from the broken one.
  EXPECT_EQ(ready_frame(), 200u);
  ks::input::InputSnapshot snap{0x10, 0, 0, 0, 0, 1};
  bool ff = false;
  override_input(snap, ff);
  EXPECT_FALSE(ff);
  EXPECT_EQ(snap.buttons, 0x10u);
}

TEST_F(PlaytestDriver, WithoutStageNamesTheDriverStaysOff) {
  set_stage_names({});
  enable();
  // Empty names leave the driver inactive even after enable(), so the buttons below pass through.
  EXPECT_FALSE(active());
  ks::input::InputSnapshot snap{0x10, 0, 0, 0, 0, 1};
  bool ff = false;
  override_input(snap, ff);
  EXPECT_EQ(snap.buttons, 0x10u);
}

TEST_F(PlaytestDriver, ArrivalOutsidePlaytestAfter60TicksInGame) {
  // A non-zero player pointer and a stage other than the title count as being in game; enable() is
  // not called here.
  mem::store_be<u32>(mem::host_ptr(loc::player), 0x10600000);
  put_name(loc::stage, "Forest");
  g_finished_frames = 7;
  for (int i = 0; i < 59; ++i) tick();
  put_name(loc::stage, "TitleX");  // back on the title screen restarts the count
  tick();
  put_name(loc::stage, "Forest");
  for (int i = 0; i < 59; ++i) tick();
  EXPECT_EQ(ready_frame(), 0u);
  // The frame changes just before the 60th tick in a row. A count that had survived the title
  // screen would have given 7 instead of 9.
  g_finished_frames = 9;
  tick();
  EXPECT_EQ(ready_frame(), 9u);
}

// The angle is optional and defaults to 0. An entry with fewer than three coordinates, or with a
// blank before ':', is dropped without affecting its neighbours.
TEST(PlaytestTools, TeleportEntries) {
  struct Case {
    const char* text;
    std::vector<Teleport> want;
  } cases[] = {
      {"120:100,20,-300", {{120, 100, 20, -300, 0}}},
      {"5:1,2,3,90;6:4,5,6", {{5, 1, 2, 3, 90}, {6, 4, 5, 6, 0}}},
  };
  EXPECT_EQ(parse_teleports("5:1,2").size(), 0u);
  EXPECT_EQ(parse_teleports("abc").size(), 0u);
  EXPECT_EQ(parse_teleports("5 :1,2,3").size(), 0u);
  for (const auto& c : cases) {
    const auto got = parse_teleports(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tick, c.want[i].tick);
      EXPECT_EQ(got[i].x, c.want[i].x);
      EXPECT_EQ(got[i].z, c.want[i].z);
      EXPECT_EQ(got[i].angle, c.want[i].angle);
    }
  }
  const auto mixed = parse_teleports("5:1,2;;7:1,1,1;");
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].tick, 7u);
}

// A dump is due when a listed frame is later than last and not later than now. With last 309 and
// now 400, frame 310 is still caught although it was skipped over. An unreadable entry such as "x"
// does not hide the 5 after it.
TEST(PlaytestTools, ActorDumpWindows) {
  struct Case {
    const char* text;
    u32 last, now;
    bool due;
  } cases[] = {
      {"0", 0, 100, false},       {"300,300", 0, 299, false}, {"300,300", 299, 300, true},
      {"300,310", 300, 309, false}, {"300,310", 309, 400, true}, {"x,5", 4, 5, true},
  };
  for (const auto& c : cases) EXPECT_EQ(actor_dump_due(c.text, c.last, c.now), c.due) << c.text << " " << c.now;
}

TEST(PlaytestTools, ActorWalkStopsAtLoopsAndMem2End) {
  mem::reserve_guest_memory();
  ks::test::TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Two nodes that point at each other: the walk ends after 4096 visits.
  const u32 a = 0x10700000, b = 0x10700010, actor = 0x10710000;
  // A node holds the address of the next node at +8 and of its actor at +12.
  mem::store_be<u32>(mem::host_ptr(loc::actor_list), a);
  mem::store_be<u32>(mem::host_ptr(a + 8), b);
  mem::store_be<u32>(mem::host_ptr(a + 12), actor);
  mem::store_be<u32>(mem::host_ptr(b + 8), a);
  mem::store_be<u32>(mem::host_ptr(b + 12), 0x02000001);  // not accepted: skipped
  mem::store_be<u16>(mem::host_ptr(actor + 0x0E), 0x1AB);
  s32 count = 0;
  dump_actors(12, count);
  // The 4096 visits alternate between the two nodes and b's actor is skipped, which leaves 2048.
  EXPECT_EQ(count, 2048);
  // Each visit to a gives the same file name, from frame, the id 01AB and the address. The size
  // stays at 1536 bytes, so the file is overwritten and not appended to.
  EXPECT_EQ(std::filesystem::file_size(dir / "actor_12_01AB_10710000.bin"), 1536u);
  mem::store_be<u32>(mem::host_ptr(loc::actor_list), 0);
  count = 0;
  dump_actors(13, count);
  EXPECT_EQ(count, 0);
  std::filesystem::current_path(old);
}

TEST(PlaytestTools, TeleportWritesBothTriplesAndAngles) {
  mem::reserve_guest_memory();
  const u32 player = 0x10720000;
  apply_teleport(player, {0, 100, 20, -300, 0x12345});
  // Each triple is x, y, z, so z is 8 bytes in: at 31C and 308 from the player.
  for (u32 off : {0x314u, 0x300u}) {
    f32 x;
    const u32 bits = mem::load_be<u32>(mem::host_ptr(player + off + 8));
    std::memcpy(&x, &bits, 4);
    EXPECT_EQ(x, -300.0f);
  }
  // Angles are stored as 16 bits, so 0x12345 keeps its low half, 0x2345.
  EXPECT_EQ(mem::load_be<u16>(mem::host_ptr(player + 0x322)), 0x2345);
  EXPECT_EQ(mem::load_be<u16>(mem::host_ptr(player + 0x32A)), 0x2345);
}
}  // namespace
