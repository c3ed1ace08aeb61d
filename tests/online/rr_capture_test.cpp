// Recognising the local player's palettes and model-part draws on a fake register file and
// guest memory, and the placements of the remote copies.
#include "online/rr_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/guest_memory.h"
#include "online/mp.h"
#include "online/recolor.h"
#include "online/sharing.h"
#include "os/heap.h"

namespace ks {
namespace {
using namespace rr;

// Fixed test time: no test moves it, so a sample pushed at g_now - 0.05 is exactly 0.05 old when
// the code under test asks the clock.
f64 g_now = 100;
f64 test_now() { return g_now; }

// These regions, together with kBlocks, lie inside the 0x60000 bytes from 0x30000000 that SetUp
// clears, so a matrix a test does not write reads as all zeros.
constexpr u32 kPlayer = 0x30000000, kPart = 0x30010000, kSkin = 0x30020000, kPalette = 0x30030000;
constexpr u32 kBlocks = 0x30040000;

// Guest floats are big-endian, so the bits are moved into an integer first and then stored
// swapped: 1000.0f is 0x447A0000 and lands as the bytes 44 7A 00 00.
void be_f32(u32 a, f32 v) {
  u32 b;
  std::memcpy(&b, &v, 4);
  mem::store_be<u32>(mem::host_ptr(a), b);
}
// A 3x4 matrix in the GPU's order: identity rotation, the given translation.
void le_matrix(u32 a, f32 x, f32 y, f32 z) {
  // Row by row, so the translation sits at indexes 3, 7 and 11. Unlike be_f32 this keeps host byte
  // order, and consecutive matrices are 48 bytes apart.
  const f32 m[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
  std::memcpy(mem::host_ptr(a), m, 48);
}

// Gives each test a joined session with an empty roster, a player at (1000, 50, -300) and one skin
// hanging off that player. A test then plays the game's part: it announces palettes, fills
// registers through uniform() and issues draws through draw().
class RrCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    mp::set_test_clock(&test_now);
    std::memset(mem::host_ptr(0x30000000), 0, 0x60000);
    mem::store_be<u32>(mem::host_ptr(0x1047428C), kPlayer);
    be_f32(kPlayer + 0x314, 1000), be_f32(kPlayer + 0x318, 50), be_f32(kPlayer + 0x31C, -300);
    // The skin is reached as player, then the pointer at +0x40, then the pointer at +0x2C. The
    // slot offset 0x40 doubles as the part's number, under which recorded_matrices() looks it up.
    mem::store_be<u32>(mem::host_ptr(kPlayer + 0x40), kPart);
    mem::store_be<u32>(mem::host_ptr(kPart + 0x2C), kSkin);
    mp::running = true;
    mp::joined = true;
    reset_capture_for_test();
    // With bases already set, a palette does not need the game heap. The reservation test zeroes
    // them again to get the other path.
    copy_ring().base = 0x31000000;
    texture_pool().base = 0x32000000;
    // Held to the end of SetUp, since everything below is session state guarded by this mutex.
    std::lock_guard lock(mp::state_mutex());
    mp::skin_records().clear();
    mp::rigid_records().clear();
    mp::roster().clear();
    mp::PlayerState local;
    std::memcpy(local.stage, "Isle01", 6);
    mp::local_player_state() = mp::encode_player_state(local);
    mp::local_player_state_valid() = true;
  }
  void TearDown() override {
    mp::running = false;
    mp::joined = false;
    copy_ring().base = 0;
    texture_pool() = {};
    mp::set_test_clock(nullptr);
    std::lock_guard lock(mp::state_mutex());
    mp::roster().clear();
    mp::local_player_state_valid() = false;
  }
  // Returns 0 when the part has no record at all, so a rejected palette in a fresh test reads as
  // 0.
  static size_t recorded_matrices() {
    std::lock_guard lock(mp::state_mutex());
    const auto it = mp::skin_records().find(0x40);
    return it == mp::skin_records().end() ? 0 : it->second.matrices.size();
  }
  // Player 3 stands at x = 5 in the local player's stage and has sent no poses. Tests that need a
  // pose add it themselves.
  static void add_remote() {
    std::lock_guard lock(mp::state_mutex());
    mp::PlayerState s;
    std::memcpy(s.stage, "Isle01", 6);
    s.position[0] = 5;
    mp::roster()[3].colour_slot = 2;
    mp::roster()[3].states.push_slot() = {g_now, mp::encode_player_state(s)};
  }
  std::vector<u32> regs = std::vector<u32>(0x10000);
  // Each uniform block takes seven registers, with the address first and the size less one second:
  // uniform(2, kBlocks, 512) writes 0xE7EE and stores 511. uniform(n, 0, 1) clears both, which the
  // tests use to unbind a block.
  void uniform(u32 n, u32 address, u32 size) {
    regs[0xE7E0 + 7 * n] = address;
    regs[0xE7E0 + 7 * n + 1] = size - 1;
  }
  u32 draw(u32 count, u32 frame = 1) {
    return capture_rigid_draw(regs.data(), 0xE7E0, frame, 0xE000, 0, 0xE8C0, count);
  }
};

TEST_F(RrCapture, PalettesOfTheLocalPlayerBetween48And8192BytesAreRecorded) {
  // 171 matrices are 8208 bytes, enough to back even the 8193-byte case.
  for (u32 i = 0; i < 171; ++i) le_matrix(kPalette + 48 * i, 1000, 60, -300);
  const struct {
    u32 size;
    size_t matrices;
  } cases[] = {{47, 0}, {48, 1}, {8193, 1}, {8192, 64}};
  for (const auto& c : cases) {
    on_skin_palette(kSkin, kPalette, c.size);
    EXPECT_EQ(recorded_matrices(), c.matrices) << c.size;
  }
  EXPECT_EQ(player_part_of(kSkin), 0x40);
  EXPECT_EQ(player_part_of(kSkin + 4), -1);
}

// The copy ring and texture pool come from the game's heap at a palette; the heap logs every
// failure, so a failed reservation is tried again only 600 game frames later.
TEST_F(RrCapture, AFailedReservationIsTriedAgainOnlyAfter600Frames) {
  copy_ring().base = 0;
  texture_pool() = {};
  constexpr u32 kHeap = 0x38000000;
  hle::init_heaps(kHeap, kHeap + 0x10000);  // too small for either
  const u32 start = mp::game_frame.load();
  testing::internal::CaptureStderr();
  mp::game_frame = 5000;
  on_skin_palette(kSkin, kPalette, 96);
  EXPECT_EQ(copy_ring().base, 0u);
  hle::init_heaps(kHeap, kHeap + 0x2000000);  // now room for both
  // Two palettes in each of the 600 frames from 5000 to 5599 must all pass without a new attempt,
  // although the heap now has room. Frame 5600 is the first that is 600 after the failure.
  for (u32 frame = 5000; frame < 5600; ++frame) {
    mp::game_frame = frame;
    on_skin_palette(kSkin, kPalette, 96);
    on_skin_palette(kSkin, kPalette, 96);
  }
  EXPECT_EQ(copy_ring().base, 0u);
  mp::game_frame = 5600;
  on_skin_palette(kSkin, kPalette, 96);
  // The frame counter is global, so it is put back before any expectation is checked.
  mp::game_frame = start;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(copy_ring().base, 0u);
  EXPECT_NE(texture_pool().base, 0u);
  size_t failures = 0;
  // Counts the logged failures of this size. Retrying at every palette would not show here once
  // the heap had grown, which is why the base is also checked to be 0 after the loop.
  for (size_t at = err.find("allocation of 400000"); at != std::string::npos; at = err.find("allocation of 400000", at + 1))
    ++failures;
  EXPECT_EQ(failures, 1u) << err;
}

TEST_F(RrCapture, TheFirstBoneMustLieWithin250OfThePlayer) {
  // The player's y is 50, so this bone is 250.5 away and refused, while exactly 250 below is
  // accepted. The second matrix is still all zeros, over 1000 units off, so only the first one
  // decides.
  le_matrix(kPalette, 1000, 50 + 250.5f, -300);
  on_skin_palette(kSkin, kPalette, 96);
  EXPECT_EQ(recorded_matrices(), 0u);
  le_matrix(kPalette, 1000, 50 + 250, -300);
  on_skin_palette(kSkin, kPalette, 96);
  EXPECT_EQ(recorded_matrices(), 2u);
}

TEST_F(RrCapture, ADrawBindingARememberedPaletteIsASkinnedPartWithACopyPerPlayer) {
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1000, 70, -300);
  // Must come before the draw: a draw is recognised by its uniform address matching a palette
  // announced here.
  on_skin_palette(kSkin, kPalette, 96);
  uniform(0, kPalette, 96);
  EXPECT_EQ(draw(24), 0u) << "no other player yet";
  add_remote();
  EXPECT_EQ(draw(24, 2), 1u);
  EXPECT_EQ(capture().last_draw_kind, 1u);
  ASSERT_EQ(capture().copies.size(), 1u);
  EXPECT_EQ(capture().copies[0].colour_slot, 2u);
  EXPECT_EQ(draw(23, 3), 0u) << "fewer than 24: never skinned";
  mp::event_flag = true;
  EXPECT_EQ(draw(24, 4), 0u) << "no copies during an event";
  // TearDown does not reset this flag, so it is cleared here for the tests that follow.
  mp::event_flag = false;
}

TEST_F(RrCapture, RigidPartsFollowTheBlockPatternWithin40DrawsOfASkinnedOne) {
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1000, 70, -300);
  on_skin_palette(kSkin, kPalette, 96);
  add_remote();
  uniform(0, kPalette, 96);
  ASSERT_EQ(draw(24), 1u);
  // Unbinds the palette so that the next draws can only be recognised by their blocks: 512, 672,
  // 1024 and 256 bytes in slots 2 to 5, with the part's matrix at the start of slot 5.
  uniform(0, 0, 1);
  uniform(2, kBlocks, 512);
  uniform(3, kBlocks + 0x400, 672);
  uniform(4, kBlocks + 0x800, 1024);
  uniform(5, kBlocks + 0xC00, 256);
  le_matrix(kBlocks + 0xC00, 1000 + 150, 50, -300);  // exactly 150 from the reference
  regs[0xE8C0] = kBlocks + 0x1000;
  regs[0xE8C1] = 255;
  ASSERT_EQ(draw(10), 1u);
  EXPECT_EQ(capture().last_draw_kind, 2u);
  const u32 first_key = capture().buffers[0].part_key;
  ASSERT_EQ(draw(10), 1u);
  // Both draws use identical buffers, so bit 28 is what keeps their keys apart within the frame.
  EXPECT_EQ(capture().buffers[0].part_key, first_key ^ (1u << 28)) << "the second occurrence";
  // 40 counted draws after the skinned part are examined, the 41st is not.
  for (int i = 0; i < 37; ++i) draw(10);
  // Two draws above and 37 in the loop make 39, so this is the 40th.
  EXPECT_EQ(draw(10), 1u);
  EXPECT_EQ(draw(10), 0u);
}

TEST(RrPlacements, FarBonesAreNotBlended) {
  s16 near[12] = {}, far[12] = {};
  // Translations are stored in eighths of a unit: 3200 is exactly 400 units and still near, 3201
  // is 400.125 and far.
  far[7] = 3201;
  near[7] = 3200;
  EXPECT_TRUE(far_translation(far));
  EXPECT_FALSE(far_translation(near));
}

TEST_F(RrCapture, RemotePartsAreBlendedAtTheSampleTime) {
  {
    std::lock_guard lock(mp::state_mutex());
    mp::PlayerState s;
    std::memcpy(s.stage, "Isle01", 6);
    auto& p = mp::roster()[1];
    p.states.push_slot() = {g_now, mp::encode_player_state(s)};
    mp::PackedMatrix a{}, b{};
    a.v[3] = 80, b.v[3] = 160;  // translations 10 and 20 units
    // The samples lie 0.15 and 0.05 back and the expected 15 is midway between 10 and 20, so poses
    // are sampled 0.1 behind the clock.
    p.rigid_parts[7].push_slot() = {g_now - 0.15, {a}};
    p.rigid_parts[7].push_slot() = {g_now - 0.05, {b}};
    mp::PackedMatrix c{}, d{};
    // 3201 is past the 400-unit limit, so this bone is not blended. A blend would give about 206
    // units instead of the later sample's 100 / 8 = 12.5.
    c.v[7] = 3201, d.v[7] = 100;
    p.skin_palettes[4].push_slot() = {g_now - 0.15, {c}, {9}};
    p.skin_palettes[4].push_slot() = {g_now - 0.05, {d}, {9}};
  }
  std::vector<Placement> out;
  build_placements(out);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].rigid.size(), 1u);
  EXPECT_NEAR(out[0].rigid[0].values[3], 15.0f, 1e-4f) << "halfway";
  ASSERT_EQ(out[0].skin.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].skin[0].values[7], 100 / 8.0f) << "a far bone takes the later sample";
  EXPECT_EQ(out[0].skin[0].draw_keys, std::vector<u32>{9});
}
}  // namespace
}  // namespace ks

namespace ks {
namespace {
TEST(RrSwitches, HiddenKeysSkipRangeAndRenderTargets) {
  EXPECT_EQ(rr::parse_hidden_keys("ff"), (std::set<u32>{0xFF}));
  EXPECT_EQ(rr::parse_hidden_keys("0x1a,0x2b"), (std::set<u32>{0x1A, 0x2B}));
  EXPECT_TRUE(rr::parse_hidden_keys("").empty());
  const struct {
    const char* text;
    // Unset and unparsable text give a first above the last, an empty range. A lone "3" leaves
    // last at 0, which is empty too.
    u32 first, last;
  } skips[] = {{"0-0", 0, 0}, {"2-1", 2, 1}, {"3", 3, 0}, {"x", 0xFFFFFFFF, 0}, {nullptr, 0xFFFFFFFF, 0}};
  for (const auto& s : skips) {
    const rr::SkipRange r = rr::parse_skip_copy(s.text);
    // Streaming a null char pointer is undefined, hence the substitute text for the unset case.
    EXPECT_EQ(r.first, s.first) << (s.text ? s.text : "unset");
    EXPECT_EQ(r.last, s.last) << (s.text ? s.text : "unset");
  }
  rr::set_hidden(0x77, true);
  EXPECT_TRUE(rr::is_hidden(0x77));
  rr::set_hidden(0x77, false);
  // Removing a key that was not added must be harmless.
  rr::set_hidden(0x78, false);
  EXPECT_FALSE(rr::is_hidden(0x77));
}
}  // namespace
}  // namespace ks

namespace ks {
namespace {
using namespace rr;

// A skinned draw with one remote copy whose pose the remote player sent for this mesh.
TEST_F(RrCapture, ACopyIsPosedAtTheRemotePlayerAndTheRegistersComeBack) {
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1000, 70, -300);
  on_skin_palette(kSkin, kPalette, 96);
  uniform(0, kPalette, 96);
  regs[0xE8C0] = kBlocks;
  regs[0xE8C1] = 255;
  // Built from the same vertex buffer address, size (255 + 1) and count as the draw below. The
  // remote palette carries this key, which ties the sent pose to this mesh.
  const u32 key = draw_key(kBlocks, 256, 24);
  {
    std::lock_guard lock(mp::state_mutex());
    mp::PlayerState s;
    std::memcpy(s.stage, "Isle01", 6);
    s.position[0] = 500, s.position[1] = 10, s.position[2] = 20;
    auto& p = mp::roster()[3];
    p.states.push_slot() = {g_now, mp::encode_player_state(s)};
    mp::PackedMatrix a{}, b{};
    // Rotation entries are scaled by 16384, so this one reads back as 1.0, and 80 / 8 gives 10
    // units. Added to the remote player's x of 500 that makes the 510 checked below.
    a.v[0] = 16384, a.v[3] = 8 * 10;  // 10 units from the sender
    b.v[3] = 8 * 401;                 // a bone beyond 400 units collapses
    p.skin_palettes[0x40].push_slot() = {g_now - 0.2, {a, b}, {key}};
    // Both samples hold the same matrices, so the blend time cannot affect the result.
    p.skin_palettes[0x40].push_slot() = {g_now - 0.05, {a, b}, {key}};
  }
  ASSERT_EQ(draw(24, 7), 1u);
  EXPECT_EQ(bind_copy(1), 2u) << "out of range";
  EXPECT_EQ(regs[0xE7E0], kPalette) << "nothing bound yet";
  EXPECT_EQ(bind_copy(0), 0u);
  // Binding swaps the palette address in the register file for a posed copy.
  // restore_draw_uniforms() must follow, or the game's next draw would use the copy.
  const u32 bound = regs[0xE7E0];
  EXPECT_NE(bound, kPalette);
  const f32* m = reinterpret_cast<const f32*>(mem::host_ptr(bound));
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_FLOAT_EQ(m[3], 510.0f) << "the remote translation at the remote player";
  EXPECT_FLOAT_EQ(m[12 + 3], 500.0f) << "collapsed to the player";
  EXPECT_FLOAT_EQ(m[12 + 0], 0.0f);
  EXPECT_FALSE(restore_draw_uniforms());
  EXPECT_EQ(regs[0xE7E0], kPalette);
}

TEST_F(RrCapture, APaletteWithoutARemotePoseIsHiddenAndRemembered) {
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1000, 70, -300);
  on_skin_palette(kSkin, kPalette, 96);
  uniform(0, kPalette, 96);
  add_remote();
  ASSERT_EQ(draw(24, 9), 1u);
  // Bit 2 of the result reports a hidden copy, here because player 3 has sent no palette.
  EXPECT_EQ(bind_copy(0) & 2u, 2u);
  const u32 cursor = copy_ring().cursor;
  restore_draw_uniforms();
  ASSERT_EQ(draw(24, 9), 1u);
  EXPECT_EQ(bind_copy(0) & 2u, 2u) << "the same key in the same frame";
  // An unmoved cursor shows that the second bind allocated nothing from the ring.
  EXPECT_EQ(copy_ring().cursor, cursor) << "served from the copy cache";
}

TEST_F(RrCapture, TheRingServesUpToItsSizeAndWraps) {
  copy_ring().cursor = 0;
  EXPECT_EQ(ring_alloc(kCopyRingBytes + 1), 0u);
  EXPECT_EQ(ring_alloc(kCopyRingBytes), copy_ring().base);
  EXPECT_EQ(ring_alloc(1), copy_ring().base) << "past the end: back to the start";
  // The previous one-byte request moved the cursor by 256, so allocations are spaced at 256-byte
  // steps.
  EXPECT_EQ(ring_alloc(1), copy_ring().base + 256);
  // Static because the callback is a plain function pointer, and a lambda that converts to one
  // cannot capture a local.
  static std::vector<std::pair<u32, u32>> seen;
  set_invalidate_range([](u32 a, u32 n) { seen.emplace_back(a, n); });
  flush_ring_invalidations();
  // One range for each of the three successful allocations. The oversized request adds none.
  EXPECT_EQ(seen.size(), 3u);
  set_invalidate_range(nullptr);
}
}  // namespace
}  // namespace ks

namespace ks {
namespace {
using namespace rr;

TEST_F(RrCapture, ARemotePartNotDrawnHereIsReplayedFromItsSavedState) {
  le_matrix(kPalette, 1000, 60, -300);
  le_matrix(kPalette + 48, 1000, 70, -300);
  on_skin_palette(kSkin, kPalette, 96);
  add_remote();
  uniform(0, kPalette, 96);
  ASSERT_EQ(draw(24, 1), 1u);
  uniform(0, 0, 1);
  uniform(2, kBlocks, 512);
  uniform(3, kBlocks + 0x400, 672);
  uniform(4, kBlocks + 0x800, 1024);
  uniform(5, kBlocks + 0xC00, 256);
  le_matrix(kBlocks + 0xC00, 1000, 50, -300);
  ASSERT_EQ(draw(10, 1), 1u);
  ASSERT_TRUE(draw_capture_pending());
  // Read now, because the skinned draw of the next frame replaces the capture.
  const u32 part_key = capture().buffers[0].part_key;
  DrawArguments saved;
  saved.count = 10;
  saved.index_address = 0x12340000;
  // Saves the whole register file and the draw arguments while the rigid draw is pending. The
  // replay below takes its count and index address from here.
  capture_draw_state(regs.data(), 0x10000, saved);
  EXPECT_FALSE(draw_capture_pending());
  restore_draw_uniforms();
  {
    std::lock_guard lock(mp::state_mutex());
    mp::PackedMatrix m{};
    m.v[0] = 16384, m.v[3] = 8 * 3;
    mp::roster()[3].rigid_parts[part_key].push_slot() = {g_now - 0.05, {m}};
    // The right side of an assignment is evaluated first, so back() is still the older state when
    // it is copied into the new slot.
    mp::roster()[3].states.push_slot() = {g_now, mp::roster()[3].states.back().state};
  }
  // The next frame: the local player is drawn (skinned) but not the part.
  uniform(2, 0, 1), uniform(3, 0, 1), uniform(4, 0, 1), uniform(5, 0, 1);
  uniform(0, kPalette, 96);
  ASSERT_EQ(draw(24, 2), 1u);
  restore_draw_uniforms();
  int first = -1;
  for (int i = 1; i <= 41 && first < 0; ++i)
    if (extra_draw_count(regs.data()) > 0) first = i;
  EXPECT_EQ(first, 41) << "the extras wait for the 41st draw into the same target";
  // Preparing an extra draw rewrites registers, so it works on a copy and regs keeps the game's
  // values.
  std::vector<u32> live(regs);
  DrawArguments args;
  ASSERT_TRUE(prepare_extra_draw(0, live.data(), args));
  EXPECT_EQ(args.count, 10u);
  EXPECT_EQ(args.index_address, 0x12340000u);
  const f32* m = reinterpret_cast<const f32*>(mem::host_ptr(live[0xE7E0 + 7 * 5]));
  EXPECT_FLOAT_EQ(m[3], 5.0f + 3.0f) << "the remote part at the remote player";
  // Slot 2 was cleared in regs before this frame, so the address cannot have come from the live
  // registers.
  EXPECT_EQ(live[0xE7EE], kBlocks) << "the local view buffer";
  EXPECT_EQ(extra_draw_count(regs.data()), 0) << "issued once per frame";
}
}  // namespace
}  // namespace ks

#include "online/rr_ship.h"

namespace ks {
namespace {
using namespace rr;

TEST(RrAffine, InverseProductEulerAndTheSingularCase) {
  Affine34 m;
  euler_matrix(m, 10, 20, 30, 0.3, 1.1, -0.7);
  Affine34 inv, id;
  ASSERT_TRUE(invert_affine(m, inv));
  mul_affine(id, m, inv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(id[r][c], r == c ? 1.0 : 0.0, 1e-9) << r << c;
  Affine34 quarter;
  euler_matrix(quarter, 0, 0, 0, 0, 3.14159265358979 / 2, 0);
  EXPECT_NEAR(quarter[0][2], 1.0, 1e-12) << "a quarter turn about y";
  Affine34 flat = identity_affine();
  // The determinant is now 1e-13, which counts as singular. The 42 below marks the output so that
  // a partial write would show.
  flat[2][2] = 1e-13;
  Affine34 untouched = identity_affine();
  untouched[0][3] = 42;
  EXPECT_FALSE(invert_affine(flat, untouched));
  EXPECT_EQ(untouched[0][3], 42) << "left unwritten";
}

TEST_F(RrCapture, AShipDrawIsCopiedToARemoteShipAwayFromTheLocalOne) {
  // kShipPalette starts just past the memory SetUp clears, so the test writes both matrices it
  // binds.
  constexpr u32 kShip = 0x30050000, kShipSkin = 0x30058000, kShipPalette = 0x30060000;
  mem::store_be<u32>(mem::host_ptr(0x10474BEC), kShip);
  // Sets two position triples of the ship, at 0x300 and 0x314, to (2000, 0, 0).
  for (u32 o : {0x300u, 0x314u}) be_f32(kShip + o, 2000), be_f32(kShip + o + 4, 0), be_f32(kShip + o + 8, 0);
  // Also 1000 or more units from the player, so this palette cannot pass as one of the player's.
  le_matrix(kShipPalette, 2000, 0, 299);  // the first bone 299 from the ship: a ship skin
  le_matrix(kShipPalette + 48, 2000, 10, 0);
  on_skin_palette(kShipSkin, kShipPalette, 96);
  {
    std::lock_guard lock(mutex());
    ASSERT_TRUE(has_ship_palettes());
  }
  {
    std::lock_guard lock(mp::state_mutex());
    mp::PlayerState s;
    std::memcpy(s.stage, "Isle01", 6);
    s.flags = 1;
    s.ship_position[0] = 2000, s.ship_position[2] = 60.1f;  // just far enough from the local ship
    mp::roster()[2].states.push_slot() = {g_now, mp::encode_player_state(s)};
  }
  uniform(0, kShipPalette, 96);
  // Three vertices are enough here: the minimum of 24 for the player's skinned parts does not
  // apply to ship draws.
  ASSERT_EQ(draw(3, 5), 1u);
  EXPECT_EQ(capture().ship_draw, 1u);
  // Not hidden, although the remote sent no palette: a ship copy is the local pose moved by the
  // difference between the ships, so z becomes 299 + 60.1 = 359.1.
  EXPECT_EQ(bind_copy(0) & 2u, 0u);
  const f32* m = reinterpret_cast<const f32*>(mem::host_ptr(regs[0xE7E0]));
  EXPECT_NEAR(m[11], 299 + 60.1f, 0.01f) << "moved by the remote ship's offset";
  restore_draw_uniforms();
  EXPECT_EQ(regs[0xE7E0], kShipPalette);
}
}  // namespace
}  // namespace ks
