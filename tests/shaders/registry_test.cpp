// The shader registry: chains of one base hash, unregistering, the back-end shader with its
// refusals and graphic-pack texts, the aux hashes and the bulk unload.
#include "shaders/registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "latte/active_shaders.h"
#include "latte/recording_renderer.h"
#include "shaders/replacement_shaders.h"
#include "shaders/selection.h"
#include "shaders/shader_test_util.h"
#include "shaders/text_buffer.h"

namespace {
using ks::test::Registers;

// googletest allows one stderr capture at a time, so f must not start a capture or call this
// function itself.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// n must be 1 to 63: with 0 the right shift would be by 64, which is undefined. A count of 61 acts
// as a rotation to the right by 3.
u64 rotl(u64 v, u32 n) { return (v << n) | (v >> (64 - n)); }

// The caller owns the result until it is registered. That is why many tests end with
// LatteShader_AddToRegistry: TearDown then deletes the shader, while one that was never
// registered, or was removed again, has to be freed by hand.
LatteTranslatedShader* make_shader(u32 type, const char* glsl = "void main(){}") {
  auto* s = new LatteTranslatedShader();
  s->shaderType = type;
  if (glsl) {
    s->glslSource = ShaderTextBuffer_Create(256);
    s->glslSource->add(glsl);
  }
  return s;
}

// Each test gets its own recording renderer, so the call list and the counters start afresh. The
// registry is shared by the whole process and has to be emptied between tests.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1 selects the Vulkan renderer; TranslatorOptions switches to 0 to see the other answer.
    renderer.apiType = 1;
    g_renderer = &renderer;
  }
  void TearDown() override {
    // Unloading comes first, while the renderer is still installed, because deleting a shader also
    // destroys its back-end object.
    LatteShader_UnloadAll();
    g_renderer = nullptr;
  }
  ks::test::RecordingRenderer renderer;
};

// Type 1 is the pixel stage. Adding a, b, c gives a, then a-b, then a-c-b. Removing the head a
// leaves c-b with c as the new head, and removing b leaves c alone. The head changes just when it
// is removed itself, so later additions do not move it.
TEST_F(Registry, ShadersOfOneBaseHashChainBehindTheHead) {
  LatteTranslatedShader* a = make_shader(1);
  LatteTranslatedShader* b = make_shader(1);
  LatteTranslatedShader* c = make_shader(1);
  LatteShader_AddToRegistry(a, 0x10, 1);
  LatteShader_AddToRegistry(b, 0x10, 2);
  LatteShader_AddToRegistry(c, 0x10, 3);
  EXPECT_EQ(LatteShader_FindChain(1, 0x10), a);
  EXPECT_EQ(a->next, c) << "a new shader goes directly behind the head";
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(LatteShader_FindPixelShader(0x10, 2), b);
  EXPECT_EQ(LatteShader_FindPixelShader(0x10, 4), nullptr);
  EXPECT_EQ(LatteShader_FindVertexShader(0x10, 2), nullptr) << "each stage has its own registry";

  // The arguments are base hash, aux hash and type. Adding takes the type from the shader, but
  // removal has to be told it.
  LatteShader_RemoveShader(0x10, 1, 1);
  EXPECT_EQ(LatteShader_FindChain(1, 0x10), c) << "the head's successor heads the chain";
  EXPECT_EQ(LatteShader_FindPixelShader(0x10, 1), nullptr);
  EXPECT_EQ(LatteShader_FindPixelShader(0x10, 2), b);
  EXPECT_EQ(a->next, nullptr);
  LatteShader_RemoveShader(0x10, 2, 1);
  EXPECT_EQ(c->next, nullptr) << "a shader inside the chain is unlinked";
  LatteShader_RemoveShader(0x10, 3, 7);  // an unknown type is ignored
  // c is still registered, so TearDown deletes it and it is not freed below with a and b.
  EXPECT_EQ(LatteShader_FindPixelShader(0x10, 3), c);
  // Removal leaves the records to their owner.
  LatteTranslatedShader_Free(a);
  LatteTranslatedShader_Free(b);
}

TEST_F(Registry, DeletingAShaderDestroysItsBackEndShader) {
  LatteTranslatedShader* s = make_shader(0);
  LatteShader_AddToRegistry(s, 0x20, 0);
  LatteShader_CreateRendererShader(s);
  ASSERT_NE(s->rendererShader, nullptr);
  EXPECT_EQ(renderer.shader_stats->live.load(), 1u);
  // Deletion does two things, both checked below: it destroys the back-end object, taking the live
  // count from 1 to 0, and it unlinks the shader. s dangles from here on, so the lookup goes by
  // hash.
  LatteShader_Delete(s);
  EXPECT_EQ(renderer.shader_stats->live.load(), 0u);
  EXPECT_EQ(LatteShader_FindVertexShader(0x20, 0), nullptr);
}

// EXPECT_EXIT runs its block in a child process, so the shaders made there and the changed
// registry never reach the other tests. The first block has no chain at all for its base hash.
TEST_F(Registry, AShaderMissingFromItsChainIsFatal) {
  EXPECT_EXIT(
      {
        LatteTranslatedShader* s = make_shader(2);
        s->baseHash = 0x30;
        LatteShader_Delete(s);
      },
      testing::ExitedWithCode(1), "lib_assert failed");
  // Here the chain exists but holds another shader of the same base hash and type, so finding a
  // chain is not enough: the very record must be in it.
  EXPECT_EXIT(
      {
        LatteShader_AddToRegistry(make_shader(2), 0x30, 0);
        LatteTranslatedShader* stray = make_shader(2);
        stray->baseHash = 0x30;
        LatteShader_Delete(stray);
      },
      testing::ExitedWithCode(1), "lib_assert failed");
}

TEST_F(Registry, TheBackEndGetsTheTextAndTheShaderLosesIt) {
  LatteTranslatedShader* s = make_shader(2, "geometry text");
  // The hashes are set by hand because the back-end shader is created before registration, and the
  // call recorded below must already carry them.
  s->baseHash = 0x40;
  s->auxHash = 0x41;
  LatteShader_CreateRendererShader(s);
  ASSERT_EQ(renderer.shader_calls.size(), 1u);
  const auto& call = renderer.shader_calls[0];
  EXPECT_EQ(call.type, 2u);
  EXPECT_EQ(call.baseHash, 0x40u);
  EXPECT_EQ(call.auxHash, 0x41u);
  EXPECT_EQ(call.source, "geometry text");
  EXPECT_TRUE(call.isGameShader);
  EXPECT_FALSE(call.isGfxPackShader);
  // The text buffer is released once the back end has the source, so nothing may read glslSource
  // after this step.
  EXPECT_EQ(s->glslSource, nullptr);
  EXPECT_EQ(s->hasError, 0);
  LatteShader_finishCompilation(s);
  EXPECT_EQ(renderer.shader_stats->waits.load(), 1u);
  LatteShader_AddToRegistry(s, 0x40, 0x41);
}

TEST_F(Registry, ARefusedBackEndMarksTheShader) {
  // With all bits set, the pixel type is refused along with the rest.
  renderer.refused_types = ~0u;
  LatteTranslatedShader* s = make_shader(1);
  LatteShader_CreateRendererShader(s);
  EXPECT_EQ(s->hasError, 1);
  EXPECT_EQ(s->rendererShader, nullptr);
  EXPECT_EQ(s->glslSource, nullptr);
  // Finishing must cope with a null rendererShader: it logs that it skipped the shader and waits
  // for nothing, so the wait count stays 0.
  const std::string log = logged([&] { LatteShader_finishCompilation(s); });
  EXPECT_NE(log.find("LatteShader_finishCompilation(): Skipped because of error in shader 0"), std::string::npos) << log;
  EXPECT_EQ(renderer.shader_stats->waits.load(), 0u);
  LatteShader_AddToRegistry(s, 0, 0);
}

TEST_F(Registry, AShaderWithATranslationErrorIsNotCompiled) {
  LatteTranslatedShader* s = make_shader(1);
  s->baseHash = 0xABC;
  s->hasError = 1;
  const std::string log = logged([&] { LatteShader_CreateRendererShader(s); });
  // The base hash is printed as 16 hex digits with leading zeros, so 0xABC appears as
  // 0000000000000abc.
  EXPECT_NE(log.find("Unable to compile shader 0000000000000abc"), std::string::npos) << log;
  EXPECT_TRUE(renderer.shader_calls.empty());
  LatteShader_AddToRegistry(s, 0xABC, 0);
}

TEST_F(Registry, RefusedVertexHashesNeverReachTheBackEndEvenWithAReplacement) {
  for (u64 hash : {0x15BC7EDF9DE2ED30ull, 0x24838B84D15A1DA1ull, 0x83A697D61A3B9202ull, 0x97BC44A5028381C6ull}) {
    // A replacement is on offer for exactly this hash, aux hash and stage, so the refusal must
    // hold even when the game's own text would not be used.
    ks::graphic_packs::set_replacement_shader(hash, 0, 0, "replacement");
    LatteTranslatedShader* s = make_shader(0, "game text");
    s->baseHash = hash;
    const std::string log = logged([&] { LatteShader_CreateRendererShader(s); });
    EXPECT_NE(log.find("Filtered shader to avoid AMD crash"), std::string::npos) << log;
    EXPECT_EQ(s->hasError, 1);
    EXPECT_EQ(s->rendererShader, nullptr);
    // Unlike a shader the back end turned down, which loses its text, this one keeps it. The
    // assertion stops the test before the next line would read through a null pointer.
    ASSERT_NE(s->glslSource, nullptr) << "a refused shader keeps its text";
    EXPECT_EQ(s->glslSource->view(), "game text");
    LatteShader_AddToRegistry(s, hash, 0);
    EXPECT_EQ(LatteShader_FindVertexShader(hash, 0), s) << "it stays registered";
    // Replacements are not part of the shader registry, so TearDown does not remove them;
    // std::nullopt takes this one out.
    ks::graphic_packs::set_replacement_shader(hash, 0, 0, std::nullopt);
  }
  EXPECT_TRUE(renderer.shader_calls.empty());
  // The same hash as a pixel shader is not refused.
  LatteTranslatedShader* ps = make_shader(1);
  // One of the four hashes again, now with type 1: the filter has to look at the stage as well as
  // the hash.
  ps->baseHash = 0x24838B84D15A1DA1ull;
  LatteShader_CreateRendererShader(ps);
  EXPECT_EQ(ps->hasError, 0);
  LatteShader_AddToRegistry(ps, ps->baseHash, 0);
}

TEST_F(Registry, AGraphicPackTextReplacesTheTranslation) {
  // Keyed by base hash, aux hash and type, which match the shader below.
  ks::graphic_packs::set_replacement_shader(0x50, 0x51, 1, "pack text");
  LatteTranslatedShader* s = make_shader(1, "game text");
  s->baseHash = 0x50;
  s->auxHash = 0x51;
  s->packAuxHash = 0x51;
  LatteShader_CreateRendererShader(s);
  // Removed before the first assertion, so a failure there cannot leave the replacement to later
  // tests.
  ks::graphic_packs::set_replacement_shader(0x50, 0x51, 1, std::nullopt);
  ASSERT_EQ(renderer.shader_calls.size(), 1u);
  EXPECT_EQ(renderer.shader_calls[0].source, "pack text");
  EXPECT_TRUE(renderer.shader_calls[0].isGfxPackShader);
  EXPECT_EQ(s->isGfxPackShader, 1);
  EXPECT_EQ(s->glslSource, nullptr);
  LatteShader_AddToRegistry(s, 0x50, 0x51);
}

// The names graphic packs give a pixel program stay the sums they always were; the key of
// each state is another value, and no two of these states share one.
TEST_F(Registry, PixelAuxHash) {
  LatteTranslatedShader ps{};
  ps.shaderType = 1;
  struct Case {
    const char* name;
    u32 mask, alpha;
    std::vector<std::pair<u32, u32>> units;  // unit, dimension
    // The pack name starts as the mask. If bit 3 of alpha is set, the low three bits are added,
    // the sum is rotated by 61 and 1 is added: mask 8 with function 0 gives 8, then 1, then 2, the
    // same as a plain mask of 2. Each unit then rotates by 3 and adds its dimension: mask 3 with
    // dimensions 1 and 4 gives 25, then 204.
    u64 packName;
  } cases[] = {
      {"alpha test off, no texture", 0xF, 7, {}, 0xF},
      {"alpha function 7", 0xF, 8 | 7, {}, rotl(0x16, 61) + 1},
      {"two units", 0x3, 0, {{2, 1}, {5, 4}}, rotl(rotl(0x3, 3) + 1, 3) + 4},
      // The sums of these two meet; their keys must not.
      {"alpha test on, mask 8", 0x8, 8, {}, 2},
      {"alpha test off, mask 2", 0x2, 0, {}, 2},
  };
  std::set<u64> keys;
  for (const Case& c : cases) {
    Registers r;
    r.set(0xA08F, c.mask).set(0xA104, c.alpha);
    // ps is reused for all cases, so the count is reset. Entries of an earlier case may remain in
    // the list beyond the count and must not affect the hash.
    ps.textureUnitCount = 0;
    for (auto [unit, dim] : c.units) {
      ps.textureUnitList[ps.textureUnitCount++] = static_cast<u8>(unit);
      r.set(0xE000 + 7 * unit, dim | 0xFFFFFFF8u);  // only bits 0-2 count
    }
    EXPECT_EQ(LatteShader_ComputePackAuxHash(&ps, r.data()), c.packName) << c.name;
    const u64 key = LatteShader_ComputePixelAuxHash(&ps, r.data());
    // insert reports false for a key already in the set, so each state is compared with all
    // earlier ones.
    EXPECT_TRUE(keys.insert(key).second) << c.name << " shares its key";
    r.set(0xE000 + 7 * 9, 3).set(0xA105, 0xFF);  // a unit the program does not read, another register
    EXPECT_EQ(LatteShader_ComputePixelAuxHash(&ps, r.data()), key) << c.name;
  }
}

TEST_F(Registry, VertexAuxHash) {
  LatteTranslatedShader vs{};
  Registers r;
  // Strides of buffers 0 to 3, four registers apart. All are set, so a hash that took in a buffer
  // outside the mask would show.
  r.set(0xA2B5, 16).set(0xA2B9, 32).set(0xA2BD, 48).set(0xA2C1, 64);
  std::set<u64> keys;
  // The lambda sees vs and r by reference and hashes their present state. Every call needs a state
  // not checked before, since a repeated key fails the insert.
  auto check = [&](u64 packName, const char* what) {
    EXPECT_EQ(LatteShader_ComputePackAuxHash(&vs, r.data()), packName) << what;
    EXPECT_TRUE(keys.insert(LatteShader_ComputeVertexAuxHash(&vs, r.data())).second) << what << " shares its key";
  };
  check(0, "no stream-out, no textures");
  vs.hasStreamout = 1;
  vs.streamoutBufferMask = 0b1010;
  check(rotl(32, 7) + 64, "buffers 1 and 3");
  // Both pairs give the same pack name: 32 * 128 + 64 = 4160 and 31 * 128 + 192 = 4160. The keys
  // must still differ.
  r.set(0xA2B9, 31).set(0xA2C1, 64 + 128);
  check(rotl(32, 7) + 64, "other strides whose sum meets the first's");
  r.set(0xA2B9, 32).set(0xA2C1, 64);
  // streamoutBufferMask keeps its bits on purpose: with hasStreamout at 0 the strides must drop
  // out of the name, leaving the texture part alone.
  vs.hasStreamout = 0;
  vs.textureUnitCount = 2;
  vs.textureUnitList[0] = 1;
  vs.textureUnitList[1] = 3;
  r.texture(0, 1, 1, true).texture(0, 3, 1, false);
  check(0x333u, "only the integer unit counts");
  r.texture(0, 3, 1, true);
  check(rotl(0x333, 7) + 0x333, "both integer");
  // The pack name is 0x333 whichever of the two units is integer, so the key has to record which
  // one it is.
  r.texture(0, 1, 1, false);
  check(0x333u, "the other unit integer");
}

TEST_F(Registry, CompletionTakesTheRendererMappingOffsetsAndAuxHash) {
  Registers regs;
  regs.set(0xA08F, 0x7);
  LatteTranslatorOutput out;
  // Reset comes before the fields are filled in. Offsets not set below stay at -1, as pointSize
  // shows.
  out.Reset();
  out.shader = make_shader(1);
  // A leftover entry for unit 9, which completion must throw away and not append to.
  out.shader->textureScaleOffsets.push_back({9, 9, nullptr});
  // Bits 0 and 2, matching the two scale offsets set below, so the rebuilt list has entries for
  // units 0 and 2 in that order.
  out.textureUnitMask = 0x5;
  out.streamoutBufferMask = 0x2;
  out.uniformOffsetsVk.alphaTestRef = 32;
  out.uniformOffsetsVk.uniformBlockSize = 96;
  out.uniformOffsetsVk.textureScaleOffset[0] = 48;
  out.uniformOffsetsVk.textureScaleOffset[2] = 64;
  // A decoy: the Vulkan offset 32 must be taken and not this 7. The two resource mappings, 10 and
  // 11, play the same game.
  out.uniformOffsetsGl.alphaTestRef = 7;
  out.resourceMapping[0].uniformBlockBinding = 10;
  out.resourceMapping[1].uniformBlockBinding = 11;
  // The flag chooses the aux hash: true computes it from the registers and ignores the number
  // after it, false stores that number, as the call with 0x99 shows.
  LatteTranslatedShader* s = LatteShader_CreateFromTranslatorOutput(&out, 0x60, true, 0, regs.data());
  EXPECT_EQ(s->baseHash, 0x60u);
  EXPECT_EQ(s->auxHash, LatteShader_ComputePixelAuxHash(s, regs.data())) << "the pixel aux hash of the registers";
  EXPECT_EQ(LatteShader_PackAuxHash(s), 0x7u) << "the name packs give it";
  EXPECT_EQ(s->resourceMapping.uniformBlockBinding, 11) << "the Vulkan renderer's mapping";
  EXPECT_EQ(s->textureUnitMask, 0x5u);
  EXPECT_EQ(s->hasStreamout, 1);
  EXPECT_EQ(s->uniformOffsets.alphaTestRef, 32);
  EXPECT_EQ(s->uniformOffsets.uniformBlockSize, 96u);
  EXPECT_EQ(s->uniformOffsets.pointSize, -1);
  ASSERT_EQ(s->textureScaleOffsets.size(), 2u) << "rebuilt from scratch";
  EXPECT_EQ(s->textureScaleOffsets[0].texUnit, 0u);
  EXPECT_EQ(s->textureScaleOffsets[1].texUnit, 2u);
  EXPECT_EQ(s->textureScaleOffsets[1].uniformOffset, 64);
  EXPECT_EQ(s->textureScaleOffsets[1].value, nullptr);
  EXPECT_EQ(LatteShader_CreateFromTranslatorOutput(&out, 0x60, false, 0x99, regs.data())->auxHash, 0x99u)
      << "a stored aux hash";
  EXPECT_EQ(LatteShader_PackAuxHash(s), 0x7u) << "the name packs give it, from the registers";
  // out still holds the same shader, so changing its type sends the next completion through the
  // geometry hash.
  s->shaderType = 2;
  EXPECT_EQ(LatteShader_CreateFromTranslatorOutput(&out, 0x60, true, 0, regs.data())->auxHash,
            LatteShader_ComputeGeometryAuxHash(s, regs.data()));
  // This shader was never registered, so TearDown would not delete it.
  LatteTranslatedShader_Free(s);
}

TEST_F(Registry, TranslatorOptions) {
  LatteTranslatorOptions o;
  // This switch outlives the test, so it is turned off again below. One options record serves all
  // three calls, which shows that each call overwrites the values of the one before.
  LatteShader_SetRoundModeControl(true);
  LatteShader_GetTranslatorOptions(&o, true);
  EXPECT_EQ(o.useGeometryShader, 1);
  EXPECT_EQ(o.globalSwitch, 1);
  EXPECT_EQ(o.streamoutUsesStorageBuffer, 0) << "the recording renderer keeps the base answer";
  EXPECT_EQ(o.hasRoundModeControl, 1);
  renderer.apiType = 0;
  LatteShader_GetTranslatorOptions(&o, false);
  EXPECT_EQ(o.useGeometryShader, 0);
  EXPECT_EQ(o.hasRoundModeControl, 0) << "only the Vulkan renderer has the control";
  LatteShader_SetRoundModeControl(false);
  // Back on Vulkan, so the 0 expected next comes from the switch and not from the renderer type.
  renderer.apiType = 1;
  LatteShader_GetTranslatorOptions(&o, false);
  EXPECT_EQ(o.hasRoundModeControl, 0);
}

TEST_F(Registry, UnloadAllDeletesEveryShaderAndClearsTheSelection) {
  LatteTranslatedShader* vs = make_shader(0);
  LatteTranslatedShader* gs = make_shader(2);
  LatteTranslatedShader* ps = make_shader(1);
  LatteTranslatedShader* ps2 = make_shader(1);
  for (LatteTranslatedShader* s : {vs, gs, ps, ps2}) LatteShader_CreateRendererShader(s);
  LatteShader_AddToRegistry(vs, 1, 0);
  LatteShader_AddToRegistry(gs, 1, 0);
  LatteShader_AddToRegistry(ps, 1, 0);
  // The same base hash as ps, so this chain has two members and unloading has to go past its head.
  // The other stages use base hash 1 too, each in its own registry.
  LatteShader_AddToRegistry(ps2, 1, 1);
  LatteShader_SetActiveSelection(nullptr, vs, ps, gs);
  LatteShader_UnloadAll();
  EXPECT_EQ(renderer.shader_stats->destroyed.load(), 4u);
  EXPECT_EQ(LatteShader_FindChain(0, 1), nullptr);
  EXPECT_EQ(LatteShader_FindChain(1, 1), nullptr);
  EXPECT_EQ(LatteShader_FindChain(2, 1), nullptr);
  EXPECT_EQ(LatteShader_GetActiveVertexShader(), nullptr) << "no pointer to a deleted shader stays active";
  EXPECT_EQ(LatteShader_GetActivePixelShader(), nullptr);
  EXPECT_EQ(LatteShader_GetActiveGeometryShader(), nullptr);
  LatteShader_UnloadAll();  // empty registries: nothing to do
  EXPECT_EQ(LatteShader_DrawStateKeyCount(), 0u);
}

// The bases are 18 apart, so units 0 to 17 of the stages do not overlap: vertex unit 2 becomes 20.
// They do not follow the type numbers, as pixel, type 1, comes before vertex, type 0.
TEST_F(Registry, TextureUnitBases) {
  EXPECT_EQ(LatteShader_GetTextureUnitBase(1), 0u);
  EXPECT_EQ(LatteShader_GetTextureUnitBase(0), 18u);
  EXPECT_EQ(LatteShader_GetTextureUnitBase(2), 36u);
}
}  // namespace
