// The skinning-palette and shape-matrix hooks against fake guest objects.
#include <cmath>

#include "fps60_fixture.h"
#include "highfps/matrix_hooks.h"

namespace ks::fps60::test {
namespace {
// Fake objects, palettes, records and buffers sit at separate offsets in scratch memory, so
// writing one leaves the others intact.
constexpr u32 kSkin = kScratch + 0x100, kPalettes = kScratch + 0x2000;
constexpr u32 kShape = kScratch + 0x200, kRecords = kScratch + 0x4000, kBuffers = kScratch + 0x8000;

struct Handed {
  // One entry per call: skin object, palette address, palette size in bytes.
  static inline std::vector<std::array<u32, 3>> calls;
};

class HighFpsMatrixHooks : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    Handed::calls.clear();
    services().rr_on_skin_palette = [](u32 s, u32 p, u32 n) { Handed::calls.push_back({s, p, n}); };
    // The game's functions are stubbed to do nothing. A test puts the matrices in memory before it
    // calls the hook, which stands for the game's own write.
    slots.skin_palette = [](GuestContext*, u8*) {};
    slots.shape_matrix = [](GuestContext*, u8*) {};
  }
  // The game "writes" a palette of matrices rotated by `degrees[i]` about z.
  static void put_palette(u32 at, const std::vector<f64>& degrees, u32 extra_words = 0) {
    u32 w = 0;
    for (f64 d : degrees) {
      const f64 a = d * M_PI / 180;
      const f32 m[12] = {f32(std::cos(a)), f32(-std::sin(a)), 0, 1, f32(std::sin(a)), f32(std::cos(a)), 0, 2, 0, 0, 1, 3};
      // Palette words are little-endian, unlike the object fields, which go through write32.
      for (f32 v : m) write_le32(at + 4 * w++, bits(v));
    }
    for (u32 i = 0; i < extra_words; ++i) write_le32(at + 4 * w++, bits(10.0f * static_cast<f32>(degrees.size() + 1)));
  }
  // The hook takes its arguments from guest registers: the skin object in r3 and the palette index
  // in r4.
  void skin_call(u32 index) {
    ctx.gpr[3] = kSkin;
    ctx.gpr[4] = index;
    hook_skin_palette(&ctx, mem::guest_base);
  }
};

TEST_F(HighFpsMatrixHooks, PaletteDestinationFromTheArrayAndTheIndex) {
  write32(kSkin + 24, 0x10302000);
  write32(kSkin + 28, 0x600);
  write32(kSkin + 60, 0);
  // The palette is handed on even when the loop is not interpolating.
  loop_mode.store(0);
  skin_call(2);
  ASSERT_EQ(Handed::calls.size(), 1u);
  // The field at +24 is the array's base and +28 the size of one palette: 0x10302000 + 2 * 0x600 =
  // 0x10302C00. A non-zero address at +60 replaces this sum, and the index then plays no part.
  EXPECT_EQ(Handed::calls[0][1], 0x10302C00u);
  EXPECT_EQ(Handed::calls[0][2], 0x600u);
  write32(kSkin + 60, 0x10305000);
  skin_call(2);
  EXPECT_EQ(Handed::calls[1][1], 0x10305000u);
}

TEST_F(HighFpsMatrixHooks, APaletteIsBlendedMatrixByMatrixOrLeftWholeOnARefusal) {
  // 240 bytes hold five matrices of 12 words, 48 bytes apiece.
  write32(kSkin + 28, 60 * 4);
  write32(kSkin + 60, kPalettes);
  frame(1, 1, 0.5f, true);
  put_palette(kPalettes, {0, 0, 0, 0, 0});
  skin_call(0);
  frame(3, 2, 0.5f, true);
  // The first two matrices alone could be blended; the half turn of the third makes the hook
  // refuse all five, so word 0 stays cos 20 and does not become cos 10.
  put_palette(kPalettes, {20, 40, 180, 0, 0});
  skin_call(0);
  // The third matrix turned 180 degrees: the whole palette stays as the game wrote it.
  EXPECT_FLOAT_EQ(flt(read_le32(kPalettes)), std::cos(20 * M_PI / 180));

  frame(5, 3, 0.5f, true);
  // The refused tick still served as history: 20 to 40 degrees gives 30, 40 to 60 gives 50, and
  // the third now turns by just 20.
  put_palette(kPalettes, {40, 60, 200, 20, 0});
  skin_call(0);
  EXPECT_NEAR(flt(read_le32(kPalettes)), std::cos(30 * M_PI / 180), 1e-5);
  EXPECT_NEAR(flt(read_le32(kPalettes + 48)), std::cos(50 * M_PI / 180), 1e-5);
  EXPECT_EQ(Handed::calls.size(), 3u);
}

TEST_F(HighFpsMatrixHooks, APaletteWithoutACompleteMatrixBlendsItsWords) {
  // Five words are fewer than the 12 of a matrix, so they are blended one by one: halfway from 1
  // to 3 is 2.
  write32(kSkin + 28, 5 * 4);
  write32(kSkin + 60, kPalettes);
  frame(1, 1, 0.5f, true);
  for (u32 i = 0; i < 5; ++i) write_le32(kPalettes + 4 * i, bits(1.0f));
  skin_call(0);
  frame(3, 2, 0.5f, true);
  for (u32 i = 0; i < 5; ++i) write_le32(kPalettes + 4 * i, bits(3.0f));
  skin_call(0);
  for (u32 i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(flt(read_le32(kPalettes + 4 * i)), 2.0f);
}

TEST_F(HighFpsMatrixHooks, APaletteOutsideGuestMemoryIsLeftToTheGame) {
  write32(kSkin + 28, 0x100);
  write32(kSkin + 60, 0x0FFFFF80);  // runs past the end of no region: below MEM2
  frame(3, 2, 0.5f, true);
  skin_call(0);
  EXPECT_EQ(history_sizes().fields, 0u);
  ASSERT_EQ(Handed::calls.size(), 1u);
  // A skin object that is not guest memory: the game's call alone.
  ctx.gpr[3] = 0x00001000;
  hook_skin_palette(&ctx, mem::guest_base);
  // The count stays at 1: with no readable skin object there is no palette to hand on.
  EXPECT_EQ(Handed::calls.size(), 1u);
}

TEST_F(HighFpsMatrixHooks, ShapeDestinationFromTheRecordTable) {
  write32(kShape + 4, 2);
  *mem::host_ptr(kShape + 9) = 2;
  write32(kShape + 12, kRecords);
  // Record address: index 3 times the 2 stored at +9 times 20 bytes, so 120 bytes into the table.
  // The record holds the buffer's address, then the 0x40 bytes between matrices.
  write32(kRecords + 3 * 2 * 20, kBuffers);
  write32(kRecords + 3 * 2 * 20 + 4, 0x40);
  // Both top bits are set, which a key made of a plain 32-bit address cannot have.
  EXPECT_EQ(shape_key(kShape, 3, 5) >> 62, 3u);
  ctx.gpr[3] = kShape;
  ctx.gpr[4] = 3;
  ctx.gpr[6] = 5;
  frame(1, 1, 0.5f, true);
  hook_shape_matrix(&ctx, mem::guest_base);
  EXPECT_EQ(history_sizes().fields, 1u);
}

TEST_F(HighFpsMatrixHooks, AShapeWhoseRecordTableIsNotGuestMemoryIsLeftToTheGame) {
  static int game_calls = 0;
  game_calls = 0;
  slots.shape_matrix = [](GuestContext*, u8*) { ++game_calls; };
  write32(kShape + 4, 2);
  *mem::host_ptr(kShape + 9) = 1;
  write32(kShape + 12, 0x00000100);
  ctx.gpr[3] = kShape;
  frame(3, 2, 0.5f, true);
  hook_shape_matrix(&ctx, mem::guest_base);
  // The hook gives up on blending but must still run the game's function, exactly once.
  EXPECT_EQ(game_calls, 1);
  EXPECT_EQ(history_sizes().fields, 0u);
}

class HighFpsShapes : public HighFpsMatrixHooks, public ::testing::WithParamInterface<u32> {
 protected:
  // Matrix 5, from r6, in the buffer of record 0, at the 0x40 spacing that setup_shape writes.
  u32 dest() const { return kBuffers + 5 * 0x40; }
  void setup_shape(u32 flags) {
    write32(kShape + 4, flags);
    *mem::host_ptr(kShape + 9) = 1;
    write32(kShape + 12, kRecords);
    write32(kRecords, kBuffers);
    write32(kRecords + 4, 0x40);
    ctx.gpr[3] = kShape;
    ctx.gpr[4] = 0;
    ctx.gpr[6] = 5;
  }
  // An identity rotation with the position in words 3, 7 and 11. Bit 2 of the flags selects
  // little-endian words.
  void put(u32 flags, f32 x, f32 y, f32 z) {
    const f32 m[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
    for (int i = 0; i < 12; ++i)
      (flags & 2) ? write_le32(dest() + 4 * i, bits(m[i])) : write32(dest() + 4 * i, bits(m[i]));
  }
  f32 word(u32 flags, int i) { return flt((flags & 2) ? read_le32(dest() + 4 * i) : read32(dest() + 4 * i)); }
};

TEST_P(HighFpsShapes, BlendsBelowThreeHundredUnitsInTheBuffersByteOrder) {
  const u32 flags = GetParam();
  setup_shape(flags);
  frame(1, 1, 0.5f, true);
  put(flags, 0, 0, 0);
  hook_shape_matrix(&ctx, mem::guest_base);
  frame(3, 2, 0.5f, true);
  put(flags, 0, 0, 299.9f);
  hook_shape_matrix(&ctx, mem::guest_base);
  EXPECT_FLOAT_EQ(word(flags, 11), 149.95f);
  EXPECT_FLOAT_EQ(word(flags, 0), 1.0f);
  frame(5, 3, 0.5f, true);
  // z stays at 299.9, so the move is 300 along y alone. That is no longer below the limit, and the
  // matrix stays as written.
  put(flags, 0, 300.0f, 299.9f);
  hook_shape_matrix(&ctx, mem::guest_base);
  EXPECT_FLOAT_EQ(word(flags, 7), 300.0f);
}
INSTANTIATE_TEST_SUITE_P(ByteOrder, HighFpsShapes, ::testing::Values(0u, 2u));

TEST_F(HighFpsMatrixHooks, TestModeSixLeavesShapesAlone) {
  // The shape below is otherwise one the hook would track, so the empty history comes from the
  // test mode.
  gpu::test_mode.store(6);
  write32(kShape + 4, 2);
  *mem::host_ptr(kShape + 9) = 1;
  write32(kShape + 12, kRecords);
  write32(kRecords, kBuffers);
  ctx.gpr[3] = kShape;
  frame(3, 2, 0.5f, true);
  hook_shape_matrix(&ctx, mem::guest_base);
  EXPECT_EQ(history_sizes().fields, 0u);
}
}  // namespace
}  // namespace ks::fps60::test
