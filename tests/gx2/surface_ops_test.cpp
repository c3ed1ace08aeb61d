// The gx2 clear and copy exports from their handlers through the command processor into the
// texture cache, checked in the recording renderer's image store and in guest memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "../latte/recording_renderer.h"
#include "bridge/cos_module.h"
#include "bridge/services.h"
#include "core/guest_memory.h"
#include "core/hle_registry.h"
#include "gx2/clear.h"
#include "gx2/command_buffer.h"
#include "gx2/init.h"
#include "gx2/module.h"
#include "gx2/pm4.h"
#include "gx2/surface_size.h"
#include "gx2/surface_tiling.h"
#include "gx2/tcl.h"
#include "latte/active_shaders.h"
#include "latte/command_processor.h"
#include "latte/draw_flags.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "latte/surface_copy.h"
#include "latte/texture_binding.h"
#include "latte/texture_upkeep.h"
#include "latte/texture_view.h"

namespace {
namespace mem = ks::mem;
namespace op = LattePM4Opcodes;

// Runs an export in process on the calling thread. Integer arguments go into gpr3 upward and
// floats into fpr1 upward, with gpr1 set to a fixed stack address. The returned context is how a
// test reads a result, which is in gpr[3]. An unknown name records a failure and returns the
// context with the arguments still in place.
GuestContext call(const char* name, std::initializer_list<u32> args, std::initializer_list<double> floats = {}) {
  ks::hle::Handler h = ks::hle::find_function("gx2", name);
  EXPECT_NE(h, nullptr) << name;
  GuestContext ctx{};
  ctx.gpr[1] = 0x10200000;
  u32 r = 3;
  for (u32 a : args) ctx.gpr[r++] = a;
  u32 f = 1;
  for (double v : floats) ctx.fpr[f++].ps0 = v;
  if (h) h(&ctx, mem::guest_base);
  return ctx;
}

// Set by the test thread and polled by the GPU thread, hence atomic.
std::atomic<bool> g_stop{false};
std::thread g_gpu;
ks::test::RecordingRenderer* g_images = nullptr;

// A GX2ColorBuffer (or depth buffer) record with its surface laid out by GX2.
u32 make_buffer(u32 width, u32 height, u32 format, u32 tileMode, u32 use, u32 image) {
  // The record is larger than the surface at its start because the handlers also use fields behind
  // it, such as the stencil clear value at offset 140. Zeroing the whole block gives those fields
  // a known state.
  const u32 record = lib_bridge::sys_alloc(256, 64);
  std::memset(mem::host_ptr(record), 0, 256);
  auto* s = mem::guest_ptr<GX2Surface>(record);
  s->dim = 1;
  s->width = width;
  s->height = height;
  s->depth = 1;
  s->numLevels = 1;
  s->format = format;
  s->use = use;
  s->tileMode = tileMode;
  // Must follow the dimension, format and tile mode assignments, which it reads. It produces the
  // pitch and the imageSize that the memset below depends on.
  GX2::CalcSurfaceSizeAndAlignment(*s);
  s->imagePtr = image;
  mem::store_be<u32>(mem::host_ptr(record + 124), 1);  // view slice count
  std::memset(mem::host_ptr(image), 0, s->imageSize);
  return record;
}
// Refers straight into guest memory, so assigning through it changes what the next handler call
// sees.
GX2Surface& surface(u32 record) { return *mem::guest_ptr<GX2Surface>(record); }

// Takes the last match when several textures share the address. The pointer is only good until the
// textures are unloaded, which TearDown does after each test.
ks::test::RecordingTexture* texture_at(u32 address) {
  std::vector<LatteTexture*> found;
  LatteTexCache_FindTexturesAt(address, found);
  return found.empty() ? nullptr : static_cast<ks::test::RecordingTexture*>(found.back());
}

// Submits what has been written and blocks until the GPU thread has worked through it. Tests call
// this before they look at the texture cache, the registers or guest memory that the GPU thread
// writes.
void flush_and_wait() {
  call("GX2Flush", {});
  EXPECT_EQ(call("GX2DrawDone", {}).gpr[3], 1u);
}

// An empty image counts as a mismatch, so a texture that never received contents cannot pass. The
// list must hold four bytes, as the loop advances one four-byte texel at a time.
bool texels_are(const std::vector<u8>& image, std::initializer_list<u8> rgba) {
  if (image.empty()) return false;
  for (size_t i = 0; i < image.size(); i += 4)
    if (!std::equal(rgba.begin(), rgba.end(), image.begin() + i)) return false;
  return true;
}

// The renderer, the GPU thread and the GX2 state live for the whole suite. Only cached textures
// are dropped between tests, which lets several tests reuse image address 0x30000000. Register
// values carry over from one test to the next.
class SurfaceOps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KS_NO_MSGBOX", "1", 1);
    mem::reserve_guest_memory();
    g_images = new ks::test::RecordingRenderer();
    g_renderer = g_images;
    COSModule* const modules[] = {GX2::GetCOSModule(), TCL::GetCOSModule()};
    lib_bridge::start_modules(modules, nullptr);
    LatteGpuRegisters_SetInitialValues();
    LatteSurfaceCopy_InstallHooks();
    // Started after the renderer, the registers and the copy hooks are in place, since the thread
    // uses them. It must run before GX2 calls that wait for the GPU. The unary plus turns the
    // captureless lambda into a plain function pointer.
    g_gpu = std::thread([] { LatteCommands_ProcessRing(+[] { return g_stop.load(); }); });
    const u32 pool = lib_bridge::sys_alloc(0x10000, 256);
    const u32 attrs = lib_bridge::sys_alloc(32, 4);
    // Pairs of attribute id and value, ended by 0: id 1 is given the pool address and id 2 the
    // pool's size, the same 0x10000 as allocated above.
    const u32 list[] = {1, pool, 2, 0x10000, 0};
    for (u32 i = 0; i < 5; ++i) mem::store_be<u32>(mem::host_ptr(attrs + 4 * i), list[i]);
    testing::internal::CaptureStderr();
    call("GX2Init", {attrs});
    testing::internal::GetCapturedStderr();
  }
  static void TearDownTestSuite() {
    // The order matters: the thread has to be joined before the cache is emptied from this thread,
    // and the renderer must outlive the textures it created.
    g_stop = true;
    g_gpu.join();
    LatteTexCache_UnloadAllTextures();
    g_renderer = nullptr;
    delete g_images;
  }
  void TearDown() override {
    // Lets the GPU thread finish first, so that no queued packet is still using a texture while
    // the cache is emptied here.
    flush_and_wait();
    LatteTexCache_UnloadAllTextures();
  }
};

TEST(ClearColorComponent, SaturatesAndKeepsTheSign) {
  EXPECT_EQ(GX2::ClearColorComponent(1.0f), 255);
  // 0.5 * 255 is 127.5 and the fraction is dropped, not rounded up.
  EXPECT_EQ(GX2::ClearColorComponent(0.5f), 127);
  EXPECT_EQ(GX2::ClearColorComponent(-1.0f), -255);
  EXPECT_EQ(GX2::ClearColorComponent(1e30f), 2147483647);
  // Written as a subtraction because 2147483648 does not fit in an int, so the minimum cannot be
  // spelled as one negated int literal.
  EXPECT_EQ(GX2::ClearColorComponent(-1e30f), -2147483647 - 1);
  EXPECT_EQ(GX2::ClearColorComponent(std::nanf("")), 0);
}

TEST_F(SurfaceOps, ClearColorPacketCarriesTheColourTimes255) {
  const u32 buffer = make_buffer(64, 64, 0x1A, 4, GX2::SURFACE_USE_COLOR_BUFFER, 0x30000000);
  // Remembered before the call so the packet can be read back from the command buffer without
  // flushing it.
  const betype<u32>* from = GX2::CoreBuffer(1).writePtr;
  call("GX2ClearColor", {buffer}, {1.0, 0.5, 0.0, 1.0});
  const betype<u32>* p = from;
  // A type 3 header with opcode 0xF5. Its count field 0x16 is the payload length minus one, so 23
  // payload words follow and the packet takes 24 words in all.
  ASSERT_EQ(u32(p[0]), 0xC016F500u);
  EXPECT_EQ(u32(p[1]), 1u);
  EXPECT_EQ(u32(p[2]), 0x30000000u);
  EXPECT_EQ(u32(p[3]), 0x1Au);
  EXPECT_EQ(u32(p[5]), 64u);
  // Words 2 to 9 describe the colour surface and words 10 to 17 the depth surface, which a plain
  // colour clear leaves at zero. The four colour components follow from word 18.
  for (u32 i = 10; i < 18; ++i) EXPECT_EQ(u32(p[i]), 0u);
  EXPECT_EQ(u32(p[18]), 255u);
  EXPECT_EQ(u32(p[19]), 127u);
  EXPECT_EQ(u32(p[20]), 0u);
  EXPECT_EQ(u32(p[21]), 255u);
  // Without the colour-buffer use flag nothing is appended.
  surface(buffer).use = 0;
  const betype<u32>* before = GX2::CoreBuffer(1).writePtr;
  call("GX2ClearColor", {buffer}, {1.0, 0.5, 0.0, 1.0});
  EXPECT_EQ(GX2::CoreBuffer(1).writePtr, before);
}

// The clear log reads KS_LOG_CLEARS once, at the first clear of the process, whichever case
// that is.
[[maybe_unused]] const bool g_log_clears = (setenv("KS_LOG_CLEARS", "1", 1), true);

TEST_F(SurfaceOps, ClearLogNamesTheSurfaceAndColour) {
  const u32 buffer = make_buffer(64, 32, 0x1A, 4, GX2::SURFACE_USE_COLOR_BUFFER, 0x30000000);
  testing::internal::CaptureStderr();
  call("GX2ClearColor", {buffer}, {1.0, 0.5, 0.0, 1.0});
  // The capture ends without a flush, so the line has to be written during the call itself. The
  // text is matched up to "lr " because the value after it is not fixed.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("clear color frame 0 surface 30000000 64x32 color (1.00,0.50,0.00,1.00) lr "), std::string::npos)
      << err;
}

// Converts the words to host order. It is meant for use before a flush, while from and the current
// write pointer still lie in the same command buffer.
std::vector<u32> words_since(const betype<u32>* from) {
  std::vector<u32> out;
  for (const betype<u32>* p = from; p < GX2::CoreBuffer(1).writePtr; ++p) out.push_back(*p);
  return out;
}

TEST_F(SurfaceOps, ClearValueRegistersFollowTheFlags) {
  const u32 depth = make_buffer(32, 32, 0x80E, 2, GX2::SURFACE_USE_DEPTH_BUFFER, 0x35000000);
  const betype<u32>* from = GX2::CoreBuffer(1).writePtr;
  call("GX2SetClearStencil", {depth, 0x1FF});
  // The stencil value is cut to eight bits, 0x1FF to 0xFF, both in the record and in the register
  // packet.
  EXPECT_EQ(mem::load_be<u32>(mem::host_ptr(depth + 140)), 0xFFu);
  // Context registers are numbered from 0xA000, so index 0xA here is the register 0xA00A that a
  // later test reads.
  EXPECT_EQ(words_since(from), (std::vector<u32>{op::type3(op::SET_CONTEXT_REG, 2), 0xA, 0xFF}));
  from = GX2::CoreBuffer(1).writePtr;
  call("GX2ClearBuffersEx", {0, depth, 3, 0xF}, {0, 0, 0, 0, 1.0});
  std::vector<u32> w = words_since(from);
  // Four words set two registers (header, index, stencil, depth), then the 24-word clear follows.
  // Its header is therefore w[4] and its mask w[5].
  ASSERT_EQ(w.size(), 4u + 24u);
  EXPECT_EQ(w[0], op::type3(op::SET_CONTEXT_REG, 3));
  EXPECT_EQ(w[1], 0xAu);
  EXPECT_EQ(w[2], 3u);
  EXPECT_EQ(w[5], 7u);  // the clear mask
  from = GX2::CoreBuffer(1).writePtr;
  // With no flags the register packet disappears and the mask shrinks from 7 to 1, leaving just
  // the colour bit.
  call("GX2ClearBuffersEx", {0, depth, 3, 0}, {0, 0, 0, 0, 1.0});
  w = words_since(from);
  ASSERT_EQ(w.size(), 24u);
  EXPECT_EQ(w[1], 1u);
  // A depth buffer of no size is not cleared at all.
  const u32 empty = make_buffer(32, 32, 0x80E, 2, GX2::SURFACE_USE_DEPTH_BUFFER, 0x35400000);
  // Zeroed after the layout was computed, so the image address and size in the record are still
  // filled in and the width alone decides the outcome.
  surface(empty).width = 0;
  from = GX2::CoreBuffer(1).writePtr;
  call("GX2ClearDepthStencilEx", {empty, 0, 3}, {1.0});
  EXPECT_TRUE(words_since(from).empty());
  call("GX2ClearDepthStencilEx", {depth, 0, 3}, {1.0});
  w = words_since(from);
  ASSERT_EQ(w.size(), 24u);
  // Mask 6 is the depth and stencil bits without colour bit 1. The colour surface words and the
  // colour values are zero to match.
  EXPECT_EQ(w[1], 6u);
  for (u32 i = 2; i < 10; ++i) EXPECT_EQ(w[i], 0u);
  for (u32 i = 18; i < 22; ++i) EXPECT_EQ(w[i], 0u);
  EXPECT_EQ(w[10], 0x35000000u);
}

TEST_F(SurfaceOps, SurfaceSyncMakesTheNextHashCheckRun) {
  const u32 image = 0x35800000;
  const u32 buffer = make_buffer(32, 32, 0x1A, 2, GX2::SURFACE_USE_COLOR_BUFFER, image);
  call("GX2ClearColor", {buffer}, {1.0, 1.0, 1.0, 1.0});
  flush_and_wait();
  ks::test::RecordingTexture* t = texture_at(image);
  ASSERT_NE(t, nullptr);
  // Marks the texture as already checked in the current frame. The sync has to move this mark back
  // for the final comparison to hold.
  t->lastHashCheckFrame = g_finished_frames.load();
  // One header plus four payload words.
  GX2::CmdReserve(5);
  // Size and address are given in units of 256 bytes. The 32x32 surface at 4 bytes per texel is
  // 0x1000 bytes, so the size is 16 and the range covers the whole image.
  for (u32 v : {op::type3(op::SURFACE_SYNC, 4), 1u << 23, 0x1000u / 256, image / 256, 4u}) GX2::CmdWriteU32BE(v);
  flush_and_wait();
  EXPECT_EQ(t->lastHashCheckFrame, g_finished_frames.load() - 1);
}

TEST_F(SurfaceOps, ClearColorReachesTheImageStore) {
  const u32 image = 0x30000000;
  const u32 buffer = make_buffer(64, 64, 0x1A, 4, GX2::SURFACE_USE_COLOR_BUFFER, image);
  call("GX2ClearColor", {buffer}, {1.0, 0.5, 0.0, 1.0});
  flush_and_wait();
  ks::test::RecordingTexture* t = texture_at(image);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(texels_are(t->Image(0, 0), {255, 127, 0, 255}));
  // A negative component travels as a signed value and clears to 0, not to a wrapped value.
  call("GX2ClearColor", {buffer}, {-1.0, 0.25, 0.0, 1.0});
  flush_and_wait();
  // 0.25 * 255 is 63.75, which truncates to 63.
  EXPECT_TRUE(texels_are(t->Image(0, 0), {0, 63, 0, 255}));
}

TEST_F(SurfaceOps, ClearBuffersExWritesClearValuesAndClearsDepth) {
  const u32 color = make_buffer(32, 32, 0x1A, 2, GX2::SURFACE_USE_COLOR_BUFFER, 0x30400000);
  const u32 depth = make_buffer(32, 32, 0x80E, 2, GX2::SURFACE_USE_DEPTH_BUFFER, 0x30800000);
  call("GX2ClearBuffersEx", {color, depth, 0x12, 0xF}, {0.0, 0.0, 1.0, 1.0, 0.75});
  flush_and_wait();
  EXPECT_EQ(g_latte_registers.registers[0xA00A], 0x12u);
  float d;
  // The register holds the bit pattern of a float, so it is copied bytewise instead of converted
  // from an integer.
  std::memcpy(&d, &g_latte_registers.registers[0xA00B], 4);
  EXPECT_EQ(d, 0.75f);
  ks::test::RecordingTexture* ct = texture_at(0x30400000);
  ks::test::RecordingTexture* dt = texture_at(0x30800000);
  ASSERT_NE(ct, nullptr);
  ASSERT_NE(dt, nullptr);
  EXPECT_TRUE(texels_are(ct->Image(0, 0), {0, 0, 255, 255}));
  EXPECT_TRUE(dt->isDepth);
  std::memcpy(&d, dt->Image(0, 0).data(), 4);
  EXPECT_EQ(d, 0.75f);
}

TEST_F(SurfaceOps, TiledCopySurfaceCopiesTheCachedTexture) {
  const u32 src = make_buffer(64, 64, 0x1A, 4, GX2::SURFACE_USE_COLOR_BUFFER, 0x31000000);
  const u32 dst = make_buffer(64, 64, 0x1A, 4, GX2::SURFACE_USE_COLOR_BUFFER, 0x31400000);
  call("GX2ClearColor", {src}, {0.0, 1.0, 0.0, 1.0});
  // No flush is needed between the two calls: both go into the same command stream, so the clear
  // runs before the copy.
  call("GX2CopySurface", {src, 0, 0, dst, 0, 0});
  flush_and_wait();
  ks::test::RecordingTexture* t = texture_at(0x31400000);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(texels_are(t->Image(0, 0), {0, 255, 0, 255}));
  EXPECT_TRUE(t->updatedOnGPU);
}

TEST_F(SurfaceOps, LinearSpecialCopyGoesThroughTheDeferredQueue) {
  const u32 srcImage = 0x32000000, dstImage = 0x32400000;
  // Tile mode 16 adds no row padding, so word i of the source is texel (i % 32, i / 32).
  const u32 src = make_buffer(32, 16, 0x1A, 16, 1, srcImage);
  const u32 dst = make_buffer(32, 16, 0x1A, 2, 1, dstImage);
  // Has to come after make_buffer, which zeroes the image memory.
  for (u32 i = 0; i < 32 * 16; ++i) mem::store_be<u32>(mem::host_ptr(srcImage + 4 * i), 0x01000000u + i);
  call("GX2CopySurface", {src, 0, 0, dst, 0, 0});  // returns once the GPU thread has copied
  EXPECT_EQ(DeferredGpuQueue_Count(), 0u);
  // The destination is padded to micro tiles, so addresses are computed from its laid-out pitch
  // and height, not from 32x16.
  const u32 pitch = surface(dst).pitch, height = GX2::SurfaceLevelInfo(surface(dst), 0).height;
  for (u32 y = 0; y < 16; ++y)
    for (u32 x = 0; x < 32; ++x) {
      const u32 a = LatteTiling_MicroTiledElementAddress(x, y, 0, 32, pitch, height, 2, false);
      // Each texel holds its own linear index. For example (5,3) must read 0x01000000 + 3 * 32 + 5
      // = 0x01000065, so a misplaced texel shows which one it was.
      ASSERT_EQ(mem::load_be<u32>(mem::host_ptr(dstImage + a)), 0x01000000u + y * 32 + x) << x << "," << y;
    }
  // Nothing was cached for either side.
  EXPECT_EQ(texture_at(srcImage), nullptr);
  EXPECT_EQ(texture_at(dstImage), nullptr);
}

TEST_F(SurfaceOps, MismatchedCopiesAreLoggedAndSkipped) {
  const u32 a = make_buffer(64, 64, 0x1A, 4, 2, 0x33000000);
  const u32 b = make_buffer(32, 32, 0x1A, 4, 2, 0x33400000);
  const u32 c = make_buffer(64, 64, 0x07, 4, 2, 0x33800000);
  testing::internal::CaptureStderr();
  // One mark serves both rejected calls: the write pointer must not have moved after either the
  // size mismatch or the format mismatch.
  const betype<u32>* before = GX2::CoreBuffer(1).writePtr;
  call("GX2CopySurface", {a, 0, 0, b, 0, 0});
  call("GX2CopySurface", {a, 0, 0, c, 0, 0});
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(GX2::CoreBuffer(1).writePtr, before);
  EXPECT_NE(out.find("GX2CopySurface: Mismatching mip resolution"), std::string::npos);
  EXPECT_NE(out.find("Format bpp mismatch (src=0x001a dst=0x0007)"), std::string::npos);
  // A destination record with numLevels 0 still has level 0 and is copied.
  const u32 d = make_buffer(32, 32, 0x1A, 4, 2, 0x33C00000);
  // Changed after the layout, which was computed for one level, so the level 0 pitch and size stay
  // valid.
  surface(d).numLevels = 0;
  call("GX2CopySurface", {b, 0, 0, d, 0, 0});
  EXPECT_NE(GX2::CoreBuffer(1).writePtr, before);
}

TEST_F(SurfaceOps, ClearedRenderTargetCopiedToLinearIsReadBackIntoGuestMemory) {
  const u32 image = 0x34000000, linear = 0x34400000;
  const u32 color = make_buffer(64, 64, 0x1A, 4, GX2::SURFACE_USE_COLOR_BUFFER, image);
  const u32 target = make_buffer(64, 64, 0x1A, 1, 1, linear);
  call("GX2ClearColor", {color}, {1.0, 0.5, 0.0, 1.0});
  flush_and_wait();

  // Colour buffer 0 as the target of a draw with a pixel shader writing output 0.
  const GX2Surface& s = surface(color);
  // Registers are written directly from the test thread. This relies on the flush above having
  // left the GPU thread with nothing to process.
  u32* r = g_latte_registers.registers.data();
  r[0xA010] = image;
  // Both fields are stored minus one: the pitch in 8-texel tiles and the slice in 64-texel tiles.
  // For pitch 64 that gives 7 and 63, or 0xFC07 together.
  r[0xA018] = (s.pitch / 8 - 1) | ((s.pitch * 64 / 64 - 1) << 10);
  r[0xA020] = 0;
  // Format at bit 2 and tile mode at bit 8, matching the surface made above: 0x68 | 0x400 = 0x468.
  r[0xA028] = (0x1A << 2) | (4 << 8);
  r[0xA08E] = 0xF;
  r[0xA202] = 0;
  r[0xA200] = 0;
  r[0xA090] = 0;
  r[0xA091] = 64 | (64 << 16);
  // Scale and offset pairs for x, y and z. An x scale of 32 around offset 32 spans 0 to 64. The y
  // scale is negative because the axis is flipped, yet the reported height below must still be 64.
  const float viewport[6] = {32.0f, 32.0f, -32.0f, 32.0f, 0.5f, 0.5f};
  std::memcpy(&r[0xA10F], viewport, sizeof(viewport));
  LatteTranslatedShader ps{};
  ps.shaderType = 1;
  ps.pixelColorOutputMask = 1;
  LatteShader_SetActiveShaders(nullptr, &ps, nullptr);
  ASSERT_TRUE(ks::test::RecordingImagesRenderer::BeginDrawTargets());
  ks::test::RecordingImagesRenderer::EndDrawTargets();
  // The shader is a local variable, so the active pointer is cleared before it can dangle.
  LatteShader_SetActiveShaders(nullptr, nullptr, nullptr);
  ASSERT_NE(LatteTargets_GetColorAttachment(0), nullptr);
  EXPECT_EQ(LatteTargets_GetColorAttachment(0)->baseTexture, texture_at(image));
  EXPECT_NE(g_images->activeFbo, nullptr);
  s32 vw = 0, vh = 0;
  LatteTargets_GetViewportSize(vw, vh);
  EXPECT_EQ(vw, 64);
  EXPECT_EQ(vh, 64);

  call("GX2CopySurface", {color, 0, 0, target, 0, 0});
  GX2::CmdReserve(2);
  // Queued behind the copy in the same stream, so the pending readback is completed before
  // GX2DrawDone returns and guest memory can be compared.
  GX2::CmdWriteU32BE(op::type3(op::HLE_FLUSH_READBACKS, 1));
  GX2::CmdWriteU32BE(0);
  flush_and_wait();
  const u32 pitch = surface(target).pitch;
  for (u32 y = 0; y < 64; ++y)
    for (u32 x = 0; x < 64; ++x) {
      // Rows are stepped by the laid-out pitch, not the width. The bytes lie in guest memory as
      // red, green, blue, alpha, so no byte swap is applied.
      const u8* p = mem::host_ptr(linear + (y * pitch + x) * 4);
      ASSERT_TRUE(p[0] == 255 && p[1] == 127 && p[2] == 0 && p[3] == 255) << x << "," << y;
    }
}
}  // namespace
