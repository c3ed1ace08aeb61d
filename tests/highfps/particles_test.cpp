// Particle and effect words: blends by kind, pairing by age, and the restore.
#include <algorithm>
#include <cmath>

#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
class HighFpsParticles : public Fps60Test {};

// Kind 1 blends the four byte channels one by one, kind 2 treats the upper 16 bits as a value that
// wraps and takes the lower 16 from the latest word, and kind 0 blends the word as a float. In the
// second row 0xFFF0 to 0x0010 is a step of +0x20 across zero, so half of it lands on 0x0000, while
// 0x5678 is carried over whole.
TEST_F(HighFpsParticles, WordKinds) {
  blend_step.store(0.5f);
  struct Case {
    int kind;
    u32 previous, latest, drawn;
  } cases[] = {
      {1, 0x00FF00FF, 0xFF00FF00, 0x80808080},  // channels round half away from zero
      {2, 0xFFF01234, 0x00105678, 0x00005678},  // the short way through 0
      {2, 0x10000000, 0x30000000, 0x20000000},
      {0, bits(2.0f), bits(4.0f), bits(3.0f)},
      {1, 0x11223344, 0x11223344, 0x11223344},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blend_word(c.kind, c.previous, c.latest), c.drawn) << c.kind << " " << std::hex << c.previous;
}

// The last argument is the byte offset of a second vector, and 0xFFFF stands for none. Offset 12
// is word 3, where both arrays hold 1, 1, 1, so it adds 0 to sqrt(3 * 3 + 4 * 4) = 5.
TEST_F(HighFpsParticles, EffectDistanceOfOneVectorAndOfASum) {
  const u32 o[6] = {bits(0), bits(0), bits(0), bits(1), bits(1), bits(1)};
  const u32 n[6] = {bits(3), bits(4), bits(0), bits(1), bits(1), bits(1)};
  EXPECT_FLOAT_EQ(effect_distance(o, n, 0, 0xFFFF), 5.0f);
  EXPECT_FLOAT_EQ(effect_distance(o, n, 0, 12), 5.0f);
}

constexpr u32 kParticle = kScratch + 0x1000;

// A logic frame at 60 fps: the game moves the particle, the driver collects it.
void game_tick(f32 age, f32 x, u32 colour) {
  write32(kParticle + 120, bits(age));
  // Two ticks pair only while this word stays the same, so a test that wants another value must
  // write it after this call.
  write32(kParticle + 124, 7);
  write32(kParticle + 40, bits(x));
  write32(kParticle + 184, colour);
}

TEST_F(HighFpsParticles, APairedParticleIsDrawnBetweenTicksAndRestoredBeforeTheLogic) {
  slots.particle_position = [](GuestContext*, u8*) {};
  ctx.gpr[3] = kParticle;
  // The arguments are the frame number, the tick number, the blend step and whether the frame runs
  // logic. With two frames to a tick, ticks 1 and 2 begin on frames 1 and 3.
  frame(1, 1, 0.5f, true);
  game_tick(1.0f, 10.0f, 0x00FF00FF);
  hook_particle_position(&ctx, mem::guest_base);
  collect_particles();
  frame(3, 2, 0.5f, true);
  game_tick(2.0f, 20.0f, 0xFF00FF00);
  hook_particle_position(&ctx, mem::guest_base);
  collect_particles();
  // The age went from 1 to 2 and word 124 stayed 7, so the two records pair and x becomes 10 + (20
  // - 10) * 0.5 = 15.
  blend_particles();
  EXPECT_FLOAT_EQ(flt(read32(kParticle + 40)), 15.0f);
  EXPECT_EQ(read32(kParticle + 184), 0x80808080u);
  EXPECT_FLOAT_EQ(flt(read32(kParticle + 120)), 2.0f);  // the age is never written
  // The blend is written into the game's own memory, so the latest words must be back before logic
  // runs, or the game would move the particle on from 15 instead of 20.
  restore_particles();
  EXPECT_FLOAT_EQ(flt(read32(kParticle + 40)), 20.0f);
  EXPECT_EQ(read32(kParticle + 184), 0xFF00FF00u);
}

TEST_F(HighFpsParticles, AgeJumpsAndReusedSlotsAreNotPaired) {
  slots.particle_position = [](GuestContext*, u8*) {};
  ctx.gpr[3] = kParticle;
  // After age 1.0 the rows give an age that jumps by 2.5, an age that stands still, and a normal
  // step to 2.0 whose word 124 changed from 7 to 8. A wrong pairing would draw 15 instead of 20.
  struct Case {
    f32 next_age;
    u32 continuity;
  } cases[] = {{3.5f, 7}, {1.0f, 7}, {2.0f, 8}};
  for (const Case& c : cases) {
    clear_particles();
    game_tick(1.0f, 10.0f, 0);
    hook_particle_position(&ctx, mem::guest_base);
    collect_particles();
    game_tick(c.next_age, 20.0f, 0);
    write32(kParticle + 124, c.continuity);
    hook_particle_position(&ctx, mem::guest_base);
    collect_particles();
    blend_step.store(0.5f);
    blend_particles();
    EXPECT_FLOAT_EQ(flt(read32(kParticle + 40)), 20.0f) << c.next_age;
  }
}

// The slot functions below capture nothing, so they hand their readings to the test through static
// members, which the test must clear first.
struct GameLoop {
  static inline std::vector<f32> seen;
  static inline std::vector<f32> drawn;
};

TEST_F(HighFpsParticles, TheGamesLoopNeverSeesABlendedWord) {
  GameLoop::seen.clear();
  GameLoop::drawn.clear();
  reset_frame_rate_for_tests(true);
  settings_frame_rate.store(60);
  loop_mode.store(1);
  game_tick(1.0f, 0.0f, 0);
  // The game's loop reads the particle, then its manager moves it once per logic tick.
  slots.task_calc = [](GuestContext* c, u8* m) {
    // This reading comes before the manager moves the particle, so a blended word left over from
    // the previous frame would show up here.
    GameLoop::seen.push_back(flt(read32(kParticle + 40)));
    hook_particle_manager_calc(c, m);
  };
  slots.particle_manager_calc = [](GuestContext* c, u8* m) {
    write32(kParticle + 120, bits(flt(read32(kParticle + 120)) + 1.0f));
    write32(kParticle + 40, bits(flt(read32(kParticle + 40)) + 10.0f));
    c->gpr[3] = kParticle;
    hook_particle_position(c, m);
  };
  slots.particle_position = [](GuestContext*, u8*) {};
  for (int i = 0; i < 12; ++i) {
    hook_task_calc(&ctx, mem::guest_base);
    GameLoop::drawn.push_back(flt(read32(kParticle + 40)));
  }
  // Ticks put the particle at 0, 10, 20 and so on, so a value that is not a multiple of 10 can
  // only be a blended one.
  for (f32 v : GameLoop::seen) EXPECT_EQ(std::fmod(v, 10.0f), 0.0f) << v;
  // Some frame drew a position between two ticks.
  EXPECT_TRUE(std::any_of(GameLoop::drawn.begin(), GameLoop::drawn.end(),
                          [](f32 v) { return std::fmod(v, 10.0f) != 0.0f; }));
  reset_frame_rate_for_tests(false);
}

TEST_F(HighFpsParticles, ParticlesOutsideGuestMemoryAreLeftOut) {
  slots.particle_position = [](GuestContext*, u8*) {};
  // The particle starts 16 bytes below MEM2, so x at offset 40 would already lie inside it. Being
  // partly in range is not enough to be collected.
  ctx.gpr[3] = 0x0FFFFFF0;
  hook_particle_position(&ctx, mem::guest_base);
  collect_particles();
  hook_particle_position(&ctx, mem::guest_base);
  collect_particles();
  blend_step.store(0.5f);
  blend_particles();  // nothing to write, nothing read
  SUCCEED();
}
}  // namespace
}  // namespace ks::fps60::test
