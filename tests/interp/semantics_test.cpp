// Instruction semantics the PowerPC reference cannot check: values the interpreter settles
// where the architecture leaves them open, the Espresso's own floating-point behaviour
// (multiplier rounding, estimates, fctiw's high word), paired singles, quantized loads and
// stores, and the refused encodings. Each expected value is derived in its comment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/interp/estimates.h"
#include "interp_harness.h"

namespace {
using namespace ks::test;
constexpr u32 kData = 0x10400000;

class Semantics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void SetUp() override {
    ks::mem::reserve_guest_memory();
    std::memset(&ctx, 0, sizeof ctx);
    std::memset(ks::mem::host_ptr(kData), 0, 0x100);
  }
  u8* data(u32 off = 0) { return ks::mem::host_ptr(kData + off); }
  u32 word(u32 off) { return ks::mem::load_be<u32>(data(off)); }
  GuestContext ctx;
};

// --- integer values the architecture leaves undefined ---

struct DivCase {
  u32 xo;
  u32 a, b, want;
};

TEST_F(Semantics, DivisionEdgesGiveSettledValues) {
  const DivCase cases[] = {
      {491, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF},  // divw overflow
      {491, u32(-5), 0, 0xFFFFFFFF},              // divw negative by 0
      {491, 5, 0, 0},                             // divw positive by 0
      {459, 5, 0, 0},                             // divwu by 0
      {1003, 5, 0, 0},                            // divwo behaves like divw
  };
  for (const DivCase& c : cases) {
    ctx.gpr[4] = c.a;
    ctx.gpr[5] = c.b;
    run_words(ctx, {enc_x(31, 3, 4, 5, c.xo, 1)});
    EXPECT_EQ(ctx.gpr[3], c.want) << c.xo << " " << c.a;
    // CR0 comes from the chosen result.
    EXPECT_EQ(ctx.cr[2], c.want == 0) << c.xo;
    EXPECT_EQ(ctx.cr[0], c.want == 0xFFFFFFFF) << c.xo;
  }
}

TEST_F(Semantics, OverflowFormsNeverTouchOvOrSo) {
  ctx.gpr[4] = 0x7FFFFFFF;
  ctx.gpr[5] = 1;
  run_words(ctx, {enc_x(31, 3, 4, 5, 778, 1)});  // addo.
  EXPECT_EQ(ctx.gpr[3], 0x80000000u);
  EXPECT_EQ(ctx.xer_ov, 0);
  EXPECT_EQ(ctx.xer_so, 0);
  EXPECT_EQ(ctx.cr[3], 0);
}

TEST_F(Semantics, StoreWithUpdateStoresTheOldBase) {
  ctx.gpr[1] = kData + 0x40;
  run_words(ctx, {enc_d(37, 1, 1, u32(-16))});  // stwu r1,-16(r1)
  EXPECT_EQ(ctx.gpr[1], kData + 0x30);
  EXPECT_EQ(word(0x30), kData + 0x40);
}

TEST_F(Semantics, LoadStringWrapsFromR31ToR0AndClearsEachRegister) {
  for (u32 i = 0; i < 32; ++i) data()[i] = u8(0x10 + i);
  ctx.gpr[4] = kData;
  ctx.gpr[3] = 0xFFFFFFFF;
  run_words(ctx, {enc_x(31, 28, 4, 0, 597)});  // lswi r28,r4,32 (NB = 0)
  EXPECT_EQ(ctx.gpr[28], 0x10111213u);
  EXPECT_EQ(ctx.gpr[31], 0x1C1D1E1Fu);
  EXPECT_EQ(ctx.gpr[0], 0x20212223u);
  EXPECT_EQ(ctx.gpr[3], 0x2C2D2E2Fu);
  // Five bytes: the second register keeps one byte at the top and zeros below it.
  ctx.gpr[6] = 0xFFFFFFFF;
  run_words(ctx, {enc_x(31, 5, 4, 5, 597)});
  EXPECT_EQ(ctx.gpr[5], 0x10111213u);
  EXPECT_EQ(ctx.gpr[6], 0x14000000u);
}

TEST_F(Semantics, StoreStringWritesBytesFromTheTopOfEachRegister) {
  ctx.gpr[4] = kData;
  ctx.gpr[30] = 0xA1A2A3A4;
  ctx.gpr[31] = 0xB1B2B3B4;
  ctx.gpr[0] = 0xC1C2C3C4;
  run_words(ctx, {enc_x(31, 30, 4, 9, 725)});  // stswi r30,r4,9
  EXPECT_EQ(word(0), 0xA1A2A3A4u);
  EXPECT_EQ(word(4), 0xB1B2B3B4u);
  EXPECT_EQ(data()[8], 0xC1);
  EXPECT_EQ(data()[9], 0x00);
}

TEST_F(Semantics, LoadAndStoreMultipleMoveRdToR31) {
  for (u32 i = 0; i < 4; ++i) ks::mem::store_be<u32>(data(0x10 + 4 * i), 0x100 + i);
  ctx.gpr[4] = kData;
  run_words(ctx, {enc_d(46, 28, 4, 0x10), enc_d(47, 28, 4, 0x40)});  // lmw r28,16(r4); stmw r28,64(r4)
  EXPECT_EQ(ctx.gpr[28], 0x100u);
  EXPECT_EQ(ctx.gpr[31], 0x103u);
  EXPECT_EQ(word(0x40), 0x100u);
  EXPECT_EQ(word(0x4C), 0x103u);
}

TEST_F(Semantics, ReservationPairsSucceedOnceOnAnUnchangedWord) {
  ks::mem::store_be<u32>(data(0x20), 7);
  ctx.gpr[4] = kData + 0x20;
  ctx.gpr[5] = 99;
  const u32 lwarx = enc_x(31, 3, 0, 4, 20), stwcx = enc_x(31, 5, 0, 4, 150, 1);
  // stwcx. without a reservation fails and stores nothing.
  run_words(ctx, {stwcx});
  EXPECT_EQ(ctx.cr[2], 0);
  EXPECT_EQ(word(0x20), 7u);
  // lwarx then stwcx. on the same word succeeds; a second stwcx. fails.
  run_words(ctx, {lwarx, stwcx});
  EXPECT_EQ(ctx.gpr[3], 7u);
  EXPECT_EQ(ctx.cr[2], 1);
  EXPECT_EQ(word(0x20), 99u);
  run_words(ctx, {stwcx});
  EXPECT_EQ(ctx.cr[2], 0);
  // The word changed between the two: the store fails.
  ctx.gpr[6] = 1234;
  run_words(ctx, {lwarx, enc_d(36, 6, 4, 0), stwcx});  // lwarx; stw r6,0(r4); stwcx.
  EXPECT_EQ(ctx.cr[2], 0);
  EXPECT_EQ(word(0x20), 1234u);
  // Another address: fails.
  ctx.gpr[7] = kData + 0x24;
  run_words(ctx, {lwarx, enc_x(31, 5, 0, 7, 150, 1)});
  EXPECT_EQ(ctx.cr[2], 0);
  EXPECT_EQ(word(0x24), 0u);
  EXPECT_EQ(ctx.reserve_valid, 0);
}

TEST_F(Semantics, DcbzClearsTheAlignedBlock) {
  std::memset(data(), 0xAB, 0x80);
  ctx.gpr[4] = kData + 0x20;
  ctx.gpr[5] = 0x1F;  // EA kData + 0x3F rounds down to kData + 0x20
  run_words(ctx, {enc_x(31, 0, 4, 5, 1014)});
  EXPECT_EQ(data()[0x1F], 0xAB);
  for (u32 i = 0x20; i < 0x40; ++i) EXPECT_EQ(data()[i], 0) << i;
  EXPECT_EQ(data()[0x40], 0xAB);
  // dcbz_l (group 4) does the same.
  std::memset(data(), 0xAB, 0x80);
  run_words(ctx, {enc_x(4, 0, 4, 5, 1014)});
  EXPECT_EQ(data()[0x20], 0);
  EXPECT_EQ(data()[0x40], 0xAB);
}

TEST_F(Semantics, GqrsAnswerUnderBothSprNumbers) {
  auto spr = [](u32 n) { return ((n & 31) << 16) | ((n >> 5) << 11); };
  ctx.gpr[3] = 0x12345678;
  run_words(ctx, {enc_x(31, 3, 0, 0, 467) | spr(914), enc_x(31, 4, 0, 0, 339) | spr(898)});
  EXPECT_EQ(ctx.gqr[2], 0x12345678u);
  EXPECT_EQ(ctx.gpr[4], 0x12345678u);
  // XER: SO, OV, CA and the 7-bit byte count.
  ctx.gpr[3] = 0xE000007F;
  run_words(ctx, {enc_x(31, 3, 0, 0, 467) | spr(1), enc_x(31, 5, 0, 0, 339) | spr(1)});
  EXPECT_EQ(ctx.xer_so + ctx.xer_ov + ctx.xer_ca, 3);
  EXPECT_EQ(ctx.xer_byte_count, 0x7F);
  EXPECT_EQ(ctx.gpr[5], 0xE000007Fu);
}

// --- floating point ---

TEST_F(Semantics, FctiwPutsTheSettledHighWord) {
  struct Case {
    u32 xo;
    f64 in;
    u64 want;
  };
  const Case cases[] = {
      {15, 3e9, 0xFFF800007FFFFFFFull},
      {15, -3e9, 0xFFF8000080000000ull},
      {15, std::numeric_limits<f64>::quiet_NaN(), 0xFFF8000080000000ull},
      {15, -0.0, 0xFFF8000100000000ull},  // zero from a negative operand
      {15, -0.3, 0xFFF8000100000000ull},
      {14, -0.3, 0xFFF8000100000000ull},  // rounds to -0
      {14, 2.5, 0xFFF8000000000002ull},   // ties to even
      {14, 3.5, 0xFFF8000000000004ull},
      {14, -2.5, 0xFFF80000FFFFFFFEull},
      {15, 0.0, 0xFFF8000000000000ull},
  };
  for (const Case& c : cases) {
    ctx.fpr[2].ps0 = c.in;
    ctx.fpr[4].ps1 = 7.0;
    run_words(ctx, {enc_x(63, 4, 0, 2, c.xo)});
    EXPECT_EQ(bits_of(ctx.fpr[4].ps0), c.want) << c.xo << " " << c.in;
    EXPECT_EQ(ctx.fpr[4].ps1, 7.0);
  }
}

TEST_F(Semantics, SingleMultiplyRoundsFrcTo25Bits) {
  // frC = 1 + 2^-25: the multiplier rounds it up to 1 + 2^-24, so 3 * frC = 3 + 1.5 * 2^-23,
  // three quarters of a single ulp (2^-22) above 3, and the single result is 3 + 2^-22.
  // Without the rounding 3 * (1 + 2^-25) is only 0.375 ulp above 3 and would give 3.
  const f64 c = 1.0 + std::ldexp(1.0, -25);
  ctx.fpr[1].ps0 = 3.0;
  ctx.fpr[3].ps0 = c;
  ctx.fpr[2].ps0 = 0.0;
  run_words(ctx, {enc_a(59, 4, 1, 0, 3, 25), enc_a(59, 5, 1, 2, 3, 29), enc_a(63, 6, 1, 0, 3, 25)});
  EXPECT_EQ(ctx.fpr[4].ps0, 3.0 + std::ldexp(1.0, -22));  // fmuls
  EXPECT_EQ(ctx.fpr[4].ps1, ctx.fpr[4].ps0);
  EXPECT_EQ(ctx.fpr[5].ps0, 3.0 + std::ldexp(1.0, -22));  // fmadds
  EXPECT_EQ(ctx.fpr[6].ps0, 3.0 * c);                      // fmul keeps frC whole
  // 1 + 2^-26 rounds down to 1: fmuls returns single(frA).
  ctx.fpr[1].ps0 = 0.1;
  ctx.fpr[3].ps0 = 1.0 + std::ldexp(1.0, -26);
  run_words(ctx, {enc_a(59, 4, 1, 0, 3, 25)});
  EXPECT_EQ(ctx.fpr[4].ps0, static_cast<f64>(0.1f));
}

TEST_F(Semantics, NegatedFusedFormsFlipTheSignOfTheRoundedResult) {
  ctx.fpr[1].ps0 = 2.0;
  ctx.fpr[3].ps0 = 3.0;
  ctx.fpr[2].ps0 = 1.0;
  run_words(ctx, {enc_a(59, 4, 1, 2, 3, 31), enc_a(59, 5, 1, 2, 3, 30), enc_a(63, 6, 1, 2, 3, 31)});
  EXPECT_EQ(ctx.fpr[4].ps0, -7.0);  // fnmadds
  EXPECT_EQ(ctx.fpr[5].ps0, -5.0);  // fnmsubs
  EXPECT_EQ(ctx.fpr[6].ps0, -7.0);  // fnmadd
}

TEST_F(Semantics, FpscrMovesKeepTheWordAndIgnoreTheMask) {
  ctx.fpr[2].ps0 = from_bits(0x123456789ABCDEF0ull);
  // mtfsf with an empty field mask still stores the low word; mffs zero-extends it.
  run_words(ctx, {enc_x(63, 0, 0, 2, 711), enc_x(63, 5, 0, 0, 583)});
  EXPECT_EQ(ctx.fpscr, 0x9ABCDEF0u);
  EXPECT_EQ(bits_of(ctx.fpr[5].ps0), 0x9ABCDEF0ull);
  // mtfsb0, mtfsb1 and mtfsfi change nothing.
  run_words(ctx, {enc_x(63, 1, 0, 0, 70), enc_x(63, 2, 0, 0, 38), enc_x(63, 0, 0, 0xF << 1, 134)});
  EXPECT_EQ(ctx.fpscr, 0x9ABCDEF0u);
}

TEST_F(Semantics, FselWithNanSelectsTheWholeFrbPair) {
  ctx.fpr[1] = {std::numeric_limits<f64>::quiet_NaN(), 1.0};
  ctx.fpr[2] = {2.0, 22.0};
  ctx.fpr[3] = {3.0, 33.0};
  run_words(ctx, {enc_a(63, 4, 1, 2, 3, 23)});
  EXPECT_EQ(ctx.fpr[4].ps0, 2.0);
  EXPECT_EQ(ctx.fpr[4].ps1, 22.0);
  ctx.fpr[1].ps0 = -0.0;  // -0 >= 0 selects frC
  run_words(ctx, {enc_a(63, 4, 1, 2, 3, 23)});
  EXPECT_EQ(ctx.fpr[4].ps1, 33.0);
}

TEST_F(Semantics, SingleLoadKeepsSignallingNansAndStoreGivesThemBack) {
  ks::mem::store_be<u32>(data(), 0xFF800001);  // a negative signalling NaN
  ctx.gpr[4] = kData;
  run_words(ctx, {enc_d(48, 1, 4, 0), enc_d(52, 1, 4, 8)});  // lfs f1,0(r4); stfs f1,8(r4)
  EXPECT_EQ(bits_of(ctx.fpr[1].ps0), 0xFFF0000020000000ull);
  EXPECT_EQ(bits_of(ctx.fpr[1].ps1), 0xFFF0000020000000ull);
  EXPECT_EQ(word(8), 0xFF800001u);
}

TEST_F(Semantics, SingleStoreOfTinyValuesKeepsTheFormulasBits) {
  // Below the smallest single denormal the word is bits 63-62 then 58-29 of the double:
  // the largest double denormal 0x000FFFFFFFFFFFFF gives 0x007FFFFF.
  ctx.fpr[1].ps0 = from_bits(0x000FFFFFFFFFFFFFull);
  // 1.5 * 2^-140 (exponent field 883) is the denormal 768 * 2^-149, so the word is 0x300;
  // a value a hair above it truncates to the same word.
  ctx.fpr[2].ps0 = std::ldexp(1.5, -140);
  ctx.fpr[3].ps0 = std::ldexp(1.5 + std::ldexp(1.0, -20), -140);
  ctx.gpr[4] = kData;
  run_words(ctx, {enc_d(52, 1, 4, 0), enc_d(52, 2, 4, 4), enc_d(52, 3, 4, 8)});
  EXPECT_EQ(word(0), 0x007FFFFFu);
  EXPECT_EQ(word(4), 0x300u);
  EXPECT_EQ(word(8), 0x300u);
}

TEST_F(Semantics, StfiwxStoresTheLowWord) {
  ctx.fpr[1].ps0 = from_bits(0xFFF8000012345678ull);
  ctx.gpr[4] = kData;
  ctx.gpr[5] = 4;
  run_words(ctx, {enc_x(31, 1, 4, 5, 983)});
  EXPECT_EQ(word(4), 0x12345678u);
}

// --- estimates ---

TEST(Estimates, ReciprocalFollowsTheTable) {
  using ks::interp::reciprocal_estimate;
  // 1.0: index 0, i = 0, m = 0x7FF800; (m << 29) = 0xFFF0000000000 under exponent 2045 - 1023.
  EXPECT_EQ(bits_of(reciprocal_estimate(1.0)), 0x3FEFFF0000000000ull);
  EXPECT_EQ(bits_of(reciprocal_estimate(-2.0)), 0xBFDFFF0000000000ull);
  EXPECT_EQ(reciprocal_estimate(0.0), std::numeric_limits<f64>::infinity());
  EXPECT_EQ(reciprocal_estimate(-0.0), -std::numeric_limits<f64>::infinity());
  EXPECT_EQ(bits_of(reciprocal_estimate(-std::numeric_limits<f64>::infinity())), 0x8000000000000000ull);
  EXPECT_EQ(bits_of(reciprocal_estimate(from_bits(0x7FF4000000000001ull))), 0x7FF4000000000001ull);
  // A non-zero denormal is not turned into a NaN: its reciprocal exceeds every single.
  EXPECT_EQ(reciprocal_estimate(from_bits(0x0000000000000001ull)), std::numeric_limits<f64>::infinity());
  EXPECT_EQ(reciprocal_estimate(from_bits(0x800FFFFFFFFFFFFFull)), -std::numeric_limits<f64>::infinity());
  // Exponent field 2046: the estimate underflows to a zero of the operand's sign.
  EXPECT_EQ(bits_of(reciprocal_estimate(-1e308)), 0x8000000000000000ull);
  // Row 17 with i = 0x155: 0x272C00 - ((0x155 * 428 + 1) >> 1) = 0x272C00 - 0x11D0E = 0x260EF2.
  const u64 x = 0x3FF0000000000000ull | (17ull << 47) | (0x155ull << 37);
  EXPECT_EQ(bits_of(reciprocal_estimate(from_bits(x))), (0x260EF2ull << 29) + (1022ull << 52));
}

TEST(Estimates, RsqrtFollowsTheTable) {
  using ks::interp::rsqrt_estimate;
  // 1.0 has an odd exponent field (1023): row 16, base 0x3FFA000, exponent 1534 - 512.
  EXPECT_EQ(bits_of(rsqrt_estimate(1.0)), (0x3FFA000ull << 26) + (1022ull << 52));
  EXPECT_LT(rsqrt_estimate(1.0), 1.0);
  // 2.0 (field 1024, even): row 0, base 0x1A7E800, exponent 1534 - 512.
  EXPECT_EQ(bits_of(rsqrt_estimate(2.0)), (0x1A7E800ull << 26) + (1022ull << 52));
  EXPECT_EQ(bits_of(rsqrt_estimate(-1.0)), 0x7FF8000000000000ull);
  EXPECT_EQ(bits_of(rsqrt_estimate(-std::numeric_limits<f64>::infinity())), 0x7FF8000000000000ull);
  EXPECT_EQ(bits_of(rsqrt_estimate(std::numeric_limits<f64>::infinity())), 0ull);
  EXPECT_EQ(rsqrt_estimate(-0.0), -std::numeric_limits<f64>::infinity());
  EXPECT_EQ(bits_of(rsqrt_estimate(from_bits(0x7FF4000000000001ull))), 0x7FF4000000000001ull);
  // A positive denormal goes through the table without normalisation: row 0, exponent 1534.
  EXPECT_EQ(bits_of(rsqrt_estimate(from_bits(1))), (0x1A7E800ull << 26) + (1534ull << 52));
}

TEST_F(Semantics, FresRoundsItsEstimateToSingle) {
  ctx.fpr[2].ps0 = 2.0;
  run_words(ctx, {enc_a(59, 4, 0, 2, 0, 24)});
  EXPECT_EQ(bits_of(ctx.fpr[4].ps0), 0x3FDFFF0000000000ull);
  EXPECT_EQ(bits_of(ctx.fpr[4].ps1), 0x3FDFFF0000000000ull);
  // 1e300's estimate (about 1e-300) is far below every single: the single result is +0,
  // and a denormal operand gives +infinity, never a NaN.
  ctx.fpr[2].ps0 = 1e300;
  ctx.fpr[3].ps0 = from_bits(0x0000000000000001ull);
  run_words(ctx, {enc_a(59, 4, 0, 2, 0, 24), enc_a(59, 5, 0, 3, 0, 24)});
  EXPECT_EQ(bits_of(ctx.fpr[4].ps0), 0ull);
  EXPECT_EQ(ctx.fpr[5].ps0, std::numeric_limits<f64>::infinity());
  EXPECT_EQ(ctx.fpr[5].ps1, std::numeric_limits<f64>::infinity());
  // A reciprocal beyond the single range is +infinity as well: 1e-300.
  ctx.fpr[2].ps0 = 1e-300;
  run_words(ctx, {enc_a(59, 4, 0, 2, 0, 24)});
  EXPECT_EQ(ctx.fpr[4].ps0, std::numeric_limits<f64>::infinity());
}

TEST_F(Semantics, FrsqrteStaysInDouble) {
  ctx.fpr[2].ps0 = 4.0;  // field 1025, odd: row 16, exponent 1534 - 513
  ctx.fpr[4].ps1 = 9.0;
  run_words(ctx, {enc_a(63, 4, 0, 2, 0, 26)});
  EXPECT_EQ(bits_of(ctx.fpr[4].ps0), (0x3FFA000ull << 26) + (1021ull << 52));
  EXPECT_EQ(ctx.fpr[4].ps1, 9.0);
}

// --- paired singles ---

TEST_F(Semantics, PairedArithmeticRoundsEachLane) {
  const f64 third = 1.0 / 3.0;
  ctx.fpr[1] = {1.0, 0.1};
  ctx.fpr[2] = {third, 2.0};
  ctx.fpr[3] = {1.0 + std::ldexp(1.0, -25), 3.0};
  run_words(ctx, {enc_a(4, 4, 1, 2, 0, 21), enc_a(4, 5, 1, 2, 0, 20), enc_a(4, 6, 1, 0, 3, 25),
                  enc_a(4, 7, 1, 2, 0, 18)});
  EXPECT_EQ(ctx.fpr[4].ps0, static_cast<f64>(static_cast<f32>(1.0 + third)));  // ps_add
  EXPECT_EQ(ctx.fpr[4].ps1, static_cast<f64>(static_cast<f32>(2.1)));
  EXPECT_EQ(ctx.fpr[5].ps1, static_cast<f64>(static_cast<f32>(0.1 - 2.0)));    // ps_sub
  // ps_mul: lane 0 multiplies by r25(1 + 2^-25) = 1 + 2^-24, lane 1 by 3.
  EXPECT_EQ(ctx.fpr[6].ps0, static_cast<f64>(static_cast<f32>(1.0 + std::ldexp(1.0, -24))));
  EXPECT_EQ(ctx.fpr[6].ps1, static_cast<f64>(static_cast<f32>(0.1 * 3.0)));
  EXPECT_EQ(ctx.fpr[7].ps0, static_cast<f64>(static_cast<f32>(1.0 / third)));  // ps_div
  EXPECT_EQ(ctx.fpr[7].ps1, static_cast<f64>(static_cast<f32>(0.1 / 2.0)));
}

TEST_F(Semantics, PairedScalarFormsUseOneLaneOfFrc) {
  ctx.fpr[1] = {2.0, 5.0};
  ctx.fpr[2] = {1.0, 10.0};
  ctx.fpr[3] = {3.0, 7.0};
  run_words(ctx, {enc_a(4, 4, 1, 0, 3, 12), enc_a(4, 5, 1, 0, 3, 13), enc_a(4, 6, 1, 2, 3, 14),
                  enc_a(4, 7, 1, 2, 3, 15), enc_a(4, 8, 1, 2, 3, 29), enc_a(4, 9, 1, 2, 3, 31),
                  enc_a(4, 10, 1, 2, 3, 28), enc_a(4, 11, 1, 2, 3, 30)});
  EXPECT_EQ(ctx.fpr[4].ps0, 6.0);  // ps_muls0: both lanes by frC.ps0 = 3
  EXPECT_EQ(ctx.fpr[4].ps1, 15.0);
  EXPECT_EQ(ctx.fpr[5].ps1, 35.0);  // ps_muls1: by 7
  EXPECT_EQ(ctx.fpr[6].ps1, 25.0);  // ps_madds0: 5 * 3 + 10
  EXPECT_EQ(ctx.fpr[7].ps0, 15.0);  // ps_madds1: 2 * 7 + 1
  EXPECT_EQ(ctx.fpr[8].ps1, 45.0);  // ps_madd: 5 * 7 + 10
  EXPECT_EQ(ctx.fpr[9].ps0, -7.0);  // ps_nmadd
  EXPECT_EQ(ctx.fpr[10].ps1, 25.0);  // ps_msub: 35 - 10
  EXPECT_EQ(ctx.fpr[11].ps0, -5.0);  // ps_nmsub: -(6 - 1)
}

TEST_F(Semantics, PairedSumsMergesAndSigns) {
  ctx.fpr[1] = {1.0, -2.0};
  ctx.fpr[2] = {4.0, 0.1};
  ctx.fpr[3] = {1.0 / 3.0, 0.2};
  run_words(ctx, {enc_a(4, 4, 1, 2, 3, 10), enc_a(4, 5, 1, 2, 3, 11), enc_x(4, 6, 1, 2, 592),
                  enc_x(4, 7, 0, 1, 40), enc_x(4, 8, 0, 1, 264), enc_x(4, 9, 0, 1, 136),
                  enc_x(4, 10, 1, 2, 560), enc_x(4, 11, 0, 3, 72)});
  const auto s = [](f64 v) { return static_cast<f64>(static_cast<f32>(v)); };
  EXPECT_EQ(ctx.fpr[4].ps0, s(1.0 + 0.1));  // ps_sum0: frA.ps0 + frB.ps1, then frC.ps1 rounded
  EXPECT_EQ(ctx.fpr[4].ps1, s(0.2));
  EXPECT_EQ(ctx.fpr[5].ps0, s(1.0 / 3.0));  // ps_sum1
  EXPECT_EQ(ctx.fpr[5].ps1, s(1.0 + 0.1));
  EXPECT_EQ(ctx.fpr[6].ps0, -2.0);  // ps_merge10
  EXPECT_EQ(ctx.fpr[6].ps1, 4.0);
  EXPECT_EQ(ctx.fpr[7].ps0, -1.0);  // ps_neg
  EXPECT_EQ(ctx.fpr[7].ps1, 2.0);
  EXPECT_EQ(ctx.fpr[8].ps1, 2.0);   // ps_abs
  EXPECT_EQ(ctx.fpr[9].ps0, -1.0);  // ps_nabs
  EXPECT_EQ(ctx.fpr[10].ps0, 1.0);  // ps_merge01
  EXPECT_EQ(ctx.fpr[10].ps1, 0.1);
  EXPECT_EQ(ctx.fpr[11].ps0, 1.0 / 3.0);  // ps_mr: no rounding
}

TEST_F(Semantics, PairedSelectCompareAndEstimates) {
  ctx.fpr[1] = {-1.0, std::numeric_limits<f64>::quiet_NaN()};
  ctx.fpr[2] = {2.0, 2.0};
  ctx.fpr[3] = {3.0, 3.0};
  run_words(ctx, {enc_a(4, 4, 1, 2, 3, 23), enc_x(4, 2 << 2, 1, 2, 64), enc_a(4, 5, 0, 2, 0, 24),
                  enc_a(4, 6, 0, 2, 0, 26)});
  EXPECT_EQ(ctx.fpr[4].ps0, 2.0);  // -1 < 0: frB
  EXPECT_EQ(ctx.fpr[4].ps1, 2.0);  // NaN: frB
  // ps_cmpu1 of NaN and 2: unordered only.
  EXPECT_EQ(ctx.cr[8], 0);
  EXPECT_EQ(ctx.cr[9], 0);
  EXPECT_EQ(ctx.cr[10], 0);
  EXPECT_EQ(ctx.cr[11], 1);
  EXPECT_EQ(bits_of(ctx.fpr[5].ps1), 0x3FDFFF0000000000ull);  // ps_res(2)
  // ps_rsqrte(2) is the double estimate rounded to single.
  const f64 r = ks::interp::rsqrt_estimate(2.0);
  EXPECT_EQ(ctx.fpr[6].ps0, static_cast<f64>(static_cast<f32>(r)));
}

// --- quantized loads and stores ---

u32 gqr(u32 load_type, u32 load_scale, u32 store_type, u32 store_scale) {
  return (load_scale << 24) | (load_type << 16) | (store_scale << 8) | store_type;
}

TEST_F(Semantics, QuantizedLoadWithWSetsPs1ToOne) {
  ks::mem::store_be<u32>(data(), 0x40400000);  // 3.0f; bytes 40 40 00 00
  ctx.gpr[4] = kData;
  for (u32 type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
    ctx.gqr[1] = gqr(type, 0, 0, 0);
    ctx.fpr[1] = {-9.0, -9.0};
    run_words(ctx, {enc_psq(56, 1, 4, 1, 1, 0)});
    EXPECT_EQ(ctx.fpr[1].ps1, 1.0) << type;
    const f64 want = type < 4 ? 3.0 : type == 5 || type == 7 ? 0x4040 : 0x40;
    EXPECT_EQ(ctx.fpr[1].ps0, want) << type;
  }
}

TEST_F(Semantics, QuantizedLoadScales) {
  data()[0] = 0xFF;
  data()[1] = 0x80;
  ctx.gpr[4] = kData;
  ctx.gqr[2] = gqr(4, 8, 0, 0);   // u8, 2^-8: 255 / 256 and 128 / 256
  ctx.gqr[3] = gqr(4, 63, 0, 0);  // scale 63 is s = -1: times 2
  ctx.gqr[4] = gqr(6, 1, 0, 0);   // s8: -1 / 2 and -128 / 2
  run_words(ctx, {enc_psq(56, 1, 4, 0, 2, 0), enc_psq(56, 2, 4, 0, 3, 0), enc_psq(56, 3, 4, 0, 4, 0)});
  EXPECT_EQ(ctx.fpr[1].ps0, 0.99609375);
  EXPECT_EQ(ctx.fpr[1].ps1, 0.5);
  EXPECT_EQ(ctx.fpr[2].ps0, 510.0);
  EXPECT_EQ(ctx.fpr[3].ps0, -0.5);
  EXPECT_EQ(ctx.fpr[3].ps1, -64.0);
  // s16 -32768 with scale 1, second element 0x7FFF.
  ks::mem::store_be<u16>(data(8), 0x8000);
  ks::mem::store_be<u16>(data(10), 0x7FFF);
  ctx.gqr[5] = gqr(7, 1, 0, 0);
  run_words(ctx, {enc_psq(56, 1, 4, 0, 5, 8)});
  EXPECT_EQ(ctx.fpr[1].ps0, -16384.0);
  EXPECT_EQ(ctx.fpr[1].ps1, 16383.5);
}

struct StoreCase {
  u32 type, scale;
  f64 value;
  u32 want;  // the stored element
};

TEST_F(Semantics, QuantizedStoreSaturatesAndTruncates) {
  const f64 inf = std::numeric_limits<f64>::infinity();
  const StoreCase cases[] = {
      {4, 8, 1.0, 255},        // 256 saturates
      {4, 0, -0.5, 0},         // below 0
      {6, 0, -1.5, 0xFF},      // -1, truncated towards zero
      {7, 0, 40000.0, 0x7FFF},
      {5, 0, inf, 0xFFFF},
      {7, 0, -inf, 0x8000},
      {5, 0, 3.99, 3},
      {6, 1, 10.0, 20},        // times 2^1
      {6, 63, 10.0, 5},        // scale 63: times 2^-1
      {4, 0, std::numeric_limits<f64>::quiet_NaN(), 0},
      {5, 0, std::numeric_limits<f64>::quiet_NaN(), 0},
      {6, 0, std::numeric_limits<f64>::quiet_NaN(), 0},
      {7, 0, std::numeric_limits<f64>::quiet_NaN(), 0},
  };
  ctx.gpr[4] = kData;
  for (const StoreCase& c : cases) {
    std::memset(data(), 0xEE, 8);
    ctx.gqr[6] = gqr(0, 0, c.type, c.scale);
    ctx.fpr[1] = {c.value, 0.0};
    run_words(ctx, {enc_psq(60, 1, 4, 1, 6, 0)});  // W = 1: one element
    const u32 got = (c.type == 5 || c.type == 7) ? ks::mem::load_be<u16>(data()) : data()[0];
    EXPECT_EQ(got, c.want) << c.type << " " << c.value;
    EXPECT_EQ(data()[(c.type == 5 || c.type == 7) ? 2 : 1], 0xEE) << "W = 1 writes one element";
  }
}

TEST_F(Semantics, QuantizedFloatTypesRoundAndQuiet) {
  // 1 + 0.75 * 2^-23 lies between two singles: psq_st rounds up to 0x3F800001 where stfs
  // truncates to 0x3F800000.
  ctx.gpr[4] = kData;
  ctx.fpr[1] = {1.0 + 0.75 * std::ldexp(1.0, -23), -2.0};
  for (u32 type : {0u, 1u, 2u, 3u}) {
    ctx.gqr[7] = gqr(type, 5, type, 5);  // scales are ignored for floats
    run_words(ctx, {enc_psq(60, 1, 4, 0, 7, 0), enc_d(52, 1, 4, 8)});
    EXPECT_EQ(word(0), 0x3F800001u) << type;
    EXPECT_EQ(word(4), 0xC0000000u) << type;
    EXPECT_EQ(word(8), 0x3F800000u) << type;
  }
  // psq_l of a signalling NaN word quiets it; lfs does not.
  ks::mem::store_be<u32>(data(0x10), 0x7F800001);
  ks::mem::store_be<u32>(data(0x14), 0x3F800000);
  ctx.gqr[0] = 0;
  run_words(ctx, {enc_psq(56, 2, 4, 0, 0, 0x10)});
  EXPECT_EQ(bits_of(ctx.fpr[2].ps0), 0x7FF8000020000000ull);
  EXPECT_EQ(ctx.fpr[2].ps1, 1.0);
}

TEST_F(Semantics, QuantizedUpdateAndIndexedForms) {
  ctx.gpr[4] = kData + 0x20;
  ctx.gqr[1] = gqr(5, 0, 5, 0);
  ctx.fpr[1] = {0x1234, 0x5678};
  run_words(ctx, {enc_psq(61, 1, 4, 0, 1, -8)});  // psq_stu f1,-8(r4),0,1
  EXPECT_EQ(ctx.gpr[4], kData + 0x18);
  EXPECT_EQ(word(0x18), 0x12345678u);
  EXPECT_EQ(word(0x1C), 0u);
  // psq_lux f2,r4,r5,0,1 (XO 38, W bit 10, I bits 7-9) reads back and updates r4.
  ctx.gpr[5] = u32(-0x18);
  run_words(ctx, {(4u << 26) | (2u << 21) | (4u << 16) | (5u << 11) | (1u << 7) | (38u << 1)});
  EXPECT_EQ(ctx.gpr[4], kData);
  EXPECT_EQ(ctx.fpr[2].ps0, 0.0);
  // psq_lx with rA = 0 takes rB alone.
  ctx.gpr[5] = kData + 0x18;
  run_words(ctx, {(4u << 26) | (3u << 21) | (0u << 16) | (5u << 11) | (1u << 7) | (6u << 1)});
  EXPECT_EQ(ctx.fpr[3].ps0, 0x1234);
  EXPECT_EQ(ctx.fpr[3].ps1, 0x5678);
  // psq_stx with W = 1 stores one element.
  ctx.gpr[5] = kData + 0x40;
  run_words(ctx, {(4u << 26) | (3u << 21) | (0u << 16) | (5u << 11) | (1u << 10) | (1u << 7) | (7u << 1)});
  EXPECT_EQ(word(0x40), 0x12340000u);
}

// --- encodings the interpreter refuses, and Rc on floating-point forms ---

TEST_F(Semantics, FloatRcIsIgnoredOnMovesAndPairedSingles) {
  ctx.fpr[2] = {5.0, 6.0};
  ctx.fpr[1] = {1.0, 1.0};
  run_words(ctx, {enc_x(63, 4, 0, 2, 72, 1), enc_a(4, 5, 1, 2, 0, 21, 1)});  // fmr., ps_add.
  EXPECT_EQ(ctx.fpr[4].ps0, 5.0);
  EXPECT_EQ(ctx.fpr[5].ps1, 7.0);
  EXPECT_EQ(ctx.cr[4], 0);  // CR1 untouched
}

struct Refused {
  u32 insn;
  const char* group;
};

class RefusedEncoding : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedEncoding, EndsTheProcessWithItsGroup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Refused r = GetParam();
  GuestContext ctx{};
  char want[160];
  std::snprintf(want, sizeof want, "interpreter: unsupported instruction %08X at %08X \\(%s\\)", r.insn,
                kInterpCode, r.group);
  EXPECT_EXIT(run_words(ctx, {r.insn}), ::testing::ExitedWithCode(1), want);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, RefusedEncoding,
    ::testing::Values(Refused{0x00000000, "primary"}, Refused{0x08000000, "primary"},
                      Refused{0xE8000000, "primary"}, Refused{0x44000002, "sc"},
                      Refused{0x4C000064, "op19"},                          // rfi
                      Refused{0x7C6C42E6, "op31"},                          // mftb
                      Refused{0x7C00042A, "op31"},                          // lswx
                      Refused{0x7C6C42A6, "spr"},                           // mfspr r3,268
                      Refused{0x7C6103A6 | (0x10 << 11), "spr"},            // mtspr 512+1
                      Refused{0x2C230000, "64-bit compare"},                // cmpwi with L
                      Refused{0x7C232000, "64-bit compare"},                // cmp with L
                      Refused{0xFC64102B, "Rc=1 float"},                    // fadd.
                      Refused{0xEC64102B, "Rc=1 float"},                    // fadds.
                      Refused{0xEC000001, "Rc=1 float"},                    // op59 XO 0 with Rc
                      Refused{0xEC000000, "op59"}, Refused{0xFC000080, "op63"},  // mcrfs
                      Refused{0x10000000 | (1u << 1), "op4"}));

TEST(Traps, FiringTrapEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuestContext ctx{};
  EXPECT_EXIT(run_words(ctx, {0x7FE00008}), ::testing::ExitedWithCode(1),
              "guest trap instruction at 02001000");  // tw 31,0,0
  ctx.gpr[3] = 5;
  EXPECT_EXIT(run_words(ctx, {enc_d(3, 4, 3, 5)}), ::testing::ExitedWithCode(1),
              "guest trap instruction at 02001000");  // twi 4 (equal),r3,5
  // A trap whose condition does not hold runs on: twi 16 (less, signed), 5 < 5 is false.
  run_words(ctx, {enc_d(3, 16, 3, 5)});
}
}  // namespace
