// Pixel programs drawn on lavapipe: a full-screen triangle into 4 x 4 RGBA32F targets, the
// validation layer silent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shaders/fixtures.h"
#include "shaders/support/lavapipe_harness.h"

using namespace ks::test;

namespace {
struct PixelRun {
  std::unique_ptr<Translation> t;
  HarnessResult result;
};

// Draws a translated pixel shader; inputs[j] is the value of pixel-shader input j.
PixelRun draw_pixels(std::unique_ptr<Translation> t, const std::vector<std::array<float, 4>>& inputs,
                     std::map<u32, HarnessTexture> textures = {}, std::function<void(std::vector<u8>&)> uniforms = {}) {
  // The translation moves into the result first, so the output that the draw points at lives as
  // long as the run. A translation error is recorded but does not stop the draw.
  PixelRun run{std::move(t), {}};
  EXPECT_FALSE(run.t->has_error());
  HarnessDraw d;
  // The vertex shader is built from the shared input table as it stands now. No other translation
  // or set_ps_inputs call may come between translating this shader and drawing it, or its inputs
  // would not match.
  d.vs.glsl = fullscreen_vertex_shader(*LatteShader_GetPSInputTable(), inputs);
  d.fs.output = &run.t->output;
  d.fs.glsl = run.t->text;
  d.fs.ufBlock = uf_block(run.t->output);
  const auto& u = run.t->output.uniformOffsetsVk;
  // Scales of 1 leave fragment coordinates and texture coordinates unchanged, so tests can reason
  // in plain pixel and texel positions.
  put_float(d.fs.ufBlock, u.fragCoordScale, {1, 1, 1, 1});
  for (u32 k = 0; k < 18; k++) put_float(d.fs.ufBlock, u.textureScaleOffset[k], {1, 1});
  // Runs after the defaults, so a test can add its own values or replace the scales set above.
  if (uniforms) uniforms(d.fs.ufBlock);
  d.fs.textures = std::move(textures);
  d.colorTargetMask = run.t->shader->pixelColorOutputMask;
  run.result = Lavapipe::get().draw(d);
  EXPECT_EQ(run.result.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  return run;
}

// The assertion keeps an absent target from being read, but it only leaves this helper; the
// calling test goes on. NaN never compares equal, so NaN results need a check of their own.
void expect_pixel(const HarnessResult& r, u32 target, u32 x, u32 y, std::array<float, 4> expected) {
  ASSERT_FALSE(r.targets[target].empty()) << "target " << target;
  const float* p = r.pixel(target, x, y);
  for (int c = 0; c < 4; c++) EXPECT_FLOAT_EQ(p[c], expected[c]) << "target " << target << " pixel " << x << "," << y << " channel " << c;
}

class LavapipePixel : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so machines without the device report a skip
  // instead of a failure.
  void SetUp() override {
    if (!Lavapipe::get().ok()) GTEST_SKIP() << "no lavapipe device";
  }
};

TEST_F(LavapipePixel, AluEdgeValues) {
  constexpr u32 kInf = 0x7F800000, kNegInf = 0xFF800000;
  set_ps_inputs({0});
  la::Program p;
  // R0 holds the input (0, -0, 5, 0). The infinities are loaded in a group of their own because a
  // group reads registers as they were before it, so R3 is ready only from the next group on.
  p.alu(la::ALU, {group({mov(3, 0, la::literal(0)), mov(3, 1, la::literal(1))}, {kInf, kNegInf}),
                  group({la::op2(0x01, dst(1, 0), la::gpr(0, 0), la::gpr(3, 0))}),  // 0 x inf, non-IEEE: 0
                  group({la::op2(0x64, dst(1, 1), la::gpr(0, 0))}),                 // RECIP_CLAMPED(0): max float
                  group({la::op2(0x67, dst(1, 2), la::neg(la::gpr(0, 1)))}),        // RSQ_CLAMPED(-0): -max float
                  group({la::op2(0x65, dst(1, 3), la::gpr(0, 0))}),                 // RECIP_FF(0): 0
                  group({la::op2(0x02, dst(2, 0), la::gpr(0, 0), la::gpr(3, 0))}),  // MUL_IEEE 0 x inf: NaN
                  group({la::op2(0x03, dst(2, 1), la::gpr(3, 1), la::gpr(0, 2))}),  // max(-inf, 5)
                  group({la::op2(0x62, dst(2, 2), la::gpr(0, 0))}),                 // LOG_CLAMPED(0): -max float
                  group({la::op2(0x00, dst(2, 3), la::gpr(3, 0), la::gpr(0, 2))})});  // inf + 5
  Registers regs;
  // Four mask bits per target: 0xFF enables all channels of targets 0 and 1. The export below
  // covers two registers, sending R1 to target 0 and R2 to target 1.
  regs.set(0xA08F, 0xFF);
  p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 1, true));
  auto run = draw_pixels(translate_ps(p.words(), regs), {{0.0f, -0.0f, 5.0f, 0.0f}});
  constexpr float kMax = std::numeric_limits<float>::max();
  expect_pixel(run.result, 0, 1, 2, {0.0f, kMax, -kMax, 0.0f});
  const float* q = run.result.pixel(1, 3, 3);
  EXPECT_TRUE(std::isnan(q[0]));
  EXPECT_EQ(q[1], 5.0f);
  EXPECT_EQ(q[2], -kMax);
  EXPECT_TRUE(std::isinf(q[3]) && q[3] > 0);
}

TEST_F(LavapipePixel, MovaClampsTheAddressRange) {
  // Relative reads through ARi pick R10 + ARi.x; an address outside -256..255 becomes -256.
  set_ps_inputs({0});
  la::Program q;
  // The input 1.5 becomes address 1, so the relative read of R10 lands on R11 and gives 9, not the
  // 7 in R10. The input 300 is above 255 and becomes -256; it is not held at 255.
  q.alu(la::ALU, {group({mov(10, 0, la::literal(0))}, {float_bits(7.0f)}), group({mov(11, 0, la::literal(0))}, {float_bits(9.0f)}),
                  group({la::op2(0x30, dst(12, 0), la::gpr(12, 0), la::gpr(12, 0))}), group({la::op2(0x16, dst(4, 0), la::gpr(0, 0))}),
                  group({mov(1, 0, la::rel(la::gpr(10, 0)))}), group({la::op2(0x16, dst(4, 1), la::gpr(0, 1))}),
                  group({mov(1, 1, la::gpr(4, 1))}), group({mov(1, 2, la::zero()), mov(1, 3, la::one())})});
  q.add(export_color(1));
  auto run = draw_pixels(translate_ps(q.words(), {}), {{1.5f, 300.0f, 0, 0}});
  const float* px = run.result.pixel(0, 0, 0);
  EXPECT_EQ(px[0], 9.0f);
  EXPECT_EQ(px[1], -256.0f);  // the destination holds the clamped value as a float
}

TEST_F(LavapipePixel, ClauseExampleKeepsGroupSemantics) {
  set_ps_inputs({0, 1, 2});
  la::Program p;
  // Writes no register, but its result is still PV.z for the next group. R4.z was never written
  // and reads 0, so PV.z is 0.
  la::Alu mul = la::op2(0x01, nowrite(2), la::gpr(4, 2), la::one());
  la::Alu add2 = la::op2(0x00, dst(5, 0), la::pv(0), la::pv(2));
  // PV.x is 1.75 and PV.z is 0, so the sum 1.75 is clamped to 1.0 in R5.x.
  add2.dst.clamp = true;
  la::Alu recip = la::op2(0x66, nowrite(0), la::pv(1));
  // The output modifier doubles the result: PV.y is 0 + 0.5, its reciprocal 2, and PS becomes 4,
  // which the last group copies to R5.z.
  recip.omod = 1;
  p.alu(la::ALU, {group({mov(3, 0, la::gpr(1, 0)), la::op2(0x00, dst(4, 1), la::gpr(3, 0), la::gpr(2, 1)), mul}), group({add2, recip}),
                  group({mov(5, 1, la::gpr(4, 1)), mov(5, 2, la::ps())})});
  p.add(export_color(5));
  auto run = draw_pixels(translate_ps(p.words(), {}), {{0, 0, 0, 0}, {1.75f, 0, 0, 0}, {0, 0.5f, 0, 0}});
  // R4.y reads R3.x from before the group (0); PS of group 1 is 2 / R4.y.
  expect_pixel(run.result, 0, 2, 1, {1.0f, 0.5f, 4.0f, 0.0f});
}

TEST_F(LavapipePixel, BranchesFollowThePixelPosition) {
  const Fixture& f = fixture("ps_branches");
  auto run = draw_pixels(f.translate(), {});
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) expect_pixel(run.result, 0, x, y, x < 2 ? std::array<float, 4>{0, 1, 0, 1} : std::array<float, 4>{1, 0, 0, 1});
}

TEST_F(LavapipePixel, PredicatedInstructionsWriteOnlyWhereTheirPredicateHolds) {
  auto run = draw_pixels(fixture("ps_predicated").translate(), {});
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 4; x++) {
      float fx = x + 0.5f;
      bool left = x < 2, lower = y >= 2;
      // Pixel centres lie at x + 0.5. Pixel (3, 0) expects (0, 0.5, 2.0, 0), since 3.5 * 0.5 +
      // 0.25 is 2.0 and the float target does not clamp it; pixel (0, 3) expects (1, 0, 0, 1).
      expect_pixel(run.result, 0, x, y, {left ? 1.0f : 0.0f, left ? 0.0f : 0.5f, lower ? 0.0f : fx * 0.5f + 0.25f, lower ? 1.0f : 0.0f});
    }
}

TEST_F(LavapipePixel, LoopsEndOnTheirBreak) {
  const Fixture& f = fixture("ps_loop");
  auto run = draw_pixels(f.translate(), {});
  // Red rises by 0.25 per column, from 0.25 at x = 0 to 1.0 at x = 3, so one exit shared by all
  // pixels would not pass.
  for (u32 x = 0; x < 4; x++) expect_pixel(run.result, 0, x, 1, {0.25f * (x + 1), 0, 0, 1});
}

TEST_F(LavapipePixel, SubroutineBodyRunsUnderItsOwnMask) {
  const Fixture& f = fixture("ps_subroutine");
  auto run = draw_pixels(f.translate(), {});
  // The body's branch writes R7 only where y < 2.
  expect_pixel(run.result, 0, 1, 0, {1, 1, 0, 1});
  expect_pixel(run.result, 0, 1, 3, {0, 0, 0, 0});
}

// Red is the texel's index x + 2 * y and green is red + 10, so a result tells which texel was
// read: (1, 0) gives 1 and 11, (1, 1) gives 3 and 13.
HarnessTexture two_by_two() {
  HarnessTexture t;
  t.width = t.height = 2;
  t.texels = {0, 10, 0, 1, 1, 11, 0, 1, 2, 12, 0, 1, 3, 13, 0, 1};
  return t;
}

TEST_F(LavapipePixel, SamplingLoadsAndGathers) {
  // In a texture two texels wide and high, (0.75, 0.25) scales to (1.5, 0.5), the centre of texel
  // (1, 0), so neighbouring texels add nothing.
  auto sample = draw_pixels(fixture("ps_sample").translate(), {{0.75f, 0.25f, 0, 0}}, {{0, two_by_two()}});
  // R1.xy = texel (1, 0); R1.zw stay 0.
  expect_pixel(sample.result, 0, 0, 0, {1, 11, 0, 0});

  auto gather = draw_pixels(fixture("ps_gather").translate(), {{0.5f, 0.5f, 0, 0}}, {{0, two_by_two()}});
  // Gathered red of (i0,j1), (i1,j1), (i1,j0), (i0,j0) reordered z, x, y, w.
  expect_pixel(gather.result, 0, 3, 3, {1, 2, 3, 0});

  set_ps_inputs({0});
  la::Tex load;
  load.opcode = 3;
  load.srcGpr = 2;
  load.dstGpr = 1;
  la::Program p;
  // This load takes integer texel coordinates, so the literals are the raw integers 1 and 1, not
  // float bits. R2.w is set to 0 for the mip level.
  p.alu(la::ALU, {group({mov(2, 0, la::literal(0)), mov(2, 1, la::literal(1)), mov(2, 3, la::zero()),
                         la::op2(0x30, dst(3, 0), la::gpr(3, 0), la::gpr(3, 0))},
                        {1, 1})});
  p.fetch({la::encode(load)});
  p.add(export_color(1));
  auto texel = draw_pixels(translate_ps(p.words(), Registers().texture(1, 0, 1)), {{0, 0, 0, 0}}, {{0, two_by_two()}});
  const float* px = texel.result.pixel(0, 0, 0);
  EXPECT_EQ(px[0], 3.0f);
  EXPECT_EQ(px[1], 13.0f);
}

TEST_F(LavapipePixel, ExportMasksAndAlphaTest) {
  auto two = draw_pixels(fixture("ps_two_outputs").translate(), {{0, 0, 0, 0}});
  expect_pixel(two.result, 0, 2, 2, {1, 0, 0, 1});
  // The second output goes to target 2, not 1, so this also checks that target numbers with a gap
  // between them are kept.
  expect_pixel(two.result, 2, 2, 2, {0, 1, 0, 1});

  // This input is the fragment position, so no interpolated values are passed to the draw. Alpha
  // becomes 0.25 * (x + 0.5): 0.125, 0.375, 0.625 and 0.875 across the row, and only the last two
  // exceed the reference 0.5.
  set_ps_inputs({0x40000000});
  la::Program p;
  p.alu(la::ALU, {group({mov(1, 0, la::one()), mov(1, 1, la::zero()), mov(1, 2, la::zero()),
                         la::op2(0x02, dst(1, 3), la::gpr(0, 0), la::literal(0))},
                        {float_bits(0.25f)})});
  p.add(export_color(1));
  Registers regs;
  regs.set(0xA104, 8 | 4);  // alpha test on, greater
  auto t = translate_ps(p.words(), regs);
  // Read before t is moved into draw_pixels; afterwards t is null.
  s32 ref = t->output.uniformOffsetsVk.alphaTestRef;
  auto run = draw_pixels(std::move(t), {}, {}, [&](std::vector<u8>& block) { put_float(block, ref, {0.5f}); });
  for (u32 x = 0; x < 4; x++) {
    const float* px = run.result.pixel(0, x, 0);
    if (x < 2)
      EXPECT_EQ(px[0], 0.0f) << x;  // discarded: the clear colour
    else
      EXPECT_EQ(px[0], 1.0f) << x;
  }
}
}  // namespace

namespace {
TEST_F(LavapipePixel, UniformsArriveAtTheirOffsets) {
  // Remapped uniform registers: register 5 lands in uf_remappedPS[0] at the reported offset.
  set_ps_inputs({0});
  la::Program remapped;
  remapped.alu(la::ALU, {mov4(1, la::cfile(5, 0), la::cfile(5, 1), la::cfile(5, 2), la::cfile(5, 3))});
  remapped.add(export_color(1));
  auto t = translate_ps(remapped.words(), {});
  s32 offset = t->output.uniformOffsetsVk.remapped;
  // Stops here on a negative offset, which would make the callback write outside the block.
  ASSERT_GE(offset, 0);
  auto run = draw_pixels(std::move(t), {{0, 0, 0, 0}}, {}, [&](std::vector<u8>& block) {
    put_float(block, offset, {0.25f, 0.5f, 0.75f, 1.0f});
  });
  expect_pixel(run.result, 0, 2, 2, {0.25f, 0.5f, 0.75f, 1.0f});

  // Uniform buffers: constant 66 of buffer 2 through a locked window, and an indexed read.
  const Fixture& f = fixture("ps_uniform_buffer");
  auto ub = f.translate();
  ASSERT_FALSE(ub->has_error());
  // Set up by hand because draw_pixels has no parameter for uniform buffers; the error and
  // validation checks it makes are repeated below.
  HarnessDraw d;
  d.vs.glsl = fullscreen_vertex_shader(*LatteShader_GetPSInputTable(), {{0, 0, 0, 0}});
  d.fs.output = &ub->output;
  d.fs.glsl = ub->text;
  d.fs.ufBlock = uf_block(ub->output);
  // 4096 constants of four floats, 64 KiB in all. Channel c of constant n is float n * 4 + c, so
  // 66.z is float 266. All others stay 0, so a read from the wrong place shows up as 0.
  std::vector<float> constants(4 * 4096, 0.0f);
  constants[66 * 4 + 2] = 0.125f;  // uf_blockPS2[66].z
  constants[64 * 4 + 0] = 0.375f;  // uf_blockPS2[ARi.x+64].x with ARi.x 0
  std::vector<u8> bytes(constants.size() * 4);
  std::memcpy(bytes.data(), constants.data(), bytes.size());
  d.fs.uniformBuffers[2] = bytes;
  d.colorTargetMask = 1;
  HarnessResult r = Lavapipe::get().draw(d);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(Lavapipe::get().validation_messages(), "");
  // Red comes from the fixed read of constant 66 and green from the indexed read of constant 64.
  expect_pixel(r, 0, 1, 1, {0.125f, 0.375f, 0.0f, 1.0f});
}
}  // namespace
