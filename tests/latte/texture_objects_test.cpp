// Texture objects on their own: construction with graphic-pack texture rules, the mip limit,
// readback-on-write, scale helpers, the data hash and the readback queue's edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/guest_memory.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/readback.h"
#include "latte/texture.h"
#include "latte/texture_binding.h"
#include "latte/texture_rules.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"
#include "recording_renderer.h"

namespace {
namespace mem = ks::mem;
namespace gp = ks::graphic_packs;
// Guest address that the tests build on. Second textures sit at offsets up to 0x100000 from it,
// inside the 0x200000 bytes that SetUp zeroes.
constexpr u32 kTex = 0x26000000;

// Textures come about in two ways here, and each has its own cleanup. Those from make belong to
// the fixture through owned, while those from LatteTexture_CreateMapping belong to the texture
// cache. Don't put a cached texture into owned, or it would be deleted twice.
class TextureObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    g_renderer = &renderer;
    // A fixed frame number to count from: the eviction test sets last uses before it, and the hash
    // test moves on to frame 6.
    g_finished_frames = 5;
    std::memset(mem::host_ptr(kTex), 0, 0x200000);
  }
  void TearDown() override {
    // The list holds pointers to packs that are local to a test body, and those are gone by the
    // time this runs.
    gp::loaded_packs.clear();
    for (LatteTexture* t : owned) delete t;  // made without records, so not through the cache
    LatteTexCache_UnloadAllTextures();
    // Cleared last, so that a renderer is still installed while the textures are destroyed, and no
    // pointer to this fixture's member outlives it.
    g_renderer = nullptr;
  }
  // Builds a texture directly through the renderer, with the pitch equal to the width. Several
  // textures may share one address, since nothing is looked up or replaced in the cache.
  LatteTexture* make(u32 dim, u32 address, u32 format, u32 w, u32 h, u32 depth, u32 mips, u32 tileMode,
                     bool isDepth = false) {
    LatteTexture* t = renderer.CreateTexture(dim, address, 0, format, w, h, depth, w, mips, 0, tileMode, isDepth);
    owned.push_back(t);
    return t;
  }
  ks::test::RecordingRenderer renderer;
  std::vector<LatteTexture*> owned;
};

// Two separate cases turn the flag on. A colour texture one texel wide in format 0x80E has it at
// height 8 but not at 9, and not when it is a depth texture. Tile mode 1 has it even at 640x480,
// where tile mode 4 does not.
TEST_F(TextureObjects, ReadbackOnWriteForLinearAndTinyFloatColumns) {
  EXPECT_TRUE(make(1, kTex, 0x80E, 1, 8, 1, 1, 2)->readbackOnWrite);
  EXPECT_FALSE(make(1, kTex, 0x80E, 1, 9, 1, 1, 2)->readbackOnWrite);
  EXPECT_FALSE(make(1, kTex, 0x80E, 1, 8, 1, 1, 2, true)->readbackOnWrite);
  EXPECT_TRUE(make(1, kTex, 0x01A, 640, 480, 1, 1, 1)->readbackOnWrite);
  EXPECT_FALSE(make(1, kTex, 0x01A, 640, 480, 1, 1, 4)->readbackOnWrite);
}

// The limit counts the halvings of the largest side down to 1. 1024 is 2^10 and gives 11 levels;
// in the 4x4x16 case the depth is the largest side and gives 5. A side of 2^20 does not give 21
// but falls back to 1. A depth of 0 is stored as 1.
TEST_F(TextureObjects, MipCountLimitFollowsTheLargestSide) {
  EXPECT_EQ(make(1, kTex, 0x01A, 1024, 1024, 1, 1, 4)->mipCountLimit, 11u);
  EXPECT_EQ(make(2, kTex, 0x01A, 4, 4, 16, 1, 4)->mipCountLimit, 5u);
  EXPECT_EQ(make(1, kTex, 0x01A, 1u << 20, 1, 1, 1, 4)->mipCountLimit, 1u);
  EXPECT_EQ(make(1, kTex, 0x01A, 16, 16, 0, 1, 4)->depth, 1);
}

// Rules apply in list order and each match writes the effective size afresh. The first texture
// matches widen by format and then plain by tile mode, so its width goes to 2560 and back to 1280,
// while sizeOverridden stays set from the first match.
TEST_F(TextureObjects, LaterRulesOverwriteButFlagsStay) {
  gp::TextureRule widen;
  widen.formats = {0x01A};
  widen.overwritewidth = 2560;
  gp::TextureRule plain;
  plain.tilemodes = {4};
  plain.overwriteanisotropy = 4;
  gp::TextureRule mem1;
  mem1.inmem1 = 1;
  mem1.overwriteformat = 0x81A;
  gp::GraphicPack2 pack;
  pack.textureRules = {widen, plain, mem1};
  gp::loaded_packs.push_back(&pack);
  LatteTexture* t = make(1, kTex, 0x01A, 1280, 720, 1, 1, 4);
  EXPECT_TRUE(t->sizeOverridden);
  EXPECT_EQ(t->effectiveWidth, 1280);  // the second rule reset the effective size
  EXPECT_EQ(t->anisotropy, 4);
  EXPECT_FALSE(t->formatOverridden);  // not in MEM1
  LatteTexture* m = make(1, 0xF4000000, 0x01B, 64, 64, 1, 1, 2);
  EXPECT_TRUE(m->formatOverridden);
  EXPECT_EQ(m->overrideFormat, 0x81Au);
  // The MEM1 range excludes its end: 0xF4000000 plus 32 MB is 0xF6000000, so this address no
  // longer matches.
  LatteTexture* outside = make(1, 0xF6000000, 0x01B, 64, 64, 1, 1, 2);
  EXPECT_FALSE(outside->formatOverridden);
}

TEST_F(TextureObjects, ScaleHelpers) {
  LatteTexture* a = make(1, kTex, 0x01A, 100, 100, 1, 1, 4);
  LatteTexture* b = make(1, kTex, 0x01A, 100, 100, 1, 1, 4);
  b->sizeOverridden = 1;
  // The widths differ by 4 percent here, which still counts as the same scale, and the doubled
  // height does not change that. At 106 the difference is too large.
  b->effectiveWidth = 104;
  b->effectiveHeight = 200;
  EXPECT_TRUE(a->HasSameScale(*b));
  b->effectiveWidth = 106;
  EXPECT_FALSE(a->HasSameScale(*b));
  s32 x = 50, y = 10;
  // At mip 1 the original size is 50x50 and the effective size 53x100, so x goes from 50 to 53 and
  // y from 10 to 20.
  b->ScaleToEffectiveSize(x, y, 1);
  EXPECT_EQ(x, 53 * 50 / 50);
  EXPECT_EQ(y, 100 * 10 / 50);
}

TEST_F(TextureObjects, StridedHashOfAShortRangeSamplesTheFirstWords) {
  u8* p = mem::host_ptr(kTex);
  std::memset(p, 0, 512);
  const u32 h0 = LatteTexture_HashStrided(kTex, 290, false);
  p[300] = 1;  // beyond every sample when the stride is 0
  EXPECT_EQ(LatteTexture_HashStrided(kTex, 290, false), h0);
  p[3] = 7;
  EXPECT_NE(LatteTexture_HashStrided(kTex, 290, false), h0);
  // Pair mode also reads the second word.
  const u32 pair = LatteTexture_HashStrided(kTex, 290, true);
  p[9] = 1;
  EXPECT_NE(LatteTexture_HashStrided(kTex, 290, true), pair);
  // A range running past committed memory hashes to 0 instead of faulting.
  EXPECT_EQ(LatteTexture_HashStrided(0x4FFFFF00, 0x1000, false), 0u);
}

// Both textures are 1280 wide and both have a changed first byte, yet without force only the one
// of format 0x001 reports it. The first texture is asked again with force, so the unforced call
// must not have swallowed the change.
TEST_F(TextureObjects, WideTexturesAreHashedOnlyWhenForcedOrOfTwoFormats) {
  LatteTextureView* v = LatteTexture_CreateMapping(kTex, 0, 1280, 8, 1, 1280, 2, 0, 0, 1, 0, 1, 0x01A, 1, 1, false,
                                                   true);
  LatteTextureView* r8 = LatteTexture_CreateMapping(kTex + 0x100000, 0, 1280, 8, 1, 1280, 2, 0, 0, 1, 0, 1, 0x001, 1,
                                                    1, false, true);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(r8, nullptr);
  mem::host_ptr(kTex)[0] ^= 0xFF;
  mem::host_ptr(kTex + 0x100000)[0] ^= 0xFF;
  // Moves past the frame in which the textures were created, so the check runs in a later one.
  g_finished_frames = 6;
  EXPECT_FALSE(v->baseTexture->HasGuestDataChanged(false));
  EXPECT_TRUE(r8->baseTexture->HasGuestDataChanged(false));
  EXPECT_TRUE(v->baseTexture->HasGuestDataChanged(true));
}

TEST_F(TextureObjects, ReadbackRowPitchAndImageSize) {
  LatteTexture* t = make(1, kTex, 0x01A, 100, 100, 1, 2, 4);
  LatteTextureView view(t, 1, 1, 0, 1, 1, 0x01A, false);
  // Mip 1 of a 100 texel wide texture is 50 texels, or 200 bytes at 4 bytes each, which rounds up
  // to the alignment of 256.
  EXPECT_EQ(LatteTextureView_GetRowPitch(&view, 256), 256u);
  LatteTexture* bc = make(1, kTex, 0x031, 100, 100, 1, 1, 4);
  LatteTextureView bcView(bc, 0, 1, 0, 1, 1, 0x031, false);
  // Block formats count in 4x4 blocks: 100 texels are 25 blocks of 8 bytes, so a row takes 200
  // bytes and the image has 25 rows, not 100.
  EXPECT_EQ(LatteTextureView_GetRowPitch(&bcView, 1), 200u);
  EXPECT_EQ(LatteTextureView_GetImageSize(&bcView, 200), 200u * 25);
}

TEST_F(TextureObjects, ReadbacksOfResizedTexturesAreRefusedAndDeletionDropsPending) {
  LatteTextureView* v = LatteTexture_CreateMapping(kTex, 0, 16, 8, 1, 64, 1, 0, 0, 1, 0, 1, 0x01A, 1, 1, false, true);
  ASSERT_NE(v, nullptr);
  v->baseTexture->sizeOverridden = 1;
  testing::internal::CaptureStderr();
  LatteReadback_RequestView(v);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Texture readback is not supported for textures with modified "
                                                        "resolution"),
            std::string::npos);
  // A false result shows that the refused request was not queued, even when transfers are forced.
  EXPECT_FALSE(LatteReadback_StartTransfers(true));
  v->baseTexture->sizeOverridden = 0;
  // A second view of the same texture, so that deletion has to drop more than one pending request.
  LatteTextureView* second = v->baseTexture->CreateView(1, 0x01A, 0, 1, 0, 1);
  LatteReadback_RequestView(v);
  LatteReadback_RequestView(second);
  LatteTexture_Delete(v->baseTexture);
  EXPECT_FALSE(LatteReadback_StartTransfers(true));
}

TEST_F(TextureObjects, ForcedUpdateRetiresEveryJobInOrder) {
  // So many polls are needed that no transfer finishes by itself; whatever is written to guest
  // memory later comes from the forced update.
  renderer.readbackPollsToFinish = 1000;
  LatteTextureView* a = LatteTexture_CreateMapping(kTex, 0, 16, 8, 1, 64, 1, 0, 0, 1, 0, 1, 0x01A, 1, 1, false, true);
  LatteTextureView* b =
      LatteTexture_CreateMapping(kTex + 0x10000, 0, 16, 8, 1, 64, 1, 0, 0, 1, 0, 1, 0x01A, 1, 1, false, true);
  renderer.ClearTextureSliceColor(a->baseTexture, 0, 0, 1, 1, 1, 1);
  renderer.ClearTextureSliceColor(b->baseTexture, 0, 0, 0, 0, 1, 1);
  LatteReadback_Initiate(a);
  // Only requested, not started, so the forced update has to start this one as well as finish
  // both.
  LatteReadback_RequestView(b);
  LatteReadback_Update(false);  // a is not finished: nothing is written
  EXPECT_EQ(mem::host_ptr(kTex)[0], 0);
  LatteReadback_Update(true);
  EXPECT_EQ(mem::host_ptr(kTex)[0], 255);
  EXPECT_EQ(mem::host_ptr(kTex + 0x10000)[2], 255);
  EXPECT_EQ(renderer.readbacksCreated, 2u);
}

TEST_F(TextureObjects, UnusedTexturesOfferedForEviction) {
  LatteTextureView* old = LatteTexture_CreateMapping(kTex, 0, 16, 16, 1, 16, 2, 0, 0, 1, 0, 1, 0x01A, 1, 1, false,
                                                     true);
  LatteTextureView* fresh = LatteTexture_CreateMapping(kTex + 0x10000, 0, 16, 16, 1, 16, 2, 0, 0, 1, 0, 1, 0x01A, 1,
                                                       1, false, true);
  // At frame 5 the first texture has been idle for four frames and the second for one; only the
  // first is offered.
  old->baseTexture->lastUseFrame = 1;
  fresh->baseTexture->lastUseFrame = 4;
  const std::vector<LatteTexture*> unused = LatteTexCache_CollectUnusedTextures();
  ASSERT_EQ(unused.size(), 1u);
  EXPECT_EQ(unused[0], old->baseTexture);
  old->baseTexture->updatedOnGPU = 1;  // written by the GPU and not superseded: kept
  EXPECT_TRUE(LatteTexCache_CollectUnusedTextures().empty());
}

TEST_F(TextureObjects, RecreatingAGpuWrittenTextureCopiesItsData) {
  LatteTextureView* v = LatteTexture_CreateMapping(kTex, 0, 32, 32, 1, 32, 2, 0, 0, 1, 0, 1, 0x01A, 1, 1, false, true);
  renderer.ClearTextureSliceColor(v->baseTexture, 0, 0, 0, 1, 0, 1);
  v->baseTexture->MarkWrittenByGPU(0, 0, LatteTexture_NextUpdateStamp());
  // The same address with two slices does not fit the old texture, so a new one is created. Guest
  // memory is still zero, so the green found below can only have come from the old texture's GPU
  // data.
  LatteTextureView* bigger = LatteTexture_CreateMapping(kTex, 0, 32, 32, 2, 32, 2, 0, 0, 1, 0, 2, 0x01A, 5, 5, false,
                                                        true);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(bigger->baseTexture->depth, 2);
  EXPECT_TRUE(bigger->baseTexture->updatedOnGPU);
  const auto& image = static_cast<ks::test::RecordingTexture*>(bigger->baseTexture)->Image(0, 0);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image[1], 255);
  EXPECT_EQ(image[0], 0);
}
}  // namespace
