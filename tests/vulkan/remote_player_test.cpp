// The ghost copy of the local player drawn by the real renderer on lavapipe: a skinning palette
// near a fake player actor, handed over as the palette hook does, then a draw whose vertex
// uniform block 0 is that palette. The copy draws from the posed matrices in the guest ring,
// and the game's own registers are back after the draw.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/guest_memory.h"
#include "draw_fixture.h"
#include "latte/active_shaders.h"
#include "latte/buffer_cache.h"
#include "latte/fetch_shader.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/render_targets.h"
#include "online/mp.h"
#include "online/protocol.h"
#include "online/rr_capture.h"
#include "online/rr_draw_hooks.h"
#include "os/heap.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_env.h"

namespace {
using ks::test::draw::fbits;
using ks::test::draw::kSize;
constexpr u32 kVertexAddress = 0x20000000;
// The fake player actor, one of its parts, that part's skin object and the palette written for it.
constexpr u32 kPlayer = 0x30000000, kPart = 0x30010000, kSkin = 0x30020000, kPalette = 0x30030000;
constexpr f32 kPlayerAt[3] = {1000, 50, -300};

// Each vertex moves by block 0's first matrix's x and z translation, 100 units to the screen,
// counted from the player.
const char* kVertexGlsl = R"(#version 450
layout(location = 0) in uvec4 attrDataSem0;
layout(set = 0, binding = 0) uniform palette { vec4 rows[6]; };
void main() {
  vec2 at = vec2(uintBitsToFloat(attrDataSem0.x), uintBitsToFloat(attrDataSem0.y));
  gl_Position = vec4(at + vec2(rows[0].w - 1000.0, rows[2].w + 300.0) / 100.0, 0.0, 1.0);
}
)";
const char* kPixelGlsl = R"(#version 450
layout(location = 0) out vec4 passPixelColor0;
void main() { passPixelColor0 = vec4(1.0, 1.0, 1.0, 1.0); }
)";

void be_f32(u32 a, f32 v) { ks::mem::store_be<u32>(ks::mem::host_ptr(a), fbits(v)); }
// A 3x4 matrix as the GPU reads it: identity rotation, the translation given; the buffer
// cache is told, as the game's cache flush for the GPU tells it.
void le_matrix(u32 a, f32 x, f32 y, f32 z) {
  const f32 m[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
  std::memcpy(ks::mem::host_ptr(a), m, 48);
  LatteGpuBuffers_InvalidateRange(a, 48);
}

// The ranges told to the buffer cache, which still hears of them as start-up wires it.
std::vector<std::pair<u32, u32>> g_invalidated;
void record_invalidation(u32 address, u32 size) {
  g_invalidated.emplace_back(address, size);
  LatteGpuBuffers_InvalidateRange(address, size);
}

class RemotePlayerGhost : public ks::test::RendererTest, protected ks::test::draw::DrawObjects {
 protected:
  void SetUp() override {
    // Read once per process: this test has a process of its own.
    setenv("KS_MP_GHOST", "1", 1);
    RendererTest::SetUp();
    if (!env) return;
    ks::mem::reserve_guest_memory();
    // The buffer cache, made anew for each renderer, where draws may take their data from.
    LatteGpuBuffers_UnloadAll();
    ASSERT_TRUE(LatteGpuBuffers_Init(0x400000));
    ks::hle::init_heaps(0x40000000, 0x48000000);
    ks::rr::reset_capture_for_test();
    // The draw path reaches the capture as start-up wires it.
    ks::rr::install_draw_hooks();
    ks::rr::set_invalidate_range(&record_invalidation);
    make_player();
    make_target_and_shaders();
    build_pipeline();
  }
  void BeforeTeardown() override {
    ks::rr::set_invalidate_range(nullptr);
    release(r);
    std::lock_guard lock(ks::mp::state_mutex());
    ks::mp::local_player_state_valid() = false;
  }

  static void make_player() {
    std::memset(ks::mem::host_ptr(kPlayer), 0, 0x40000);
    ks::mem::store_be<u32>(ks::mem::host_ptr(0x1047428C), kPlayer);
    be_f32(kPlayer + 0x314, kPlayerAt[0]), be_f32(kPlayer + 0x318, kPlayerAt[1]), be_f32(kPlayer + 0x31C, kPlayerAt[2]);
    ks::mem::store_be<u32>(ks::mem::host_ptr(kPlayer + 0x40), kPart);
    ks::mem::store_be<u32>(ks::mem::host_ptr(kPart + 0x2C), kSkin);
    ks::mp::game_frame = 100;
    std::lock_guard lock(ks::mp::state_mutex());
    ks::mp::skin_records().clear();
    ks::mp::rigid_records().clear();
    ks::mp::roster().clear();
    ks::mp::PlayerState local;
    std::memcpy(local.stage, "Isle01", 6);
    for (int i = 0; i < 3; ++i) local.position[i] = kPlayerAt[i];
    local.angle_b = 0;  // facing +x: the ghost stands 70 units along x
    ks::mp::local_player_state() = ks::mp::encode_player_state(local);
    ks::mp::local_player_state_valid() = true;
  }

  void make_target_and_shaders() {
    u32* regs = g_latte_registers.registers.data();
    LatteGpuRegisters_Clear();
    regs[0xA08E] = 0xF;
    regs[0xA202] = 0xCC << 16;
    regs[0x2256] = 4;
    regs[0xA2A2] = 1;
    make_target(r, 0x30800000);

    vsVk = static_cast<RendererShaderVk*>(r->CreateShader(0, 0x4100, 0, kVertexGlsl, true, false));
    psVk = static_cast<RendererShaderVk*>(r->CreateShader(1, 0x4200, 0x4201, kPixelGlsl, true, false));
    init_shader(vs, 0, 0x4100, vsVk);
    vs.resourceMapping.attributeLocation[0] = 0;
    vs.uniformMode = 3;
    vs.resourceMapping.uniformBufferBinding[0] = 0;
    vs.uniformBufferList[0] = 0 | 96u << 8;  // slot 0, read over 96 bytes
    vs.uniformBufferCount = 1;
    init_shader(ps, 1, 0x4200, psVk);
    ps.auxHash = 0x4201;

    select_shaders(0x4FE7);
    cover_target(r);
  }
  static void init_shader(LatteTranslatedShader& s, u32 type, u64 hash, RendererShaderVk* vk) {
    ks::test::draw::init_shader(s, type, hash, vk);
  }
  // A 0.2-wide square around the origin, four times over: 24 vertices, as a skinned mesh needs.
  static void place_squares() {
    u32* p = ks::mem::guest_ptr<u32>(kVertexAddress);
    const f32 corners[6][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {-0.1f, 0.1f},
                               {0.1f, -0.1f},  {0.1f, 0.1f},  {-0.1f, 0.1f}};
    for (int k = 0; k < 4; ++k)
      for (const auto& c : corners) *p++ = fbits(c[0]), *p++ = fbits(c[1]);
    g_latte_registers.registers[0xE8C0] = kVertexAddress;
  }
  // Draws the mesh once while no palette is known (its zero block puts it off the target) and
  // waits until its pipeline is built, so the draws under test never miss it on a busy machine.
  void build_pipeline() {
    u32* regs = g_latte_registers.registers.data();
    regs[0xE7E0] = kPalette;
    regs[0xE7E1] = 96 - 1;
    place_squares();
    const double budget = r->pipelineWaitBudgetOverride;
    r->pipelineWaitBudgetOverride = 0;
    r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});
    PipelineInfo* info = r->currentPipelineInfo;
    ASSERT_NE(info, nullptr);
    while (!info->IsReady()) std::this_thread::yield();
    r->pipelineWaitBudgetOverride = budget;
  }
  std::vector<u32> read_back() { return DrawObjects::read_back(r); }
};

TEST_F(RemotePlayerGhost, TheGhostCopyDrawsFromThePosedRingCopyAndTheGamesBlockIsBack) {
  if (!env) return;
  // Two bones 10 and 20 units above the player, the second also off to the side.
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1005, 70, -290);
  ks::rr::on_skin_palette(kSkin, kPalette, 96);
  const ks::rr::CopyRing& ring = ks::rr::copy_ring();
  ASSERT_NE(ring.base, 0u) << "the ring is reserved from the default heap at the first palette";

  u32* regs = g_latte_registers.registers.data();
  regs[0xE7E0] = kPalette;
  regs[0xE7E1] = 96 - 1;
  place_squares();
  g_finished_frames = 7;
  g_invalidated.clear();
  const auto before = r->drawStats;
  r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});

  EXPECT_EQ(r->drawStats.draws, before.draws + 2) << "the ghost copy, then the game's own draw";
  EXPECT_EQ(regs[0xE7E0], kPalette) << "the game's block is bound again";
  EXPECT_EQ(ks::rr::last_draw_kind(), 1u);
  // The copy: the remote pose (here the local one) 70 units along x, at the ghost's place.
  const f32* copy = reinterpret_cast<const f32*>(ks::mem::host_ptr(ring.base));
  const f32 want[24] = {1, 0, 0, 1070, 0, 1, 0, 60, 0, 0, 1, -300, 1, 0, 0, 1075, 0, 1, 0, 70, 0, 0, 1, -290};
  for (int i = 0; i < 24; ++i) EXPECT_NEAR(copy[i], want[i], 1.0f / 8) << "word " << i;
  ASSERT_FALSE(g_invalidated.empty());
  EXPECT_EQ(g_invalidated.front(), std::make_pair(ring.base, 256u)) << "the copy is told to the buffer cache";

  // On the picture: the game's square at the centre, the ghost's 0.7 to the right.
  const std::vector<u32> pixels = read_back();
  const auto at = [&](u32 x, u32 y) { return pixels[y * kSize + x]; };
  EXPECT_EQ(at(32, 32), 0xFFFFFFFFu);
  EXPECT_EQ(at(54, 32), 0xFFFFFFFFu);
  EXPECT_EQ(at(43, 32), 0u) << "nothing between them";
  EXPECT_EQ(env->validation_errors(), "");
}

// A rigid part (a 256-byte matrix block beside the view, light and material blocks) drawn
// after the skinned mesh: from the next frame on its copy stands at the ghost, drawn with the
// blend override, and every word it changed is the game's again afterwards.
TEST_F(RemotePlayerGhost, ARigidPartsCopyFollowsFromTheNextFrameAndItsBlendWordsComeBack) {
  if (!env) return;
  constexpr u32 kRigid = 0x30050000, kView = 0x30060000;
  u32* regs = g_latte_registers.registers.data();
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1005, 70, -290);
  le_matrix(kRigid, 1000, 55, -300);
  regs[0xA1E0] = regs[0xA1E1] = 6;  // colour from destination alpha (blending itself off)
  const auto frame = [&](u32 gpu, u32 game) {
    ks::mp::game_frame = game;
    g_finished_frames = gpu;
    ks::rr::on_skin_palette(kSkin, kPalette, 96);
    for (u32 n = 0; n < 5; ++n) regs[0xE7E0 + 7 * n] = regs[0xE7E0 + 7 * n + 1] = 0;
    regs[0xE7E0] = kPalette;
    regs[0xE7E1] = 96 - 1;
    r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});
    const struct {
      u32 slot, address, size;
    } blocks[] = {{0, kRigid, 256}, {2, kView, 512}, {3, kView + 0x1000, 672}, {4, kView + 0x2000, 1024}};
    for (const auto& b : blocks) regs[0xE7E0 + 7 * b.slot] = b.address, regs[0xE7E0 + 7 * b.slot + 1] = b.size - 1;
    const auto before = r->drawStats;
    const u32 cursor = ks::rr::copy_ring().cursor;
    r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ks::rr::last_draw_kind(), 2u) << "frame " << gpu;
    EXPECT_EQ(regs[0xE7E0], kRigid);
    EXPECT_EQ(regs[0xA1E0], 6u);
    EXPECT_EQ(regs[0xA1E1], 6u);
    return std::make_pair(r->drawStats.draws - before.draws, cursor);
  };
  EXPECT_EQ(frame(7, 100).first, 1u) << "the ghost has no pose of the part yet: hidden";
  const auto [draws, cursor] = frame(8, 101);
  EXPECT_EQ(draws, 2u);
  // The copy's first matrix: the part's pose, 70 units along x.
  const f32* copy = reinterpret_cast<const f32*>(ks::mem::host_ptr(ks::rr::copy_ring().base + cursor));
  const f32 want[12] = {1, 0, 0, 1070, 0, 1, 0, 55, 0, 0, 1, -300};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(copy[i], want[i], 1.0f / 8) << "word " << i;
  const std::vector<u32> pixels = read_back();
  EXPECT_EQ(pixels[32 * kSize + 54], 0xFFFFFFFFu) << "the rigid copy is drawn at the ghost";
  EXPECT_EQ(env->validation_errors(), "");
}

// Once the ring wraps, a copy lands where an older one was drawn from: the draw must show the
// new pose, not what was there before.
TEST_F(RemotePlayerGhost, AfterTheRingWrapsACopyAtAnOldAddressDrawsItsNewPose) {
  if (!env) return;
  u32* regs = g_latte_registers.registers.data();
  const auto frame = [&](u32 gpu, u32 game, f32 x) {
    ks::mp::game_frame = game;
    g_finished_frames = gpu;
    le_matrix(kPalette, x, 60, -300);
    le_matrix(kPalette + 48, x + 5, 70, -290);
    ks::rr::on_skin_palette(kSkin, kPalette, 96);
    regs[0xE7E0] = kPalette;
    regs[0xE7E1] = 96 - 1;
    r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});
  };
  const ks::rr::CopyRing& ring = ks::rr::copy_ring();
  frame(7, 100, 1000);
  ASSERT_EQ(ring.cursor, 256u) << "the first copy is at the ring's start";
  ks::rr::ring_alloc(ks::rr::kCopyRingBytes - 256);  // the rest of the ring
  ks::rr::flush_ring_invalidations();
  finish_all();
  r->EndRenderPass();
  ks::test::draw::clear_to_black(r, target);
  // Ten units further along x: the game's square 0.1 right of the centre, the ghost's 0.8.
  frame(8, 101, 1010);
  ASSERT_EQ(ring.cursor, 256u) << "the ring wrapped: the copy is at its start again";
  const std::vector<u32> pixels = read_back();
  const auto at = [&](u32 x) { return pixels[32 * kSize + x]; };
  EXPECT_EQ(at(36), 0xFFFFFFFFu);
  EXPECT_EQ(at(59), 0xFFFFFFFFu) << "the ghost in its new pose";
  EXPECT_EQ(at(52), 0u) << "nothing where the old pose stood";
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(RemotePlayerGhost, ALaterDrawOfTheFrameReusesTheCopyAndTheNextFrameIsPosedAnew) {
  if (!env) return;
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1005, 70, -290);
  ks::rr::on_skin_palette(kSkin, kPalette, 96);
  u32* regs = g_latte_registers.registers.data();
  regs[0xE7E0] = kPalette;
  regs[0xE7E1] = 96 - 1;
  place_squares();
  g_finished_frames = 7;
  r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});
  const ks::rr::CopyRing& ring = ks::rr::copy_ring();
  const u32 cursor = ring.cursor;
  // The same mesh again in the frame, on the incremental path.
  const auto before = r->drawStats;
  r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r->drawStats.draws, before.draws + 2);
  EXPECT_EQ(ring.cursor, cursor) << "the frame's copy of that palette is drawn again";
  EXPECT_EQ(regs[0xE7E0], kPalette);

  // The next game frame raises the first bone by 20.
  ks::mp::game_frame = 101;
  le_matrix(kPalette, 1000, 80, -300);
  ks::rr::on_skin_palette(kSkin, kPalette, 96);
  g_finished_frames = 8;
  r->ExecuteDraw(0, 0, 1, 24, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(regs[0xE7E0], kPalette);
  ASSERT_EQ(ring.cursor, cursor + 256) << "a new copy for the new frame";
  const f32* copy = reinterpret_cast<const f32*>(ks::mem::host_ptr(ring.base + cursor));
  EXPECT_NEAR(copy[3], 1070, 1.0f / 8);
  EXPECT_NEAR(copy[7], 80, 1.0f / 8);
  finish_all();
  EXPECT_EQ(env->validation_errors(), "");
}
}  // namespace
