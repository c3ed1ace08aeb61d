// Draw-only frames: the random-number state, process nodes and the draw phase per guest thread.
#include <thread>

#include "core/os/thread.h"
#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
constexpr u32 kRng = 0x101FF9D4;
constexpr u32 kNode = kScratch + 0x500, kMethod = kNode + 44, kObject = kScratch + 0x700;

struct Seen {
  static inline std::vector<u32> rng_at_start;
  static inline std::vector<u16> field54;
  static inline int updates = 0;
};

class HighFpsDrawOnly : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    Seen::rng_at_start.clear();
    Seen::field54.clear();
    Seen::updates = 0;
    // The game's draw phase advances its generator by one.
    slots.draw_handler = [](GuestContext*, u8*) {
      Seen::rng_at_start.push_back(read32(kRng));
      write32(kRng, read32(kRng) + 1);
    };
    slots.task_node = [](GuestContext* c, u8*) { Seen::field54.push_back(read16(c->gpr[3] + 54)); };
    slots.frame_ctrl_update = [](GuestContext*, u8*) { ++Seen::updates; };
    write32(kRng, 100);
  }
  void draw(bool logic) {
    logic_frame.store(logic);
    hook_draw_handler(&ctx, mem::guest_base);
  }
  // A node whose process method is entry 0x1234 of its object's virtual table; that index is
  // the node's field at +54.
  void node(u32 function) {
    constexpr u32 vtable = kScratch + 0x10000;
    write32(kMethod + 4, kObject);
    write16(kMethod + 8, 0);
    write16(kMethod + 10, 0x1234);
    write16(kMethod + 14, 0);
    write32(kObject, vtable);
    write32(vtable + 0x1234 * 8 + 4, function);
    ctx.gpr[3] = kNode;
  }
};

TEST_F(HighFpsDrawOnly, DrawOnlyFramesStartAndEndWhereTheLogicFrameDid) {
  draw(true);   // starts at 100, ends at 101
  draw(false);  // starts at 100 again, leaves 101
  EXPECT_EQ(read32(kRng), 101u);
  draw(false);
  draw(true);  // the logic sees 101, 102 as if no draw-only frame had run
  EXPECT_EQ(Seen::rng_at_start, (std::vector<u32>{100, 100, 100, 101}));
  EXPECT_EQ(read32(kRng), 102u);
}

TEST_F(HighFpsDrawOnly, NestedPhasesAndTheThirtyLoopLeaveTheGeneratorAlone) {
  loop_mode.store(0);
  draw(true);
  draw(false);
  EXPECT_EQ(read32(kRng), 102u);
  EXPECT_FALSE(rng_end_state_captured());
}

TEST_F(HighFpsDrawOnly, ALoopSwitchForgetsTheCapturedState) {
  draw(true);
  ASSERT_TRUE(rng_end_state_captured());
  loop_mode.store(0);
  set_loop_mode(false);
  EXPECT_FALSE(rng_end_state_captured());
  // The paused 30 fps loop's draw-only pass then writes no old state into the game.
  write32(kRng, 555);
  paused.store(true);
  draw(false);
  EXPECT_EQ(Seen::rng_at_start.back(), 555u);
}

TEST_F(HighFpsDrawOnly, NodesRunWithTheirFieldClearedOnDrawOnlyFrames) {
  node(0x02001234);
  logic_frame.store(false);
  hook_task_node(&ctx, mem::guest_base);
  EXPECT_EQ(read16(kNode + 54), 0x1234);
  logic_frame.store(true);
  hook_task_node(&ctx, mem::guest_base);
  node(0x0272A6B4);  // allowed to run normally
  logic_frame.store(false);
  hook_task_node(&ctx, mem::guest_base);
  EXPECT_EQ(Seen::field54, (std::vector<u16>{0, 0x1234, 0x1234}));
}

TEST_F(HighFpsDrawOnly, ProcessMethodsVirtualAndNot) {
  write32(kMethod + 4, kObject);
  write16(kMethod + 8, 8);       // this-adjustment
  write16(kMethod + 10, 2);      // virtual index 2
  write16(kMethod + 14, 4);      // vtable pointer at adjusted + 4
  write32(kObject + 8 + 4, kScratch + 0x900);
  write32(kScratch + 0x900 + 2 * 8 + 4, 0x02345678);
  u32 adjusted = 0;
  EXPECT_EQ(process_method(kMethod, &adjusted), 0x02345678u);
  EXPECT_EQ(adjusted, kObject + 8);
  write16(kMethod + 10, 0);
  EXPECT_EQ(process_method(kMethod), 0u);
  // A virtual table outside guest memory names no method.
  write16(kMethod + 10, 2);
  write32(kObject + 8 + 4, 0x00000010);
  EXPECT_EQ(process_method(kMethod), 0u);
}

TEST_F(HighFpsDrawOnly, ControllersUpdatedWhileDrawingAreDeferred) {
  slots.draw_handler = [](GuestContext* c, u8* m) {
    c->gpr[3] = kScratch + 0xA00;
    hook_frame_ctrl_update(c, m);
    hook_frame_ctrl_update(c, m);
  };
  draw(true);
  EXPECT_EQ(Seen::updates, 0);
  draw(false);
  logic_frame.store(true);
  hook_frame_ctrl_update(&ctx, mem::guest_base);  // outside a draw phase: at once
  EXPECT_EQ(Seen::updates, 1);
}

TEST_F(HighFpsDrawOnly, TheDrawPhaseBelongsToTheGuestThreadNotTheHostThread) {
  // One guest thread (its record owns the context) resumed on two host threads.
  static GuestContext fiber{};
  static int thread_record = 0;
  fiber.owner = reinterpret_cast<os::Thread*>(&thread_record);
  static bool seen_inside = false;
  seen_inside = false;
  slots.draw_handler = [](GuestContext* c, u8*) {
    std::thread other([c] { seen_inside = in_draw_phase(c); });
    other.join();
  };
  logic_frame.store(true);
  hook_draw_handler(&fiber, mem::guest_base);
  EXPECT_TRUE(seen_inside);
  EXPECT_FALSE(in_draw_phase(&fiber));
  EXPECT_FALSE(in_draw_phase(&ctx));
}
}  // namespace
}  // namespace ks::fps60::test
