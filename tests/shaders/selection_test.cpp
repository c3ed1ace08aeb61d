// The per-draw shader selection over assembled programs in guest memory and the live
// registers, with the recording renderer as back end: hits, variants, errors, the geometry
// stage, the pixel-shader input table, ageing and eviction.
#include "shaders/selection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "../gx2/pm4_builder.h"
#include "core/betype.h"
#include "core/guest_memory.h"
#include "gx2/pm4.h"
#include "latte/active_shaders.h"
#include "latte/command_processor.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/recording_renderer.h"
#include "latte/surface_copy.h"
#include "shaders/fixtures.h"
#include "shaders/ps_input_table.h"
#include "shaders/registry.h"
#include "shaders/stage_programs.h"

namespace {
using ks::test::export_vertex_program;
using ks::test::place_program;
using ks::test::ring_vertex_program;
namespace mem = ks::mem;
namespace la = latte_asm;
using ks::test::Pm4Builder;
using P = la::Program;

constexpr u32 kVs = 0x20200000, kPs = 0x20210000, kGs = 0x20220000, kCopy = 0x20230000, kEs = 0x20240000;
constexpr u32 kOutside = 0x60000000;

std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

std::vector<u32> pixel_program() {
  P p;
  p.add(ks::test::export_color(1));
  return p.words();
}

// Trailing words after the end of the program make programs that differ only in content.
std::vector<u32> geometry_program(u32 marker = 0) {
  P p;
  p.fetch(ks::test::ring_fetches());
  p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
  p.add(la::cf(la::EMIT_VERTEX));
  p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  std::vector<u32> words = p.words();
  if (marker) words.insert(words.end(), {marker, marker});
  return words;
}

// An empty loop that only loop constant 3 of its stage ends, before the program's own words.
std::vector<u32> with_counted_loop(const std::vector<la::CfWord>& rest) {
  P p;
  la::CfWord start = la::cf(la::LOOP_START_NO_AL);
  start.w1 = la::put(start.w1, la::cf_field::CF_CONST, 3);
  p.add(start);
  p.add(la::cf(la::LOOP_END));
  for (const la::CfWord& w : rest) p.add(w);
  return p.words();
}

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    renderer.apiType = 1;
    g_renderer = &renderer;
    g_finished_frames = 1000;
    LatteShader_InstallHooks();
    ks::test::set_one_input_registers();
    reg(0xA08F) = 0xF;
    reg(0xA0E0) = 0;
    place_program(0xA216, kVs, export_vertex_program());
    place_program(0xA210, kPs, pixel_program());
  }
  void TearDown() override {
    LatteShader_UnloadAll();
    LatteShader_ResetProgramHashCache();
    LatteShader_SetShaderErrorFlag(0);
    g_renderer = nullptr;
  }
  // The geometry stage on: the vertex program from the ES registers, the copy program from
  // the VS registers.
  void geometry_on(u32 marker = 0) {
    reg(0xA290) = 3;
    reg(0xA29B) = 2;
    reg(0xA22B) = 24;
    reg(0xA232) = 8;
    reg(0xA191) = 0;  // the copy shader's parameter 0
    place_program(0xA220, kEs, ring_vertex_program());
    place_program(0xA21B, kGs + 0x100 * marker, geometry_program(marker));
    place_program(0xA216, kCopy, ks::test::copy_shader_words());
  }
  LatteTranslatedShader* draw_meeting_state(u32 k);
  size_t created(u32 type) const {
    size_t n = 0;
    for (const auto& c : renderer.shader_calls) n += c.type == type;
    return n;
  }
  std::vector<std::string> sources_of(u32 type) const {
    std::vector<std::string> texts;
    for (const auto& c : renderer.shader_calls)
      if (c.type == type) texts.push_back(c.source);
    return texts;
  }
  // Draws one state and then another with the stage's program: two translations, each with the
  // text of its own state (firstText only in the first, secondText only in the second; an empty
  // firstText is not checked), each found again through the draw-state cache and past it.
  void expect_a_shader_each(u32 type, const std::function<void()>& setFirst, const std::function<void()>& setSecond,
                            const char* firstText, const char* secondText) {
    auto draw = [&](const std::function<void()>& set) {
      set();
      LatteShader_SelectForDraw();
      EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
      return type == 0   ? LatteShader_GetActiveVertexShader()
             : type == 1 ? LatteShader_GetActivePixelShader()
                         : LatteShader_GetActiveGeometryShader();
    };
    LatteTranslatedShader* first = draw(setFirst);
    LatteTranslatedShader* second = draw(setSecond);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(created(type), 2u) << "the second state was served the first state's shader";
    EXPECT_NE(first, second);
    EXPECT_EQ(first->baseHash, second->baseHash) << "one base hash: the aux hash tells them apart";
    const std::vector<std::string> texts = sources_of(type);
    EXPECT_EQ(texts[0].find(secondText), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(secondText), std::string::npos) << texts[1];
    if (*firstText) {
      EXPECT_NE(texts[0].find(firstText), std::string::npos) << texts[0];
      EXPECT_EQ(texts[1].find(firstText), std::string::npos) << texts[1];
    }
    LatteShader_ResetProgramHashCache();
    EXPECT_EQ(draw(setFirst), first);
    EXPECT_EQ(draw(setSecond), second);
    EXPECT_EQ(created(type), 2u);
  }
  ks::test::RecordingRenderer renderer;
};

TEST_F(Selection, AHitCallsNeitherTheTranslatorNorTheRegistry) {
  LatteShader_SelectForDraw();
  ASSERT_EQ(renderer.shader_calls.size(), 2u);
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
  LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(vs->shaderType, 0u);
  EXPECT_EQ(ps->shaderType, 1u);
  EXPECT_EQ(LatteShader_GetActiveGeometryShader(), nullptr);
  EXPECT_NE(LatteShader_GetActiveFetchShader(), nullptr);
  EXPECT_EQ(LatteShader_FindVertexShader(vs->baseHash, vs->auxHash), vs);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
  EXPECT_EQ(LatteShader_DrawStateVariantCount(), 1u);

  // Rewritten in place and forgotten by the memos: only the registry path would see it.
  P other;
  other.add(ks::test::export_color(2));
  place_program(0xA210, kPs, other.words());
  LatteShader_ResetProgramHashCache();
  LatteShader_SetActiveSelection(nullptr, nullptr, nullptr, nullptr);
  LatteShader_SelectForDraw();
  EXPECT_EQ(renderer.shader_calls.size(), 2u);
  EXPECT_EQ(LatteShader_GetActiveVertexShader(), vs);
  EXPECT_EQ(LatteShader_GetActivePixelShader(), ps);
  EXPECT_NE(LatteShader_GetActiveFetchShader(), nullptr);
}

TEST_F(Selection, AnotherAuxStateAddsAVariantAndBothHit) {
  LatteShader_SelectForDraw();
  LatteTranslatedShader* first = LatteShader_GetActivePixelShader();
  reg(0xA08F) = 0x3;  // colour mask: in the pixel aux hash, not in the draw-state hash
  LatteShader_SelectForDraw();
  LatteTranslatedShader* second = LatteShader_GetActivePixelShader();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->baseHash, first->baseHash) << "one program, two translations under one base hash";
  EXPECT_EQ(created(1), 2u);
  EXPECT_EQ(created(0), 1u) << "the vertex shader comes from the registry";
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
  EXPECT_EQ(LatteShader_DrawStateVariantCount(), 2u);
  for (u32 mask : {0xFu, 0x3u, 0xFu}) {
    reg(0xA08F) = mask;
    LatteShader_SelectForDraw();
    EXPECT_EQ(LatteShader_GetActivePixelShader(), mask == 0xF ? first : second);
  }
  EXPECT_EQ(renderer.shader_calls.size(), 3u);
}

TEST_F(Selection, AnIntegerVertexTextureIsAnotherVariant) {
  // A vertex program that samples unit 0.
  P p;
  la::Tex t;
  t.opcode = 0x10;
  t.resource = 0;
  t.sampler = 0;
  t.srcGpr = 1;
  t.dstGpr = 1;
  p.fetch({la::encode(t)});
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  place_program(0xA216, kVs, p.words());
  reg(0xE460) = 1;
  reg(0xE464) = 1u << 8;  // integer number format
  LatteShader_SelectForDraw();
  LatteTranslatedShader* integer = LatteShader_GetActiveVertexShader();
  ASSERT_EQ(integer->textureUnitCount, 1);
  reg(0xE464) = 0;
  LatteShader_SelectForDraw();
  LatteTranslatedShader* plain = LatteShader_GetActiveVertexShader();
  EXPECT_NE(plain, integer);
  EXPECT_EQ(LatteShader_DrawStateVariantCount(), 2u);
  reg(0xE464) = 1u << 8;
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_GetActiveVertexShader(), integer);
  EXPECT_EQ(created(0), 2u);
}

TEST_F(Selection, AFailedShaderFlagsTheSetOnTheMissAndOnEveryHit) {
  renderer.refused_types = 1u << 1;  // pixel shaders fail
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 1);
  EXPECT_EQ(LatteShader_GetActivePixelShader()->hasError, 1);
  EXPECT_EQ(LatteShader_GetActiveVertexShader()->hasError, 0);
  for (int i = 0; i < 2; ++i) {
    LatteShader_SetShaderErrorFlag(0);
    LatteShader_SelectForDraw();
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 1);
  }
  EXPECT_EQ(renderer.shader_calls.size(), 2u) << "a failed shader is cached like any other";
}

TEST_F(Selection, WithoutAVertexProgramNothingChangesButTheFlag) {
  LatteShader_SelectForDraw();
  LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  for (u32 which : {0xA216u, 0xA217u}) {
    const u32 saved = reg(which);
    reg(which) = 0;
    LatteShader_SelectForDraw();
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 1);
    EXPECT_EQ(LatteShader_GetActiveVertexShader(), vs);
    EXPECT_EQ(LatteShader_GetActivePixelShader(), ps);
    reg(which) = saved;
  }
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
}

TEST_F(Selection, AProgramOutsideGuestMemoryIsNeverRead) {
  for (u32 address : {kOutside, 0x4FFFFF00u}) {
    reg(0xA210) = address / 256;
    reg(0xA211) = 0x200 / 8;
    std::string log = logged([] { LatteShader_SelectForDraw(); });
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 1);
    EXPECT_NE(log.find(fmt::format("Shader program at 0x{:08x}", address)), std::string::npos) << log;
    log = logged([] { LatteShader_SelectForDraw(); });
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 1);
    EXPECT_EQ(log.find("Shader program at"), std::string::npos) << "once per address";
  }
  EXPECT_TRUE(renderer.shader_calls.empty());
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
  // The geometry stage's programs are checked as well.
  geometry_on();
  reg(0xA21B) = kOutside / 256 + 1;
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 1);
  EXPECT_TRUE(renderer.shader_calls.empty());
}

TEST_F(Selection, TheGeometryStageTakesItsProgramsFromTheExportAndCopyRegisters) {
  geometry_on();
  LatteShader_SelectForDraw();
  ASSERT_EQ(renderer.shader_calls.size(), 3u);
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
  LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->shaderType, 2u);
  EXPECT_EQ(gs->auxHash, LatteShader_ComputeGeometryAuxHash(gs, g_latte_registers.registers.data()));
  EXPECT_EQ(gs->vertexRingParameterCount, vs->ringParameterCount);
  EXPECT_NE(renderer.shader_calls[0].source.find("v2g"), std::string::npos) << "the vertex program is the ring writer";
  EXPECT_EQ(renderer.shader_calls[1].type, 1u);
  EXPECT_EQ(renderer.shader_calls[2].type, 2u);
  EXPECT_NE(renderer.shader_calls[2].source.find("EmitVertex();"), std::string::npos);
  EXPECT_EQ(LatteShader_FindGeometryShader(gs->baseHash, gs->auxHash), gs);
}

TEST_F(Selection, OnePixelTranslationWhateverGeometryProgramCameBefore) {
  const u32 markers[] = {0xA, 0xB, 0xC};
  for (u32 m : markers) {
    geometry_on(m);
    LatteShader_SelectForDraw();
  }
  EXPECT_EQ(created(2), 3u);
  EXPECT_EQ(created(1), 3u);
  // Program B again: the same draw state hits; with another interpolation control (which no
  // translation reads) it misses the cache and must find program B's pixel shader, although
  // program C was hashed last.
  geometry_on(0xB);
  LatteShader_SelectForDraw();
  LatteTranslatedShader* afterA = LatteShader_GetActivePixelShader();
  geometry_on(0xC);
  LatteShader_SelectForDraw();
  geometry_on(0xB);
  reg(0xA1B5) = 2;
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 4u);
  EXPECT_EQ(created(1), 3u) << "the pixel shader of program B is found again after program C";
  EXPECT_EQ(LatteShader_GetActivePixelShader(), afterA);
  EXPECT_EQ(created(2), 3u);
}

TEST_F(Selection, PixelInputTable) {
  auto rotl = [](u64 v, u32 n) { return (v << n) | (v >> (64 - n)); };
  std::vector<u32> r(LATTE_REGISTER_COUNT, 0);
  for (u32 i = 0; i < 32; ++i) r[0xA191 + i] = 0x10 + i | (i == 0 ? 1u << 10 : 0) | (i == 1 ? 1u << 12 : 0);
  r[0xA1B3] = 3 | 1u << 8 | 2u << 10;  // three inputs, the position at index 2
  LatteShader_UpdatePSInputs(r.data());
  const LatteShaderPSInputTable* t = LatteShader_GetPSInputTable();
  ASSERT_EQ(t->count, 3u);
  EXPECT_EQ(t->import[0].semanticId, 0x10u);
  EXPECT_EQ(t->import[0].flat, 1);
  EXPECT_EQ(t->import[1].linear, 1);
  EXPECT_EQ(t->import[2].semanticId, 0x40000000u);
  u64 h = 3;  // position index + 1
  for (u32 i = 0; i < 3; ++i) h = rotl(h + r[0xA191 + i], 7);
  EXPECT_EQ(t->hash, h + 0x33);
  EXPECT_EQ(t->pointCoordEnable, 0);

  r[0xA1B3] = 40 | 5u << 15 | 9u << 19;  // 40 inputs read as 32; point coordinates in register 9
  LatteShader_UpdatePSInputs(r.data());
  EXPECT_EQ(t->count, 32u);
  EXPECT_EQ(t->pointCoordEnable, 5);
  EXPECT_EQ(t->pointCoordRegister, 9);
  h = (5ull << 57) | rotl(9, 61);
  for (u32 i = 0; i < 32; ++i) h = rotl(h + r[0xA191 + i], 7);
  EXPECT_EQ(t->hash, h);
  EXPECT_EQ(t->import[2].semanticId, 0x12u);
}

TEST_F(Selection, PruningEvictsAfter300Frames) {
  LatteShader_SelectForDraw();
  g_finished_frames += 299;
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
  g_finished_frames += 1;
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
  EXPECT_EQ(LatteShader_DrawStateVariantCount(), 0u);
  EXPECT_EQ(LatteShader_DrawStateKeyCount(), 0u);
  EXPECT_TRUE(LatteShader_GetActiveVertexShader()->drawStateKeys.empty());
  LatteShader_PruneDrawStateCache();  // empty: nothing to do
  // A hit renews the entry.
  LatteShader_SelectForDraw();
  g_finished_frames += 299;
  LatteShader_SelectForDraw();
  g_finished_frames += 299;
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
}

TEST_F(Selection, OnePruningEvictsAtMostEight) {
  // One pixel program at 20 addresses: 20 draw states sharing their shaders.
  for (u32 i = 0; i < 20; ++i) {
    place_program(0xA210, kPs + 0x100 * i, pixel_program());
    LatteShader_SelectForDraw();
  }
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 20u);
  EXPECT_EQ(renderer.shader_calls.size(), 2u);
  g_finished_frames += 300;
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 12u);
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 4u);
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
}

TEST_F(Selection, UnregisteringAShaderEvictsItsDrawStates) {
  for (u32 i = 0; i < 9; ++i) {
    place_program(0xA210, kPs + 0x100 * i, pixel_program());
    LatteShader_SelectForDraw();
  }
  // A pixel program of its own for a tenth state.
  std::vector<u32> other = pixel_program();
  other.insert(other.end(), {1, 1});
  place_program(0xA210, kPs + 0x2000, other);
  LatteShader_SelectForDraw();
  LatteTranslatedShader* lone = LatteShader_GetActivePixelShader();
  ASSERT_EQ(lone->drawStateKeys.size(), 1u);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 10u);

  LatteShader_RemoveShader(lone->baseHash, lone->auxHash, 1);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 9u);
  EXPECT_EQ(LatteShader_DrawStateKeyCount(), 10u) << "the key waits for the pruning";
  EXPECT_TRUE(lone->drawStateKeys.empty());
  // The dropped key does not count as one of the eight evictions.
  g_finished_frames += 300;
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
  LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
  EXPECT_EQ(LatteShader_DrawStateKeyCount(), 0u);
  // Found no more, the program is translated again.
  const size_t before = renderer.shader_calls.size();
  LatteShader_SelectForDraw();
  EXPECT_EQ(renderer.shader_calls.size(), before + 1);
  delete lone->rendererShader;  // a removed shader stays its remover's
  LatteTranslatedShader_Free(lone);
}

TEST_F(Selection, ADeferredRemovalRecordUnregistersTheShader) {
  LatteShader_SelectForDraw();
  LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  DeferredGpuQueue_PushShaderRemoval(ps->baseHash, ps->auxHash, 1);
  DeferredGpuQueue_Process();
  EXPECT_EQ(LatteShader_FindPixelShader(ps->baseHash, ps->auxHash), nullptr);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
  delete ps->rendererShader;
  LatteTranslatedShader_Free(ps);
}

TEST_F(Selection, DestroyingTheFetchShaderEvictsItsDrawStates) {
  // A fetch program of its own, so that no other test meets the destroyed object.
  ks::test::place_empty_fetch_shader(0x20250000);
  LatteShader_SelectForDraw();
  reg(0xA08F) = 0x3;
  LatteShader_SelectForDraw();  // a second variant of the same entry
  LatteVertexFetch* fetch = LatteShader_GetActiveFetchShader();
  ASSERT_EQ(fetch->drawStateKeys.size(), 1u);
  EXPECT_EQ(LatteShader_DrawStateVariantCount(), 2u);
  LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  LatteVertexFetch_Destroy(fetch);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
  EXPECT_EQ(LatteShader_DrawStateVariantCount(), 0u);
  EXPECT_TRUE(vs->drawStateKeys.empty());
}

TEST_F(Selection, TheFrameEndPrunes) {
  LatteShader_SelectForDraw();
  g_finished_frames += 299;
  LatteCommands_ProcessHostWords(Pm4Builder().packet(LattePM4Opcodes::HLE_PRESENT, {0}).words().data(), 2);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
}

// Two draws through the command processor with the geometry stage on: the first translates
// and creates three shaders, the second none.
TEST_F(Selection, TwoDrawsThroughTheCommandProcessor) {
  geometry_on();
  renderer.on_begin_sequence = [] { LatteShader_SelectForDraw(); };
  Pm4Builder b;
  b.packet(LattePM4Opcodes::DRAW_INDEX_AUTO, {3, 0}).packet(LattePM4Opcodes::HLE_PRESENT, {0});
  b.packet(LattePM4Opcodes::DRAW_INDEX_AUTO, {3, 0});
  LatteCommands_ProcessHostWords(b.words().data(), b.size());
  EXPECT_EQ(renderer.sequences, 2u);
  ASSERT_EQ(renderer.shader_calls.size(), 3u);
  EXPECT_EQ(created(0), 1u);
  EXPECT_EQ(created(1), 1u);
  EXPECT_EQ(created(2), 1u);
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
}

// Two register states of one pixel program with a loop and four texture units whose keys met
// when the loop count was added onto the sum of the other parts (a row a search of those sums
// found): each gets a translation of its own, with its loop bound, alpha test and sampler
// kinds, and finds it again.
TEST_F(Selection, TwoStatesWhoseSumsMetGetShadersOfTheirOwn) {
  P p;
  la::CfWord start = la::cf(la::LOOP_START_NO_AL);
  start.w1 = la::put(start.w1, la::cf_field::CF_CONST, 3);
  p.add(start);
  p.add(la::cf(la::LOOP_END));
  std::vector<std::array<u32, 4>> samples;
  for (u32 unit = 0; unit < 4; ++unit) {
    la::Tex t;
    t.resource = unit;
    t.sampler = unit;
    t.srcGpr = 0;
    t.dstGpr = 1 + unit;
    samples.push_back(la::encode(t));
  }
  p.fetch(samples);
  p.add(ks::test::export_color(1));
  place_program(0xA210, kPs, p.words());
  struct State {
    u32 mask, alpha;
    u32 kinds[4];
    u32 count;
  };
  const State states[] = {{0x0FFFFFFF, 0, {5, 5, 4, 2}, 6}, {0xFFFFFFF0, 8 | 5, {1, 4, 2, 5}, 5}};
  auto draw = [&](const State& st) {
    reg(0xA08F) = st.mask;
    reg(0xA104) = st.alpha;
    for (u32 unit = 0; unit < 4; ++unit) reg(0xE000 + 7 * unit) = st.kinds[unit];
    reg(0xF880 + 3) = st.count;
    LatteShader_SelectForDraw();
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
    return LatteShader_GetActivePixelShader();
  };
  LatteTranslatedShader* first = draw(states[0]);
  LatteTranslatedShader* second = draw(states[1]);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->textureUnitCount, 4);
  // They met: the names packs give them, plus the counts' former term, are one value.
  auto former_count_term = [](u32 count) { return (count | (3 + 1) << 12) * 0x100000001B3ull; };
  EXPECT_EQ(LatteShader_PackAuxHash(first) + former_count_term(6), LatteShader_PackAuxHash(second) + former_count_term(5));
  EXPECT_NE(first, second);
  EXPECT_NE(first->auxHash, second->auxHash);
  ASSERT_EQ(created(1), 2u);
  std::vector<std::string> texts;
  for (const auto& c : renderer.shader_calls)
    if (c.type == 1) texts.push_back(c.source);
  EXPECT_NE(texts[0].find("loopRounds < 6 )"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("loopRounds < 5 )"), std::string::npos) << texts[1];
  EXPECT_EQ(draw(states[0]), first);
  EXPECT_EQ(draw(states[1]), second);
  EXPECT_EQ(created(1), 2u);
}

// Two draw states whose draw-state hashes meet: a 256-byte vertex program at 0x10000500 with a
// pixel program at 0x17931500 (k = 0), the same vertex program at 0x20200000 with another pixel
// program at 0x20210000 (k = 1).
LatteTranslatedShader* Selection::draw_meeting_state(u32 k) {
  std::vector<u32> vertex = export_vertex_program();
  vertex.resize(64, 0);
  P other;
  other.add(ks::test::export_color(2));
  place_program(0xA216, k == 0 ? 0x10000500 : kVs, vertex);
  place_program(0xA210, k == 0 ? 0x17931500 : kPs, k == 0 ? other.words() : pixel_program());
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
  return LatteShader_GetActivePixelShader();
}

// Each gets the pixel shader of its own program, in both orders, and keeps it.
TEST_F(Selection, DrawStatesWhoseHashesMeetGetShadersOfTheirOwn) {
  u64 keys[2];
  for (u32 k = 0; k < 2; ++k) {
    draw_meeting_state(k);
    keys[k] = LatteShader_ComputeDrawStateHash(g_latte_registers.registers.data(), LatteShader_GetPSInputTable()->hash);
  }
  ASSERT_EQ(keys[0], keys[1]) << "the states' hashes meet";
  for (const u32 first : {0u, 1u}) {
    SCOPED_TRACE(first == 0 ? "0x10000500 first" : "0x20200000 first");
    LatteShader_UnloadAll();
    renderer.shader_calls.clear();
    LatteTranslatedShader* shaders[2] = {};
    for (const u32 k : {first, 1 - first}) shaders[k] = draw_meeting_state(k);
    ASSERT_TRUE(shaders[0] && shaders[1]);
    EXPECT_NE(shaders[0], shaders[1]) << "the second state was served the first state's pixel shader";
    EXPECT_EQ(created(1), 2u);
    for (const u32 k : {first, 1 - first}) EXPECT_EQ(draw_meeting_state(k), shaders[k]);
    EXPECT_EQ(created(1), 2u) << "each state finds its shader again";
  }
}

// Drawn in turn frame after frame, each taking the entry from the other, they keep the prune
// list short, and once unused the entry is pruned and the list emptied.
TEST_F(Selection, DrawStatesWhoseHashesMeetDrawnInTurnKeepTwoKeysAtMostOnThePruneList) {
  for (u32 n = 0; n < 200; ++n) {
    draw_meeting_state(n % 2);
    ++g_finished_frames;
    LatteShader_PruneDrawStateCache();
  }
  EXPECT_LE(LatteShader_DrawStateKeyCount(), 2u);
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 1u);
  g_finished_frames += 300;
  for (u32 n = 0; n < 3; ++n) LatteShader_PruneDrawStateCache();
  EXPECT_EQ(LatteShader_DrawStateSetCount(), 0u);
  EXPECT_EQ(LatteShader_DrawStateKeyCount(), 0u);
}

// One program drawn with other loop constants in turn, loaded through the command processor:
// each count is a shader of its own (another aux hash, so another SPIR-V cache key), found
// again when the count comes back; a count of 0 runs 4095 rounds.
struct LoopStage {
  const char* name;
  u32 type;        // the stage's shader type
  u32 firstConst;  // the stage's loop constants in the loop-constant registers
  std::function<void(Selection*)> place;
};

void PrintTo(const LoopStage& s, std::ostream* os) { *os << s.name; }

class LoopConstants : public Selection, public ::testing::WithParamInterface<LoopStage> {
 public:
  void geometry() { geometry_on(); }
};

TEST_P(LoopConstants, EachCountIsAShaderOfItsOwn) {
  const LoopStage& stage = GetParam();
  stage.place(this);
  renderer.on_begin_sequence = [] { LatteShader_SelectForDraw(); };
  constexpr u32 kCounts = 0x20260000;
  auto draw_with_count = [&](u32 count) {
    ks::mem::store_be<u32>(ks::mem::host_ptr(kCounts), count);
    Pm4Builder b;
    b.packet(LattePM4Opcodes::LOAD_LOOP_CONST, {kCounts, 0, stage.firstConst + 3, 1});
    b.packet(LattePM4Opcodes::DRAW_INDEX_AUTO, {3, 0});
    LatteCommands_ProcessHostWords(b.words().data(), b.size());
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
    return stage.type == 0 ? LatteShader_GetActiveVertexShader()
           : stage.type == 1 ? LatteShader_GetActivePixelShader()
                             : LatteShader_GetActiveGeometryShader();
  };
  auto sources = [&] {
    std::vector<std::string> texts;
    for (const auto& c : renderer.shader_calls)
      if (c.type == stage.type) texts.push_back(c.source);
    return texts;
  };
  LatteTranslatedShader* five = draw_with_count(5);
  LatteTranslatedShader* three = draw_with_count(3);
  LatteTranslatedShader* none = draw_with_count(0);
  ASSERT_EQ(sources().size(), 3u);
  EXPECT_NE(sources()[0].find("loopRounds < 5 )"), std::string::npos) << sources()[0];
  EXPECT_NE(sources()[1].find("loopRounds < 3 )"), std::string::npos) << sources()[1];
  EXPECT_NE(sources()[2].find("loopRounds < 4095 )"), std::string::npos) << sources()[2];
  ASSERT_TRUE(five && three && none);
  EXPECT_EQ(three->baseHash, five->baseHash);
  EXPECT_NE(three->auxHash, five->auxHash);
  EXPECT_NE(none->auxHash, five->auxHash);
  EXPECT_NE(none->auxHash, three->auxHash);
  // Graphic packs and dumps name the program alike whatever its counts.
  EXPECT_EQ(LatteShader_PackAuxHash(three), LatteShader_PackAuxHash(five));
  EXPECT_EQ(LatteShader_PackAuxHash(none), LatteShader_PackAuxHash(five));
  EXPECT_EQ(draw_with_count(5), five);
  EXPECT_EQ(draw_with_count(3), three);
  EXPECT_EQ(sources().size(), 3u) << "a count seen before translates nothing";
  // Another constant of the stage, which no loop reads, changes nothing.
  reg(0xF880 + stage.firstConst + 4) = 9;
  EXPECT_EQ(draw_with_count(3), three);
  EXPECT_EQ(sources().size(), 3u);
}

const LoopStage kLoopStages[] = {
    {"Pixel", 1, 0, [](Selection*) { place_program(0xA210, kPs, with_counted_loop({ks::test::export_color(1)})); }},
    {"Vertex", 0, 32,
     [](Selection*) {
       place_program(0xA216, kVs,
                     with_counted_loop({la::cf_export(la::EXPORT, 1, 60, 1), la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true)}));
     }},
    {"Geometry", 2, 64,
     [](Selection* s) {
       static_cast<LoopConstants*>(s)->geometry();
       P p;
       la::CfWord start = la::cf(la::LOOP_START_NO_AL);
       start.w1 = la::put(start.w1, la::cf_field::CF_CONST, 3);
       p.add(start);
       p.add(la::cf(la::LOOP_END));
       p.fetch(ks::test::ring_fetches());
       p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
       p.add(la::cf(la::EMIT_VERTEX));
       p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
       place_program(0xA21B, kGs, p.words());
     }},
};
INSTANTIATE_TEST_SUITE_P(Stages, LoopConstants, ::testing::ValuesIn(kLoopStages), [](const auto& info) { return info.param.name; });

// Two programs whose base hashes meet (one word changed 64 words before the end leaves the
// sum of the two halves as it was): each gets a translation of its own.
TEST_F(Selection, TwoProgramsWhoseBaseHashesMeetGetShadersOfTheirOwn) {
  const std::vector<u32> first = pixel_program();
  ASSERT_EQ(first.size() % 64, 0u);
  // The export's source register, bits 15 to 21.
  const std::vector<u32> second = ks::test::program_whose_sum_meets(first, 0, 16, 22);
  ASSERT_FALSE(second.empty()) << "no one-bit change of the export register keeps the sum";
  const u32 secondGpr = (second[0] >> 15) & 0x7F;
  place_program(0xA210, kPs, first);
  LatteShader_SelectForDraw();
  LatteTranslatedShader* a = LatteShader_GetActivePixelShader();
  place_program(0xA210, kPs + 0x1000, second);
  LatteShader_SelectForDraw();
  LatteTranslatedShader* b = LatteShader_GetActivePixelShader();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->baseHash, b->baseHash);
  EXPECT_NE(a, b) << "the second program was served the first one's shader";
  ASSERT_EQ(created(1), 2u);
  std::vector<std::string> texts;
  for (const auto& c : renderer.shader_calls)
    if (c.type == 1) texts.push_back(c.source);
  EXPECT_NE(texts[1].find(fmt::format("R{}f", secondGpr)), std::string::npos) << texts[1];
  place_program(0xA210, kPs, first);
  LatteShader_SelectForDraw();
  EXPECT_EQ(LatteShader_GetActivePixelShader(), a);
  EXPECT_EQ(created(1), 2u);
}

// Every register the translator reads to write a stage's text is held by that stage's key:
// one program drawn with a register at one value and then another gets two translations,
// each with the text of its own state, and each is found again. Without the part in the key
// the second draw would be served the first state's text.
struct KeyPart {
  const char* name;
  u32 type;  // the stage whose text the register changes
  std::function<void(Selection*)> place;
  u32 reg, first, second;
  const char* firstText;   // in the first state's text only (empty: not checked)
  const char* secondText;  // in the second state's text only
};

void PrintTo(const KeyPart& k, std::ostream* os) { *os << k.name; }

class KeyParts : public Selection, public ::testing::WithParamInterface<KeyPart> {
 public:
  void geometry() { geometry_on(); }
};

// A texture program of one unit (resource 0) whose result the stage exports.
std::vector<u32> sampling_pixel_program() {
  P p;
  la::Tex t;
  t.dstGpr = 1;
  p.fetch({la::encode(t)});
  p.add(ks::test::export_color(1));
  return p.words();
}

TEST_P(KeyParts, EachStateOfARegisterTheTextReadsIsAShaderOfItsOwn) {
  const KeyPart& part = GetParam();
  part.place(this);
  expect_a_shader_each(
      part.type, [&] { reg(part.reg) = part.first; }, [&] { reg(part.reg) = part.second; }, part.firstText,
      part.secondText);
}

void place_sampling_pixel(Selection*) {
  place_program(0xA210, kPs, sampling_pixel_program());
  reg(0xE000) = 1;  // a 2D unit
}

void place_sampling_vertex(Selection*) {
  P p;
  la::Tex t;
  t.dstGpr = 2;
  p.fetch({la::encode(t)});
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  place_program(0xA216, kVs, p.words());
  reg(0xE460 + 4) = 0;
}

// A fetch program of one attribute: semantic 0, 32 bits from vertex buffer 0.
void place_one_attribute_fetch(Selection*) {
  constexpr u32 kFetch = 0x20270000;  // not the fetch program another case destroys
  const u32 words[4] = {0x1 | (160u << 8), 0 | (13u << 22), 0, 0};
  std::memcpy(mem::host_ptr(kFetch), words, sizeof(words));
  reg(0xA225) = kFetch / 256;
  reg(0xA226) = 2;
}

// A geometry program with a counted loop, so that its declared vertex count is the ring's.
void place_looping_geometry(Selection* s) {
  static_cast<KeyParts*>(s)->geometry();
  P p;
  la::CfWord start = la::cf(la::LOOP_START_NO_AL);
  start.w1 = la::put(start.w1, la::cf_field::CF_CONST, 3);
  p.add(start);
  p.add(la::cf(la::LOOP_END));
  p.fetch(ks::test::ring_fetches());
  p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
  p.add(la::cf(la::EMIT_VERTEX));
  p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  place_program(0xA21B, kGs, p.words());
  reg(0xF880 + 64 + 3) = 2;
}

const KeyPart kKeyParts[] = {
    {"PixelUnitIntegerThenNot", 1, place_sampling_pixel, 0xE000 + 4, 1u << 8, 0, "uniform usampler2D textureUnitPS0;",
     "uniform sampler2D textureUnitPS0;"},
    {"PixelUnitNotThenInteger", 1, place_sampling_pixel, 0xE000 + 4, 0, 1u << 8, "uniform sampler2D textureUnitPS0;",
     "uniform usampler2D textureUnitPS0;"},
    {"PixelFrontFaceInput", 1, [](Selection*) {}, 0xA1B4, 0, 0x100 | (1u << 12), "", "gl_FrontFacing"},
    {"VertexUnitKind", 0, place_sampling_vertex, 0xE460, 1, 2, "sampler2D textureUnitVS0", "sampler3D textureUnitVS0"},
    {"VertexUnitIntegerFormat", 0,
     [](Selection* s) {
       place_sampling_vertex(s);
       reg(0xE460) = 1;
     },
     0xE460 + 4, 0, 1u << 8, "uniform sampler2D textureUnitVS0", "usampler2D textureUnitVS0"},
    // Semantic 0 loaded into R1 (SQ_VTX_SEMANTIC_0), then into R3, which nothing reads.
    {"VertexAttributeSemantic", 0, place_one_attribute_fetch, 0xA0E0, 0, 2, "", "skipped unused attribute for r3"},
    {"VertexOutputSemantic", 0, [](Selection*) {}, 0xA185, 5, 6, "passParameterSem5 = ", "skipped export to semanticId 255"},
    {"GeometryInputPrimitive", 2, place_looping_geometry, 0x2256, 4, 1, "layout(triangles) in;", "layout(points) in;"},
    {"GeometryOutputPrimitive", 2, place_looping_geometry, 0xA29B, 2, 1, "triangle_strip", "line_strip"},
    {"GeometryMostVertices", 2, place_looping_geometry, 0xA22B, 24, 48, "max_vertices=3)", "max_vertices=6)"},
    {"GeometryRingItemSize", 2, place_looping_geometry, 0xA232, 8, 4, "max_vertices=3)", "max_vertices=6)"},
    {"GeometryPositionDepthRange", 2, place_looping_geometry, 0xA204, 1u << 19, 0,
     "", "(gl_Position.z + gl_Position.w) / 2.0"},
};
INSTANTIATE_TEST_SUITE_P(Registers, KeyParts, ::testing::ValuesIn(kKeyParts), [](const auto& info) { return info.param.name; });

// Registers whose parts the base hash adds up, set so that the sums of two states meet: each
// state is a shader of its own all the same, as the key mixes each part on its own.
struct KeyPair {
  const char* name;
  u32 type;
  std::vector<std::pair<u32, u32>> first, second;  // register, value
  const char* firstText;
  const char* secondText;
};

void PrintTo(const KeyPair& k, std::ostream* os) { *os << k.name; }

class KeyPairs : public Selection, public ::testing::WithParamInterface<KeyPair> {};

TEST_P(KeyPairs, TwoStatesWhoseSummedPartsMeetAreShadersOfTheirOwn) {
  const KeyPair& pair = GetParam();
  auto set = [](const std::vector<std::pair<u32, u32>>& values) {
    return [&values] {
      for (auto [n, v] : values) reg(n) = v;
    };
  };
  // The parts meet: the base hashes of the two states are one.
  std::vector<u32> a(g_latte_registers.registers.begin(), g_latte_registers.registers.end()), b = a;
  for (auto [n, v] : pair.first) a[n] = v;
  for (auto [n, v] : pair.second) b[n] = v;
  LatteShader_UpdatePSInputs(a.data());
  const u64 tableA = LatteShader_GetPSInputTable()->hash;
  LatteShader_UpdatePSInputs(b.data());
  const u64 tableB = LatteShader_GetPSInputTable()->hash;
  const LatteProgramHash none{0, 0, 0};
  ASSERT_EQ(LatteShader_VertexBaseHash(none, 0, tableA, a.data(), false),
            LatteShader_VertexBaseHash(none, 0, tableB, b.data(), false));
  expect_a_shader_each(pair.type, set(pair.first), set(pair.second), pair.firstText, pair.secondText);
}

constexpr u32 kFlat = 1u << 10;
const KeyPair kKeyPairs[] = {
    // One vertex program (its parameter 0 is semantic 5) ahead of tables [8, 5] and [5 flat].
    {"VertexInputTables", 0, {{0xA1B3, 2}, {0xA191, 8}, {0xA192, 5}}, {{0xA1B3, 1}, {0xA191, 5 | kFlat}},
     "layout(location = 1) out vec4 passParameterSem5;", "layout(location = 0) flat out vec4 passParameterSem5;"},
    {"PixelInputTables", 1, {{0xA1B3, 2}, {0xA191, 1}, {0xA192, 2 | kFlat}}, {{0xA1B3, 2}, {0xA191, 9}, {0xA192, 2}},
     "passParameterSem1;", "passParameterSem9;"},
    // Points add 0x47 to the sum and a rectangle list 0xD; the viewport-control values make up
    // the 0x3A between them in bits the text never reads (bits 0, 2 and 4 stay on in both), so
    // the two states differ only in the points switch of the key.
    {"PointsAndViewportControl", 0, {{0x2256, 0x11}, {0xA206, 0x47D}}, {{0x2256, 1}, {0xA206, 0x437}}, "",
     "float gl_PointSize;"},
};
INSTANTIATE_TEST_SUITE_P(Registers, KeyPairs, ::testing::ValuesIn(kKeyPairs),
                         [](const auto& info) { return info.param.name; });
}  // namespace
