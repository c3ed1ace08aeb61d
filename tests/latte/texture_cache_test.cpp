// Texture cache scenarios on the recording renderer's image store: mapping, recreation,
// aliases, binding reloads, the deletion policy and readbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/guest_memory.h"
#include "gx2/surface_layout.h"
#include "gx2/surface_tiling.h"
#include "latte/active_shaders.h"
#include "latte/draw_flags.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/readback.h"
#include "latte/render_targets.h"
#include "latte/surface_copy.h"
#include "latte/texture.h"
#include "latte/texture_binding.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
// Maps guest surfaces into textures and checks what the cache keeps, shares, reloads, copies,
// reads back and deletes, using the recording renderer's image store as the GPU side. The fixture
// zeroes the guest memory the tests share, fixes the frame counter and replaces the clock, so age
// is set by assignment and not by waiting. Most tests go through map(), which derives the pitch
// from the tiling code; those that need a special pitch, view dimension or bad input call
// LatteTexture_CreateMapping directly. Textures must be unloaded while g_renderer is still set.
constexpr u32 kTex = 0x22000000;

// Runs f with standard error captured and returns what it wrote. Captures cannot be nested, so f
// must not start one of its own.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

void fill(u32 address, u32 size, u8 seed) {
  u8* p = mem::host_ptr(address);
  // The i >> 7 term breaks the 256 byte period that i * 13 has alone: with seed 3, byte 0 is 3 and
  // byte 256 is 5. A read that is off by 256 bytes therefore shows up as a mismatch.
  for (u32 i = 0; i < size; ++i) p[i] = static_cast<u8>(seed + i * 13 + (i >> 7));
}

u32 g_ticks = 0;
// The cache reads its time here, so a test ages a texture by raising g_ticks.
u32 test_ticks() { return g_ticks; }

class TextureCache : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    g_renderer = &renderer;
    g_finished_frames = 1;
    g_ticks = 1000;
    g_latte_registers.LatteLastDrawTick = 1000;
    LatteTexCache_SetTickSource(test_ticks);
    // Clears 4 MiB, which covers the offsets up to kTex + 0x300000 used below, so bytes left by an
    // earlier test cannot pass for this test's result.
    std::memset(mem::host_ptr(kTex), 0, 0x400000);
  }
  void TearDown() override {
    // Has to come before g_renderer is cleared, since deleting textures still involves the
    // renderer.
    LatteTexCache_UnloadAllTextures();
    LatteTexCache_SetTickSource(nullptr);
    // Tests activate shaders that live on their own stack; the global pointer must not outlast
    // them.
    LatteShader_SetActiveShaders(nullptr, nullptr, nullptr);
    g_renderer = nullptr;
  }
  // The pitch of level 0 as the tiling code aligns it. Lookups compare the pitch, so a test has to
  // pass this value and not simply the width.
  static u32 pitch_of(u32 format, u32 w, u32 h, u32 tileMode) {
    LatteTiling_SurfaceInfo info;
    LatteTiling_ComputeSurfaceLevelInfo(format, w, h, 1, 1, tileMode, 0, 0, info, false, false);
    return info.pitch;
  }
  LatteTextureView* map(u32 address, s32 w, s32 h, s32 depth, u32 tileMode, u32 format, s32 numMip = 1,
                        u32 dim = LATTE_DIM_2D, u32 mipAddress = 0) {
    // The depth doubles as the slice count, raised to at least 1, and the same dimension serves
    // for both texture and view. The result is null when no texture can be made.
    return LatteTexture_CreateMapping(address, mipAddress, w, h, depth, pitch_of(format, w, h, tileMode), tileMode, 0,
                                      0, numMip, 0, std::max(depth, 1), format, dim, dim, false, true);
  }
  // Counts the renderer's images, so a texture that is replaced or deleted has to disappear there
  // too.
  size_t live_textures() const { return renderer.textures.size(); }

  ks::test::RecordingRenderer renderer;
};

TEST_F(TextureCache, MappingLoadsTheSurfaceAndTheNextLookupHits) {
  const u32 pitch = pitch_of(0x01A, 64, 32, 4);
  // Twice the plain 64 * 32 * 4 = 8192 bytes, because macro tiling can pad a surface beyond its
  // plain size.
  fill(kTex, 64 * 32 * 4 * 2, 3);
  LatteTextureView* v = map(kTex, 64, 32, 1, 4, 0x01A);
  ASSERT_NE(v, nullptr);
  auto* t = static_cast<ks::test::RecordingTexture*>(v->baseTexture);
  // The image store holds the untiled texels.
  const std::vector<u8>& image = t->Image(0, 0);
  ASSERT_EQ(image.size(), 64u * 32 * 4);
  for (u32 y = 0; y < 32; y += 7)
    for (u32 x = 0; x < 64; x += 5) {
      // Computes where the tiled surface keeps texel x,y and compares it with the linear image.
      // The steps 5 and 7 share no factor with the 8 pixel tile, so the samples fall on varying
      // positions inside tiles.
      const u32 a = LatteTiling_MacroTiledElementAddress(x, y, 0, 0, 32, pitch, 32, 1, 4, false, 0, 0);
      ASSERT_EQ(std::memcmp(image.data() + (y * 64 + x) * 4, mem::host_ptr(kTex + a), 4), 0) << x << "," << y;
    }
  EXPECT_EQ(LatteTexCache_FindView(kTex, 64, 32, pitch, 0, 1, 0, 1, 0x01A, LATTE_DIM_2D), v);
  EXPECT_EQ(live_textures(), 1u);
}

TEST_F(TextureCache, RequestWithMoreMipsRecreatesTheTexture) {
  const u32 mips = 0x22100000;
  LatteTextureView* v1 = map(kTex, 64, 64, 1, 2, 0x01A, 1);
  ASSERT_NE(v1, nullptr);
  LatteTexture* old = v1->baseTexture;
  // Read now, because the next mapping deletes this texture.
  const u64 oldSlot = old->slotIndex;
  LatteTextureView* v3 = map(kTex, 64, 64, 1, 2, 0x01A, 3, LATTE_DIM_2D, mips);
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(live_textures(), 1u);
  EXPECT_EQ(v3->baseTexture->mipLevels, 3u);
  EXPECT_EQ(v3->numMip, 3);
  EXPECT_EQ(v3->baseTexture->physMipAddress, mips);
  // The old texture's slot was freed; not the last one, so it holds null until reused.
  EXPECT_NE(v3->baseTexture->slotIndex, oldSlot);
  EXPECT_EQ(LatteTexCache_TextureSlots()[oldSlot], nullptr);
  LatteTextureView* other = map(kTex + 0x100000, 16, 16, 1, 2, 0x01A);
  EXPECT_EQ(other->baseTexture->slotIndex, oldSlot);
  // Freeing the last slot shortens the list.
  const size_t length = LatteTexCache_TextureSlots().size();
  // This texture holds the last slot, so the list loses an entry; freeing a middle slot, as above,
  // only leaves null there.
  LatteTexture_Delete(v3->baseTexture);
  EXPECT_EQ(LatteTexCache_TextureSlots().size(), length - 1);
}

TEST_F(TextureCache, MipOfATextureMapsAsItsOwnSurface) {
  const u32 mips = 0x22100000;
  LatteTextureView* base = map(kTex, 64, 64, 1, 2, 0x01A, 3, LATTE_DIM_2D, mips);
  ASSERT_NE(base, nullptr);
  LatteTexture* t = base->baseTexture;
  const LatteSliceMipRecord* r = t->Record(0, 2);
  // Mip 2 of a 64x64 texture is 64 >> 2 = 16 pixels wide. Its address and pitch come from the
  // record, since map() would compute a pitch of its own.
  LatteTextureView* v = LatteTexture_CreateMapping(r->addrStart, 0, 16, 16, 1, r->levelPitch, 2, 0, 0, 1, 0, 1, 0x01A,
                                                   LATTE_DIM_2D, LATTE_DIM_2D, false, true);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->baseTexture, t);
  EXPECT_EQ(v->firstMip, 2);
  EXPECT_EQ(live_textures(), 1u);
  // The lookup alias lets the next request find the view without a mapping step.
  EXPECT_EQ(LatteTexCache_FindView(r->addrStart, 16, 16, r->levelPitch, 0, 1, 0, 1, 0x01A, LATTE_DIM_2D), v);
}

TEST_F(TextureCache, IncompatibleFormatViewsGetTheirOwnTexture) {
  // Each pair shares address and size but cannot share a texture, so the second mapping must make
  // its own.
  struct Case {
    u32 textureFormat, viewFormat;
  } cases[] = {{0x01B, 0x01A}, {0x019, 0x01A}, {0x01A, 0x816}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewFormat);
    LatteTextureView* a = map(kTex, 32, 32, 1, 2, c.textureFormat);
    ASSERT_NE(a, nullptr);
    LatteTextureView* b = map(kTex, 32, 32, 1, 2, c.viewFormat);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->baseTexture, b->baseTexture);
    // Without this a texture of the previous pair could answer the next mapping.
    LatteTexCache_UnloadAllTextures();
  }
  // A compatible one shares the texture.
  LatteTextureView* a = map(kTex, 32, 32, 1, 2, 0x01A);
  // Called directly because the view is an array over a plain 2D texture, and map() passes one
  // dimension for both.
  LatteTextureView* b = LatteTexture_CreateMapping(kTex, 0, 32, 32, 1, a->baseTexture->pitch, 2, 0, 0, 1, 0, 1,
                                                   0x01A, LATTE_DIM_2D, LATTE_DIM_2D_ARRAY, false, true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->baseTexture, b->baseTexture);
}

TEST_F(TextureCache, TallSurfaceIsCopiedBandByBandIntoAnArrayAlias) {
  // Four slices of 64 rows add up to the 256 rows of the tall surface; three give only 192, and
  // then nothing is copied.
  for (s32 slices : {4, 3}) {
    SCOPED_TRACE(slices);
    LatteTextureView* tall = map(kTex, 32, 256, 1, 2, 0x01A);
    ASSERT_NE(tall, nullptr);
    // Makes the GPU's content newer than guest memory, so the alias has to receive it by copy.
    tall->baseTexture->MarkWrittenByGPU(0, 0, LatteTexture_NextUpdateStamp());
    renderer.copies.clear();
    LatteTextureView* array = map(kTex, 32, 64, slices, 2, 0x01A, 1, LATTE_DIM_2D_ARRAY);
    ASSERT_NE(array, nullptr);
    ASSERT_NE(array->baseTexture, tall->baseTexture);
    if (slices == 4) {
      ASSERT_EQ(renderer.copies.size(), 4u);
      for (u32 k = 0; k < 4; ++k) {
        // Band k starts at row 64 * k and lands in slice k: rows 128 to 191 go to slice 2. The
        // array then counts as written by the GPU as well.
        EXPECT_EQ(renderer.copies[k].sourceY, s32(64 * k));
        EXPECT_EQ(renderer.copies[k].destinationSlice, k);
        EXPECT_EQ(renderer.copies[k].height, 64);
      }
      EXPECT_TRUE(array->baseTexture->updatedOnGPU);
    } else {
      EXPECT_TRUE(renderer.copies.empty());
    }
    LatteTexCache_UnloadAllTextures();
  }
}

TEST_F(TextureCache, RequestWithMoreSlicesReplacesTheTexture) {
  const u32 mips = 0x22100000;
  LatteTextureView* small = map(kTex, 64, 64, 1, 2, 0x01A, 1);
  ASSERT_NE(small, nullptr);
  LatteTextureView* big = map(kTex, 64, 64, 4, 2, 0x01A, 1, LATTE_DIM_2D_ARRAY, mips);
  ASSERT_NE(big, nullptr);
  // The texture with four slices takes the place of the smaller one at the same address instead of
  // living beside it.
  EXPECT_EQ(live_textures(), 1u);
  EXPECT_EQ(big->baseTexture->depth, 4);
}

// Resource words of a 2D RGBA8 texture of one mip.
void set_resource(u32 unit, u32 address, u32 w, u32 h, u32 pitch, u32 tileMode) {
  // Seven words per unit: unit 3 starts at 0xE000 + 21 = 0xE015.
  u32* r = &g_latte_registers.registers[0xE000 + unit * 7];
  // Pitch and width are stored less one, the pitch in units of 8 pixels: a 64 pixel width and
  // pitch give 7 << 8 and 63 << 19. A pitch that is not a multiple of 8 would be rounded down.
  r[0] = LATTE_DIM_2D | (tileMode << 3) | ((pitch / 8 - 1) << 8) | ((w - 1) << 19);
  r[1] = (h - 1) | (0x1Au << 26);
  // The address loses its low 8 bits, so bits 8 and 9 survive, which the swizzle test relies on.
  r[2] = address >> 8;
  r[3] = 0;
  r[4] = 0;
  r[5] = 0;
  r[6] = 0;
}

TEST_F(TextureCache, BindingReloadsOnlyAfterAGuestWriteAndOncePerFrame) {
  const u32 w = 64, h = 64, pitch = pitch_of(0x01A, w, h, 2);
  fill(kTex, w * h * 4, 1);
  set_resource(3, kTex, w, h, pitch, 2);
  LatteTranslatedShader ps{};
  ps.shaderType = 1;
  ps.textureUnitCount = 1;
  ps.textureUnitList[0] = 3;
  LatteShader_SetActiveShaders(nullptr, &ps, nullptr);
  LatteTexture_UpdateTextures();
  ASSERT_EQ(renderer.units.count(3), 1u);
  LatteTexture* t = renderer.units[3]->baseTexture;
  // The load that comes with creating the texture already counts as one.
  EXPECT_EQ(t->reloadCount, 1);
  EXPECT_TRUE(ks::gpu::texture_created);

  mem::host_ptr(kTex)[0] ^= 0xFF;
  LatteTexture_UpdateTextures();  // same frame: not hashed again
  EXPECT_EQ(t->reloadCount, 1);
  // A notice with this size does not prompt a new check, so the changed byte stays unseen.
  LatteTexCache_NotifyDataChangedAt(kTex, 0xFFFFFFFF);
  LatteTexture_UpdateTextures();
  EXPECT_EQ(t->reloadCount, 1);
  // 0x4000 is 64 * 64 * 4, exactly this texture's bytes.
  LatteTexCache_NotifyDataChangedAt(kTex, 0x4000);  // a surface sync makes the next check run
  LatteTexture_UpdateTextures();
  EXPECT_EQ(t->reloadCount, 2);
  EXPECT_EQ(static_cast<ks::test::RecordingTexture*>(t)->Image(0, 0)[0], mem::host_ptr(kTex)[0]);

  g_finished_frames = 2;  // unchanged data in a new frame: no reload
  LatteTexture_UpdateTextures();
  EXPECT_EQ(t->reloadCount, 2);
  // Shader type 1 is the pixel shader and 3 the unit; without a size override the scale is 1.
  const float* scale = LatteTexture_GetTextureScale(1, 3);
  EXPECT_EQ(scale[0], 1.0f);
  EXPECT_EQ(scale[1], 1.0f);
}

TEST_F(TextureCache, MacroTiledResourceSplitsSwizzleFromAddress) {
  const u32 pitch = pitch_of(0x01A, 64, 64, 4);
  // The 0x300 bits belong to the swizzle and not to the address; left in, they would make the same
  // surface look like a different one to the cache. The shader's unit list is zeroed, so its
  // single entry names unit 0.
  set_resource(0, kTex | 0x300, 64, 64, pitch, 4);
  LatteTranslatedShader ps{};
  ps.shaderType = 1;
  ps.textureUnitCount = 1;
  LatteShader_SetActiveShaders(nullptr, &ps, nullptr);
  LatteTexture_UpdateTextures();
  ASSERT_EQ(renderer.units.count(0), 1u);
  EXPECT_EQ(renderer.units[0]->baseTexture->physAddress, kTex);
  EXPECT_EQ(renderer.units[0]->baseTexture->swizzle, 0x300u);
}

TEST_F(TextureCache, ResourceFormatCarriesTheNumberType) {
  // The bits of the second word choose the high digit of the format: 0x100 gives 0x100, 0x200
  // gives 0x800, 0x800 gives 0x400 and 0x1 gives 0x200.
  EXPECT_EQ(LatteTexture_GetFormatFromResource(0x1Au << 26, 0x100), 0x11Au);
  EXPECT_EQ(LatteTexture_GetFormatFromResource(0x1Au << 26, 0x200), 0x81Au);
  EXPECT_EQ(LatteTexture_GetFormatFromResource(0x1Au << 26, 0x800), 0x41Au);
  EXPECT_EQ(LatteTexture_GetFormatFromResource(0x1Au << 26, 0x1), 0x21Au);
}

TEST_F(TextureCache, BadRequestsGiveNoViewAndALine) {
  // An unknown format, an unknown tile mode, a zero width, an oversized width and a format without
  // a surface layout, in that order.
  struct Case {
    u32 format, tileMode;
    s32 w, h;
    const char* line;
  } cases[] = {
      {0x000, 2, 32, 32, "Invalid format"},  {0x01A, 17, 32, 32, "Unsupported surface"},
      {0x01A, 2, 0, 32, "Unsupported surface"}, {0x01A, 4, 1 << 20, 32, "Unsupported surface"},
      {0x03F, 2, 32, 32, "Unsupported surface"},
  };
  for (const Case& c : cases) {
    LatteTextureView* v = nullptr;
    const std::string out = logged([&] {
      // The pitch is a fixed 64 so that the bad values reach the mapping itself and not the tiling
      // helper first.
      v = LatteTexture_CreateMapping(kTex, 0, c.w, c.h, 1, 64, c.tileMode, 0, 0, 1, 0, 1, c.format, LATTE_DIM_2D,
                                     LATTE_DIM_2D, false, true);
    });
    EXPECT_EQ(v, nullptr) << c.line;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
  // A refused request must leave no half-made texture behind.
  EXPECT_EQ(live_textures(), 0u);
}

TEST_F(TextureCache, RendererWithoutTexturesLeavesTheUnitUnbound) {
  renderer.failCreateTexture = true;
  set_resource(0, kTex, 32, 32, 32, 2);
  LatteTranslatedShader ps{};
  ps.shaderType = 1;
  ps.textureUnitCount = 1;
  LatteShader_SetActiveShaders(nullptr, &ps, nullptr);
  LatteTexture_UpdateTextures();
  EXPECT_TRUE(renderer.units.empty());
  // A first argument of 1 asks for a colour clear, so the depth arguments stay zero. With no
  // texture to be had, the clear must end without reaching the renderer.
  LatteTargets_ClearBuffer(1, kTex, 0x01A, 2, 32, 32, 32, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0);
  EXPECT_EQ(renderer.clears, 0u);
}

TEST_F(TextureCache, SurfaceOutsideGuestMemoryLoadsZerosAndIsLoggedOnce) {
  const u32 outside = 0xE8000000;
  LatteTextureView* v = nullptr;
  const std::string out = logged([&] { v = map(outside, 64, 64, 1, 4, 0x01A); });
  ASSERT_NE(v, nullptr);
  EXPECT_NE(out.find("outside guest memory"), std::string::npos);
  const auto& image = static_cast<ks::test::RecordingTexture*>(v->baseTexture)->Image(0, 0);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](u8 b) { return b == 0; }));
  // The same texture loads again without a second line, so a surface reloaded often cannot flood
  // the log.
  EXPECT_EQ(logged([&] { v->baseTexture->LoadAllSlices(); }).find("outside guest memory"), std::string::npos);
}

TEST_F(TextureCache, LoadingALaterMipKeepsTheHashRange) {
  const u32 mips = 0x22100000;
  LatteTextureView* v = map(kTex, 64, 64, 1, 2, 0x01A, 3, LATTE_DIM_2D, mips);
  LatteTexture* t = v->baseTexture;
  LatteTiling_SurfaceInfo info;
  LatteTiling_ComputeSurfaceLevelInfo(0x01A, 64, 64, 1, 1, 2, 0, 0, info, false, false);
  // The mips lie 1 MiB above the base level. The range ends with the base level's size, so loading
  // them must not move or widen it.
  EXPECT_EQ(t->hashRangeStart, kTex);
  EXPECT_EQ(t->hashRangeEnd, kTex + info.surfSize);
}

TEST_F(TextureCache, DeletionPolicyFollowsTheClockAndTheFrames) {
  LatteTextureView* v = map(kTex, 32, 32, 1, 2, 0x01A);
  LatteTexture* t = v->baseTexture;
  t->lastUseTimeMs = 1000;
  t->lastUseFrame = 1;
  g_ticks = 1000 + 130000;
  // The texture is 130000 ticks old, but only 1999 frames have passed, so it stays. One more frame
  // deletes it: age on the clock alone is not enough.
  g_finished_frames = 1 + 1999;
  LatteTexCache_Cleanup();
  EXPECT_EQ(live_textures(), 1u);
  g_finished_frames = 1 + 2000;
  LatteTexCache_Cleanup();
  EXPECT_EQ(live_textures(), 0u);
}

TEST_F(TextureCache, IdleTextureLosesExtraViewsThreeAtATime) {
  // Enough other textures that one sweep of 25 slots visits each slot at most once.
  for (u32 i = 1; i <= 30; ++i) map(kTex + 0x2000 * i, 32, 32, 1, 2, 0x01A);
  LatteTextureView* v = map(kTex, 32, 32, 1, 2, 0x01A);
  LatteTexture* t = v->baseTexture;
  t->updatedOnGPU = 1;  // never deleted by age
  // Four extra views and the base view make five.
  for (u32 f : {0x01Bu, 0x019u, 0x41Au, 0x11Au}) t->CreateView(LATTE_DIM_2D, f, 0, 1, 0, 1);
  ASSERT_EQ(t->views.size(), 5u);
  t->lastUseTimeMs = 1000;
  t->lastUseFrame = 1;
  // Old enough for extra views to be dropped.
  g_ticks = 1000 + 6000;
  g_finished_frames = 41;
  std::vector<size_t> counts{5};
  // A sweep visits 25 slots and there are 31 textures, so some sweeps miss this one. The loop
  // therefore notes only changes of the count and gives up after ten sweeps.
  for (int sweep = 0; sweep < 10 && t->views.size() > 1; ++sweep) {
    LatteTexCache_Cleanup();
    if (counts.empty() || counts.back() != t->views.size()) counts.push_back(t->views.size());
  }
  // The first visit removes three views, 5 to 2, and the next the last extra one, 2 to 1; the base
  // view remains.
  EXPECT_EQ(counts, (std::vector<size_t>{5, 2, 1}));
  EXPECT_EQ(t->views[0], t->baseView);
}

TEST_F(TextureCache, ReadbackStartsAfterFiveDrawsAndWritesGuestMemory) {
  LatteTextureView* v = map(kTex, 16, 8, 1, 1, 0x01A);
  LatteTexture* t = v->baseTexture;
  ASSERT_TRUE(t->readbackOnWrite);
  // Paints only the image; guest memory stays zero, so the red found there later can only come
  // from the readback.
  renderer.ClearTextureSliceColor(t, 0, 0, 1.0f, 0.0f, 0.0f, 1.0f);
  ks::gpu::draw_number = 100;
  LatteReadback_RequestView(v);
  ks::gpu::draw_number = 103;
  LatteReadback_RequestView(v);  // postpones the start to draw 108
  ks::gpu::draw_number = 107;
  // The first request alone would have been due at draw 105; the second, at draw 103, moved that
  // to 108, so 107 is still too early.
  EXPECT_FALSE(LatteReadback_StartTransfers(false));
  ks::gpu::draw_number = 108;
  EXPECT_TRUE(LatteReadback_StartTransfers(false));
  LatteReadback_Update(false);  // first poll: not finished yet
  EXPECT_EQ(mem::host_ptr(kTex)[0], 0);
  LatteReadback_Update(false);
  const u8* p = mem::host_ptr(kTex);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[3], 255);
  // The written-back data is not taken for a guest change.
  EXPECT_FALSE(t->HasGuestDataChanged(true));
}

TEST_F(TextureCache, DepthSlotNeverOutlivesItsTexture) {
  // A first argument of 2 clears depth, and the cleared view stays behind as the depth attachment.
  // Unloading must reset that slot, or it would point at a deleted texture.
  LatteTargets_ClearBuffer(2, 0, 0, 0, 0, 0, 0, 0, 0, kTex, 0x80E, 2, 32, 32, 32, 0, 1, 0, 0, 0, 0, 1.0f, 0);
  ASSERT_NE(LatteTargets_GetDepthAttachment(), nullptr);
  EXPECT_TRUE(LatteTargets_GetDepthAttachment()->baseTexture->isDepth);
  LatteTexCache_UnloadAllTextures();
  EXPECT_EQ(LatteTargets_GetDepthAttachment(), nullptr);
}

TEST_F(TextureCache, ColourClearOverTwoTexturesClearsBothAndMakesAThird) {
  LatteTextureView* a = map(kTex, 64, 64, 1, 2, 0x01A);
  LatteTextureView* b = map(kTex, 64, 64, 1, 2, 0x019);  // same element size, other format
  ASSERT_NE(a->baseTexture, b->baseTexture);
  const u32 pitch = a->baseTexture->pitch;
  // Resets the count so that only the clears of the next call are seen.
  renderer.clears = 0;
  // A clear of another height: no exact match, so a third texture is made and cleared.
  LatteTargets_ClearBuffer(1, kTex, 0x01A, 2, 64, 32, pitch, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0);
  // One for each texture already at the address and one for the new 32 row texture.
  EXPECT_EQ(renderer.clears, 3u);
  EXPECT_EQ(live_textures(), 3u);
  const std::string out = logged([&] {
    // Puts a depth texture at the address first, so that the colour clear after it asks for a
    // depth format and is reported.
    LatteTargets_ClearBuffer(2, 0, 0, 0, 0, 0, 0, 0, 0, kTex + 0x100000, 0x80E, 2, 32, 32, 32, 0, 1, 0, 0, 0, 0, 1.0f,
                             0);
    LatteTargets_ClearBuffer(1, kTex + 0x100000, 0x80E, 2, 32, 32, 32, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0);
  });
  EXPECT_NE(out.find("Unsupported clear depth as color"), std::string::npos);
}
}  // namespace

namespace {
TEST_F(TextureCache, InMemoryCopiesStayInsideGuestMemory) {
  const LatteSurfaceCopyDesc src{kTex, 0, 0x01A, 64, 64, 1, 16, 0, 0};
  // This surface begins inside guest memory but its 16384 bytes run past the end. The first byte
  // shows that nothing was written before the range was refused.
  const u8 before = mem::host_ptr(0x4FFFFF00)[0];
  struct Case {
    u32 address, tileMode;
    const char* line;
  } cases[] = {
      {0xE8000000, 4, "outside guest memory"},
      {0x4FFFFF00, 2, "outside guest memory"},
      {0x23000000, 40, "Surface copy with tile modes 16 and 40 skipped"},
  };
  for (const Case& c : cases) {
    const LatteSurfaceCopyDesc dst{c.address, 0, 0x01A, 64, 64, 1, c.tileMode, 0, 0};
    const std::string out = logged([&] { LatteSurfaceCopy_Execute(src, dst, {0, 0, 64, 64}); });
    if (c.tileMode == 40) EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
  EXPECT_EQ(mem::host_ptr(0x4FFFFF00)[0], before);
  // Neither refused nor skipped copies may create a texture on the way.
  EXPECT_EQ(live_textures(), 0u);
  // A copy inside memory goes ahead.
  fill(kTex, 64 * 64 * 4, 9);
  const LatteSurfaceCopyDesc dst{kTex + 0x100000, 0, 0x01A, 64, 64, 1, 1, 0, 0};
  LatteSurfaceCopy_Execute(src, dst, {0, 0, 64, 64});
  // Only the first row of 64 texels is compared, as the two surfaces use different tile modes.
  EXPECT_EQ(std::memcmp(mem::host_ptr(kTex), mem::host_ptr(kTex + 0x100000), 64 * 4), 0);
}
}  // namespace

namespace {
TEST_F(TextureCache, DeferredQueueRunsEachRecordOnceAndReportsMissingReadbacks) {
  const u32 values[13] = {kTex + 0x200000, 0, 0x01A, 2, 64, 64, 1, 64, 0, 0, 0, 1, 0};
  // The first value is the address; no texture was mapped there, so the record can only end in a
  // log line.
  DeferredGpuQueue_PushReadback(values);
  fill(kTex, 64 * 4, 5);
  // Pushing only stores the record; the copy runs in DeferredGpuQueue_Process.
  DeferredGpuQueue_PushSurfaceCopy({kTex, 0, 0x01A, 1, 64, 1, 16, 0, 0}, {kTex + 0x300000, 0, 0x01A, 1, 64, 1, 16, 0, 0},
                                   {0, 0, 64, 1});
  EXPECT_EQ(DeferredGpuQueue_Count(), 2u);
  const std::string out = logged(DeferredGpuQueue_Process);
  EXPECT_NE(out.find("Texture not found for readback"), std::string::npos);
  EXPECT_EQ(DeferredGpuQueue_Count(), 0u);
  // The failed readback came first in the queue and did not keep the copy behind it from running.
  EXPECT_EQ(std::memcmp(mem::host_ptr(kTex), mem::host_ptr(kTex + 0x300000), 64 * 4), 0);
  EXPECT_EQ(live_textures(), 0u);
}
}  // namespace
