// Programs and registers into uniform modes, masks, bindings, attribute locations and stack
// depths.
#include <gtest/gtest.h>

#include "shaders/context.h"
#include "latte/gpu_registers.h"
#include "shaders/fixtures.h"

using namespace ks::test;

namespace {
// Wraps the groups in one ALU clause, adds a colour export and translates the result. At most two
// kcache entries are used, and missing ones become default values. The pixel inputs are set
// outside the program, so that call has to come before translation.
std::unique_ptr<Translation> pixel(std::vector<la::AluGroup> groups, Registers regs = {}, std::vector<la::KCache> kcache = {}) {
  set_ps_inputs({0});
  la::Program p;
  p.alu(la::ALU, groups, kcache.size() > 0 ? kcache[0] : la::KCache{}, kcache.size() > 1 ? kcache[1] : la::KCache{});
  p.add(export_color(1));
  return translate_ps(p.words(), regs);
}

TEST(ShaderAnalysis, UniformModesAndBufferSizes) {
  // Both reads name constant 5 but different channels, so entries are kept per constant, not per
  // channel.
  auto reg = pixel({group({mov(1, 0, la::cfile(5, 0)), mov(1, 1, la::cfile(5, 2))})});
  EXPECT_EQ(reg->shader->uniformMode, 1);
  ASSERT_EQ(reg->shader->remappedUniforms.size(), 1u);  // two reads, one entry
  EXPECT_EQ(reg->shader->remappedUniforms[0].kind, 1);
  EXPECT_EQ(reg->shader->remappedUniforms[0].index, 5u);
  EXPECT_NE(reg->output.resourceMapping[1].uniformBlockBinding, 0xFF);  // the remapped array lives in ufBlock

  auto window = pixel({group({mov(1, 0, la::kcache0(2, 0))})}, {}, {{1, 1, 2}});
  EXPECT_EQ(window->shader->uniformMode, 1);
  ASSERT_EQ(window->shader->remappedUniforms.size(), 1u);
  EXPECT_EQ(window->shader->remappedUniforms[0].bufferIndex, 1);
  EXPECT_EQ(window->shader->remappedUniforms[0].index, 34u);
  ASSERT_EQ(window->shader->uniformBufferCount, 1u);
  // The entry packs a constant count above the low 12 bits and the buffer index within them. The
  // highest index read is 34, so the count is 35.
  EXPECT_EQ(window->shader->uniformBufferList[0], 35u * 0x1000 + 1);

  // A relative read has no highest index known at translation, so the buffer gets the full 4096
  // constants: 4096 * 0x1000 + 3.
  auto indexed = pixel({group({mov(1, 0, la::rel(la::kcache0(0, 0)))})}, {}, {{3, 1, 0}});
  EXPECT_EQ(indexed->shader->uniformMode, 3);
  EXPECT_EQ(indexed->shader->uniformBufferList[0], 0x1000000u + 3);
  // A pixel shader without ufBlock leaves binding 0 unassigned; the buffer takes 1.
  EXPECT_EQ(indexed->output.resourceMapping[1].uniformBlockBinding, 0xFF);
  EXPECT_EQ(indexed->output.resourceMapping[1].uniformBufferBinding[3], 1);
  EXPECT_EQ(indexed->output.resourceMapping[0].uniformBufferBinding[3], 35);

  // The constant's index is only known at run time, so nothing can be remapped and the list stays
  // empty.
  auto relative = pixel({group({mov(1, 0, la::rel(la::cfile(2, 0)))})});
  EXPECT_EQ(relative->shader->uniformMode, 2);
  EXPECT_TRUE(relative->shader->remappedUniforms.empty());
}

TEST(ShaderAnalysis, ExportMasks) {
  Registers regs;
  // Each colour target has four component bits. 0xF0 fills the second group, so only bit 1 of the
  // output mask is set, giving 2.
  regs.set(0xA08F, 0xF0);
  auto ps = pixel({group({mov(1, 0, la::one())})}, regs);
  EXPECT_EQ(ps->shader->pixelColorOutputMask, 2u);

  set_ps_inputs({});
  la::Program p;
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  // The burst starts at parameter 30 and runs past 31. The mask has 32 bits, so only bits 30 and
  // 31 appear and the rest must not wrap round to the low bits.
  p.add(la::cf_export(la::EXPORT_DONE, 2, 30, 2, {0, 1, 2, 3}, 3, true));
  auto vs = translate_vs(p.words(), {}, nullptr);
  EXPECT_EQ(vs->shader->parameterExportMask, 0xC0000000u);
}

TEST(ShaderAnalysis, TextureBindingsAndAttributeLocations) {
  set_ps_inputs({0});
  la::Tex a, b;
  // Unit 3 is fetched before unit 1 on purpose: the expected bindings follow ascending unit
  // number, not fetch order.
  a.resource = 3;
  b.resource = 1;
  la::Program p;
  p.fetch({la::encode(a), la::encode(b)});
  p.add(export_color(1));
  auto ps = translate_ps(p.words(), Registers().texture(1, 1, 1).texture(1, 3, 5));
  ASSERT_FALSE(ps->has_error());
  // Table 1 packs the used units together, so units 1 and 3 get bindings 0 and 1. Table 0 keeps
  // unit 3 at binding 3. The unit mask 0xA is bits 1 and 3.
  const auto& vk = ps->output.resourceMapping[1];
  EXPECT_EQ(ps->output.textureUnitMask, 0xAu);
  EXPECT_EQ(vk.firstTextureBinding, 0);
  EXPECT_EQ(vk.textureCount, 2);
  EXPECT_EQ(vk.textureBinding[1], 0);
  EXPECT_EQ(vk.textureBinding[3], 1);
  EXPECT_EQ(vk.textureUnitOrder[1], 3);
  EXPECT_EQ(vk.descriptorSet, 1);
  EXPECT_EQ(ps->output.resourceMapping[0].textureBinding[3], 3);
  EXPECT_EQ(ps->shader->textureUnitDim[3], 5u);
  // Unit 0 is never fetched, and 0xFF marks it as having no dimension.
  EXPECT_EQ(ps->shader->textureUnitDim[0], 0xFFu);
  EXPECT_EQ(ps->shader->textureUnitCount, 2);
  EXPECT_EQ(ps->shader->textureUnitList[0], 1);

  FetchShader fetch;
  // Semantic 7 is added before 2, yet locations are given in ascending semantic order: 2 gets 0
  // and 7 gets 1.
  fetch.attribute(attrib(7, 26, 0, 0, 0)).attribute(attrib(2, 26, 0, 0, 0));
  la::Program v;
  v.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
  auto vs = translate_vs(v.words(), {}, &fetch);
  EXPECT_EQ(vs->output.resourceMapping[1].attributeLocation[2], 0);
  EXPECT_EQ(vs->output.resourceMapping[1].attributeLocation[7], 1);
  EXPECT_EQ(vs->output.resourceMapping[0].attributeLocation[7], 1);
  EXPECT_EQ(vs->output.resourceMapping[1].descriptorSet, 0);
}

TEST(ShaderAnalysis, StackDepthsOfMainProgramAndBodies) {
  la::Program p;
  la::AluGroup pred = group({la::op2(0x20, nowrite(0), la::gpr(0, 0), la::gpr(0, 1))});
  p.alu(la::ALU_PUSH_BEFORE, {pred});
  p.alu(la::ALU_PUSH_BEFORE, {pred});
  p.add(la::cf(la::POP, 0, 1, 2));
  // The target counts control-flow instructions from 0, so 5 is the push just after the export,
  // where the subroutine body begins.
  p.add(la::cf_call(5));
  p.add(export_color(1));
  p.alu(la::ALU_PUSH_BEFORE, {pred});
  p.add(la::cf(la::POP, 0, 1, 1));
  p.add(la::cf(la::RETURN));
  std::vector<u32> words = p.words();
  Registers regs;
  LatteTranslatorOptions options = default_options();
  LatteTranslatorOutput output;
  output.Reset();
  LatteTranslatedShader shader{};
  LatteShaderContext ctx{};
  // The stages are run by hand because the depths are read from the context afterwards. Decoding,
  // clause parsing and analysis share ctx, so it has to be initialised and given its shader first.
  LatteShaderContext_Init(&ctx, &options, &output, 1, 1, regs.data());
  ctx.shader = &shader;
  set_ps_inputs({0});
  // The program size is passed in bytes, hence four per word.
  LatteShaderTranslator_DecodeCFProgram(&ctx, words.data(), static_cast<u32>(words.size() * 4));
  LatteShaderTranslator_ParseClauses(&ctx, words.data());
  LatteShaderAnalysis_Run(&ctx);
  ASSERT_FALSE(shader.hasError);
  // A push records the depth after it, 1 and then 2. The pop of two still records 2, the depth
  // before it takes effect.
  EXPECT_EQ(ctx.cfInstructions[0].stackDepth, 1);
  EXPECT_EQ(ctx.cfInstructions[1].stackDepth, 2);
  EXPECT_EQ(ctx.cfInstructions[2].stackDepth, 2);
  EXPECT_EQ(ctx.cfStackDepth, 2);
  ASSERT_EQ(ctx.subroutines.size(), 1u);
  EXPECT_EQ(ctx.subroutines[0].instructions[0].stackDepth, 1);  // a body counts from 0
  EXPECT_EQ(ctx.subroutines[0].stackDepth, 1);
  EXPECT_TRUE(ctx.hasFlowControl);
}

TEST(ShaderAnalysis, PopBelowTheStackFails) {
  set_ps_inputs({0});
  la::Program p;
  // Nothing has been pushed, so this would take the depth from 0 to -1; translation has to report
  // an error.
  p.add(la::cf(la::POP, 0, 1, 1));
  p.add(export_color(0));
  EXPECT_TRUE(translate_ps(p.words(), {})->has_error());
}

TEST(ShaderAnalysis, AttributeRegistersFollowTheSemanticTable) {
  FetchShader fetch;
  fetch.attribute(attrib(9, 26, 0, 0, 0));
  Registers regs;
  // Table slot n feeds register n + 1, so semantic 9 in slot 3 arrives in R4.
  regs.set(0xA0E3, 9);  // SQ_VTX_SEMANTIC_3: GPR 4
  la::Program used;
  // Exporting register 4 makes the program read the attribute. The second program exports register
  // 1, so the attribute is left out and only a note stays in the text.
  used.add(la::cf_export(la::EXPORT_DONE, 1, 60, 4, {0, 1, 2, 3}, 0, true));
  EXPECT_NE(translate_vs(used.words(), regs, &fetch)->text.find("R4f = vec4("), std::string::npos);
  la::Program unused;
  unused.add(la::cf_export(la::EXPORT_DONE, 1, 60, 1, {0, 1, 2, 3}, 0, true));
  EXPECT_NE(translate_vs(unused.words(), regs, &fetch)->text.find("// skipped unused attribute for r4"), std::string::npos);
}
}  // namespace

namespace {
// A texture unit whose resource names the surface of an active colour buffer (same address,
// format and tile mode) records that buffer.
TEST(ShaderAnalysis, TextureReadingAColourBufferIsNoted) {
  // Tile mode 4 matches the colour buffer and 2 does not, while address and format agree in both
  // passes, so the tile mode alone decides the result.
  for (u32 tileMode : {4u, 2u}) {
    Registers regs;
    regs.set(0xA08E, 0xF);                         // CB_TARGET_MASK
    // The texture word stores the address shifted right by 8, so 0x12345600 here and 0x123456
    // there are the same surface.
    regs.set(0xA010, 0x12345600);                  // CB_COLOR0_BASE
    regs.set(0xA028, (0x1A << 2) | (4u << 8));     // CB_COLOR0_INFO: format 0x1A, tile mode 4
    regs.set(0xE000, 1 | (tileMode << 3));         // resource word 0: 2D, tile mode
    regs.set(0xE001, 0x1Au << 26);                 // word 1: format 0x1A
    regs.set(0xE002, 0x123456);                    // word 2: address >> 8
    // The buffer's info word is needed in the global register file as well as in the local set.
    // The global copy outlives the pass, so it is cleared at the end of the loop.
    g_latte_registers.registers[0xA028] = regs.r[0xA028];
    set_ps_inputs({0});
    la::Program p;
    p.fetch({la::encode(la::Tex{})});
    p.add(export_color(0));
    auto t = translate_ps(p.words(), regs);
    ASSERT_FALSE(t->has_error());
    // The value is the colour buffer's number, so 0 is a match with buffer 0 and 0xFF means none.
    EXPECT_EQ(t->shader->textureUnitRenderTarget[0], tileMode == 4 ? 0 : 0xFF) << tileMode;
    g_latte_registers.registers[0xA028] = 0;
  }
}
}  // namespace
