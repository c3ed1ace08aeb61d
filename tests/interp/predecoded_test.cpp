// The loop over pre-decoded code against the plain loop: every case of oracle_cases.h, and a
// generated table of NaN, infinity, zero and denormal operands in every operand position of
// every floating-point and paired-single arithmetic word, laid out before the code map is set
// so that each runs from the cache, must leave the same registers and memory, bit for bit,
// as the plain decoder; so must the quantized loads and stores of every type and scale, and
// every compare fused with the branch after it. A word written after the cache was built, by
// guest or host code or by a system call after the range was opened, runs as written.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/interp/exec.h"
#include "core/interp/interpreter.h"
#include "oracle_cases.h"
#include "oracle_state.h"

namespace {
constexpr u32 kSlots = 0x02100000;
constexpr u32 kSlotBytes = 12;  // the case, addi r11,r11,1 (skipped by bc +8), blr

// Writes one slot per instruction word and makes the slots a patched code range, so both
// interpreter paths run them.
void install_slots(u8* mem, const std::vector<u32>& words) {
  for (u32 i = 0; i < words.size(); ++i) {
    const u32 at = kSlots + kSlotBytes * i;
    ks::mem::store_be<u32>(mem + at, words[i]);
    ks::mem::store_be<u32>(mem + at + 4, 0x396B0001);  // addi r11,r11,1
    ks::mem::store_be<u32>(mem + at + 8, 0x4E800020);  // blr
  }
  const ks::rpx::CodeRange range{kSlots, kSlots + kSlotBytes * static_cast<u32>(words.size())};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
}

TEST(InterpPredecoded, OracleCasesMatchThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  std::vector<OracleCase> cases;
  OracleCase c;
  for (u32 i = 0; oracle_case(i, &c); ++i) cases.push_back(c);
  ASSERT_GT(cases.size(), 60000u);
  std::vector<u32> words;
  for (const OracleCase& k : cases) words.push_back(k.insn);
  install_slots(mem, words);

  int failures = 0;
  for (u32 i = 0; i < cases.size() && failures < 20; ++i) {
    const u32 at = kSlots + kSlotBytes * i;
    GuestContext fast, plain;
    load_state(fast, cases[i].in);
    load_state(plain, cases[i].in);
    oracle_mem_pattern(mem + ORACLE_MEM_BASE);
    ks::interp::run(&fast, mem, at);
    u8 fast_mem[ORACLE_MEM_SIZE];
    std::memcpy(fast_mem, mem + ORACLE_MEM_BASE, ORACLE_MEM_SIZE);
    oracle_mem_pattern(mem + ORACLE_MEM_BASE);
    ks::interp::detail::run_plain(&plain, mem, at);
    // NaNs too compare bit for bit: both loops return the same one.
    const bool same_regs = std::memcmp(&fast, &plain, sizeof fast) == 0;
    const bool same_mem = std::memcmp(fast_mem, mem + ORACLE_MEM_BASE, ORACLE_MEM_SIZE) == 0;
    if (!same_regs || !same_mem) {
      ++failures;
      ADD_FAILURE() << "case " << i << " insn " << std::hex << cases[i].insn << (same_regs ? "" : " registers")
                    << (same_mem ? "" : " memory");
    }
  }
}

// Operands of the special-value table: NaNs of both signs with payloads, a signalling NaN,
// infinities, zeros, denormals of double and of single range, and ordinary values.
constexpr u64 kSpecials[] = {
    0x7FF8000000000000ull, 0xFFF8024600000000ull, 0x7FFC0000DEAD0000ull, 0x7FF4000000000000ull,
    0xFFF0000100000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x0000000000000000ull,
    0x8000000000000000ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull, 0x3810000000000000ull,
    0x3FF8000000000000ull, 0xC00A000000000000ull,
};
constexpr u32 kValues = std::size(kSpecials);

struct FpWord {
  const char* name;
  u32 insn;  // with frD = 1, frA = 2, frB = 3, frC = 4 where the form has them
  bool a, b, c;  // the operands it reads
};
constexpr u32 a_form(u32 group, u32 xo) { return group << 26 | 1u << 21 | 2u << 16 | 3u << 11 | 4u << 6 | xo << 1; }
constexpr u32 x_form(u32 group, u32 xo, u32 d = 1) { return group << 26 | d << 21 | 2u << 16 | 3u << 11 | xo << 1; }
const FpWord kFpWords[] = {
    {"fdivs", a_form(59, 18), 1, 1, 0}, {"fsubs", a_form(59, 20), 1, 1, 0}, {"fadds", a_form(59, 21), 1, 1, 0},
    {"fsqrts", a_form(59, 22), 0, 1, 0}, {"fres", a_form(59, 24), 0, 1, 0}, {"fmuls", a_form(59, 25), 1, 0, 1},
    {"fmsubs", a_form(59, 28), 1, 1, 1}, {"fmadds", a_form(59, 29), 1, 1, 1}, {"fnmsubs", a_form(59, 30), 1, 1, 1},
    {"fnmadds", a_form(59, 31), 1, 1, 1},
    {"fdiv", a_form(63, 18), 1, 1, 0}, {"fsub", a_form(63, 20), 1, 1, 0}, {"fadd", a_form(63, 21), 1, 1, 0},
    {"fsqrt", a_form(63, 22), 0, 1, 0}, {"fsel", a_form(63, 23), 1, 1, 1}, {"fmul", a_form(63, 25), 1, 0, 1},
    {"frsqrte", a_form(63, 26), 0, 1, 0}, {"fmsub", a_form(63, 28), 1, 1, 1}, {"fmadd", a_form(63, 29), 1, 1, 1},
    {"fnmsub", a_form(63, 30), 1, 1, 1}, {"fnmadd", a_form(63, 31), 1, 1, 1},
    {"fcmpu", x_form(63, 0, 4), 1, 1, 0}, {"frsp", x_form(63, 12), 0, 1, 0}, {"fctiw", x_form(63, 14), 0, 1, 0},
    {"fctiwz", x_form(63, 15), 0, 1, 0},
    {"ps_cmpu0", x_form(4, 0, 4), 1, 1, 0}, {"ps_cmpu1", x_form(4, 64, 4), 1, 1, 0},
    {"ps_sum0", a_form(4, 10), 1, 1, 1}, {"ps_sum1", a_form(4, 11), 1, 1, 1}, {"ps_muls0", a_form(4, 12), 1, 0, 1},
    {"ps_muls1", a_form(4, 13), 1, 0, 1}, {"ps_madds0", a_form(4, 14), 1, 1, 1}, {"ps_madds1", a_form(4, 15), 1, 1, 1},
    {"ps_div", a_form(4, 18), 1, 1, 0}, {"ps_sub", a_form(4, 20), 1, 1, 0}, {"ps_add", a_form(4, 21), 1, 1, 0},
    {"ps_sel", a_form(4, 23), 1, 1, 1}, {"ps_res", a_form(4, 24), 0, 1, 0}, {"ps_mul", a_form(4, 25), 1, 0, 1},
    {"ps_rsqrte", a_form(4, 26), 0, 1, 0}, {"ps_msub", a_form(4, 28), 1, 1, 1}, {"ps_madd", a_form(4, 29), 1, 1, 1},
    {"ps_nmsub", a_form(4, 30), 1, 1, 1}, {"ps_nmadd", a_form(4, 31), 1, 1, 1},
};

struct FpCase {
  u32 word;  // index into kFpWords
  u64 a, b, c;
};

// Every operand a word reads takes every value, in every combination; the second lanes take
// the values in another order, so a lane never repeats the first one's case.
std::vector<FpCase> fp_cases() {
  std::vector<FpCase> cases;
  for (u32 w = 0; w < std::size(kFpWords); ++w) {
    const FpWord& word = kFpWords[w];
    const u32 na = word.a ? kValues : 1, nb = word.b ? kValues : 1, nc = word.c ? kValues : 1;
    for (u32 ia = 0; ia < na; ++ia)
      for (u32 ib = 0; ib < nb; ++ib)
        for (u32 ic = 0; ic < nc; ++ic) cases.push_back({w, kSpecials[ia], kSpecials[ib], kSpecials[ic]});
  }
  return cases;
}

u64 lane1(u64 v) {
  for (u32 i = 0; i < kValues; ++i)
    if (kSpecials[i] == v) return kSpecials[(i * 5 + 3) % kValues];
  return v;
}

void load_fp_case(GuestContext& ctx, const FpCase& k) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.fpr[1] = {1000.25, 1001.25};
  const u64 v[3] = {k.a, k.b, k.c};
  for (u32 i = 0; i < 3; ++i) ctx.fpr[2 + i] = {std::bit_cast<f64>(v[i]), std::bit_cast<f64>(lane1(v[i]))};
}

TEST(InterpPredecoded, SpecialFloatOperandsMatchThePlainDecoderBitForBit) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  const std::vector<FpCase> cases = fp_cases();
  std::vector<u32> words;
  for (const FpCase& k : cases) words.push_back(kFpWords[k.word].insn);
  install_slots(mem, words);
  int failures = 0;
  for (u32 i = 0; i < cases.size() && failures < 20; ++i) {
    const u32 at = kSlots + kSlotBytes * i;
    GuestContext fast, plain;
    load_fp_case(fast, cases[i]);
    load_fp_case(plain, cases[i]);
    ks::interp::run(&fast, mem, at);
    ks::interp::detail::run_plain(&plain, mem, at);
    if (std::memcmp(&fast, &plain, sizeof fast) != 0) {
      ++failures;
      ADD_FAILURE() << kFpWords[cases[i].word].name << std::hex << " a " << cases[i].a << " b " << cases[i].b
                    << " c " << cases[i].c << ": frD " << std::bit_cast<u64>(fast.fpr[1].ps0) << " "
                    << std::bit_cast<u64>(fast.fpr[1].ps1) << " from the cache, "
                    << std::bit_cast<u64>(plain.fpr[1].ps0) << " " << std::bit_cast<u64>(plain.fpr[1].ps1)
                    << " from the plain loop";
    }
  }
}

// Which NaN comes back where operands are NaNs: the first NaN operand in the architecture's
// order, frA, frB, frC (frA, frC for the multiplies; frA, frB otherwise), quieted, with its own
// sign: the subtracting forms do not flip frB's NaN and the negating forms leave a NaN alone,
// in every precision. A NaN from no NaN operand (0 x infinity) is the host's default NaN.
TEST(InterpPredecoded, NaNOperandsGiveTheFirstNaNQuieted) {
  constexpr u64 kHostDefaultNaN = 0xFFF8000000000000ull;  // x86's, left as the host makes it
  struct Pinned {
    u32 insn;
    u64 a, b, c, want;
  } const pinned[] = {
      {a_form(59, 25), 0xFFF8024600000000ull, 0, 0x7FF4000000000000ull, 0xFFF8024600000000ull},  // fmuls
      {a_form(59, 25), 0x3FF0000000000000ull, 0, 0x7FF4000000000000ull, 0x7FFC000000000000ull},
      // frC's NaN, not the infinity its 25-bit rounding would make of it.
      {a_form(59, 25), 0x3FF0000000000000ull, 0, 0x7FF0000000000001ull, 0x7FF8000000000000ull},
      {a_form(63, 25), 0x7FF4000000000001ull, 0, 0xFFF8000000000002ull, 0x7FFC000000000001ull},  // fmul
      {a_form(63, 25), 0x3FF0000000000000ull, 0, 0xFFF8000000000002ull, 0xFFF8000000000002ull},
      {a_form(63, 29), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0xFFF4000000000002ull, 0x7FF8000000000003ull},  // fmadd: frB before frC
      {a_form(63, 29), 0x7FF8000000000001ull, 0x7FF8000000000003ull, 0xFFF4000000000002ull, 0x7FF8000000000001ull},
      {a_form(63, 29), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0x3FF0000000000000ull, 0x7FF8000000000003ull},
      {a_form(63, 29), 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0xFFF4000000000002ull, 0xFFFC000000000002ull},
      {a_form(63, 29), 0, 0x3FF0000000000000ull, 0x7FF0000000000000ull, kHostDefaultNaN},
      {a_form(63, 28), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0x3FF0000000000000ull, 0x7FF8000000000003ull},  // fmsub: frB's sign kept
      {a_form(63, 28), 0x3FF0000000000000ull, 0xFFF4000000000004ull, 0x7FF8000000000001ull, 0xFFFC000000000004ull},
      {a_form(63, 31), 0x7FF8000000000001ull, 0x7FF8000000000003ull, 0xFFF4000000000002ull, 0x7FF8000000000001ull},  // fnmadd: not negated
      {a_form(63, 31), 0, 0x3FF0000000000000ull, 0x7FF0000000000000ull, kHostDefaultNaN},
      {a_form(63, 30), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0x3FF0000000000000ull, 0x7FF8000000000003ull},  // fnmsub
      {a_form(63, 30), 0xFFF8000000000005ull, 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0xFFF8000000000005ull},
      {a_form(59, 29), 0x3FF0000000000000ull, 0xFFF8000000000003ull, 0x7FF4000000000000ull, 0xFFF8000000000000ull},  // fmadds
      {a_form(59, 28), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0x3FF0000000000000ull, 0x7FF8000000000000ull},  // fmsubs
      {a_form(59, 31), 0x7FF8000000000001ull, 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0x7FF8000000000000ull},  // fnmadds
      {a_form(59, 30), 0x7FF8000000000001ull, 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0x7FF8000000000000ull},  // fnmsubs
      {a_form(4, 31), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0xFFF4000000000002ull, 0x7FF8000000000000ull},  // ps_nmadd
      {a_form(4, 30), 0x7FF8000000000001ull, 0x3FF0000000000000ull, 0x3FF0000000000000ull, 0x7FF8000000000000ull},  // ps_nmsub
      {a_form(4, 28), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0x3FF0000000000000ull, 0x7FF8000000000000ull},  // ps_msub
      {a_form(4, 29), 0x3FF0000000000000ull, 0xFFF4000000000003ull, 0x7FF4000000000000ull, 0xFFFC000000000000ull},  // ps_madd
      {a_form(4, 14), 0x3FF0000000000000ull, 0x7FF8000000000003ull, 0xFFF4000000000002ull, 0x7FF8000000000000ull},  // ps_madds0
      {a_form(63, 21), 0x3FF0000000000000ull, 0x7FF4000000000005ull, 0, 0x7FFC000000000005ull},  // fadd
      {a_form(63, 21), 0xFFF8000000000006ull, 0x7FF4000000000005ull, 0, 0xFFF8000000000006ull},
      {a_form(63, 20), 0x3FF0000000000000ull, 0xFFF8000000000007ull, 0, 0xFFF8000000000007ull},  // fsub
      {a_form(63, 18), 0x7FF8000000000008ull, 0xFFF8000000000009ull, 0, 0x7FF8000000000008ull},  // fdiv
  };
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  constexpr u32 kCode = 0x02300000;
  for (u32 i = 0; i < std::size(pinned); ++i) ks::mem::store_be<u32>(mem + kCode + 8 * i, pinned[i].insn);
  for (u32 i = 0; i < std::size(pinned); ++i) ks::mem::store_be<u32>(mem + kCode + 8 * i + 4, 0x4E800020);  // blr
  const ks::rpx::CodeRange range{kCode, kCode + 8 * u32(std::size(pinned))};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  for (u32 i = 0; i < std::size(pinned); ++i) {
    const Pinned& p = pinned[i];
    for (const bool cached : {true, false}) {
      GuestContext ctx{};
      // Both lanes alike, so the paired forms' second lane must agree too.
      ctx.fpr[2] = {std::bit_cast<f64>(p.a), std::bit_cast<f64>(p.a)};
      ctx.fpr[3] = {std::bit_cast<f64>(p.b), std::bit_cast<f64>(p.b)};
      ctx.fpr[4] = {std::bit_cast<f64>(p.c), std::bit_cast<f64>(p.c)};
      if (cached)
        ks::interp::run(&ctx, mem, kCode + 8 * i);
      else
        ks::interp::detail::run_plain(&ctx, mem, kCode + 8 * i);
      EXPECT_EQ(std::bit_cast<u64>(ctx.fpr[1].ps0), p.want) << "pinned case " << i << (cached ? " cached" : " plain");
      if ((p.insn >> 26) == 4) {
        EXPECT_EQ(std::bit_cast<u64>(ctx.fpr[1].ps1), p.want) << "pinned case " << i << " ps1";
      }
    }
  }
}

// The guest overwrites a word of its own run after the cache holds it: the new word runs.
TEST(InterpPredecoded, CodeWrittenAfterDecodingRunsAsWritten) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  constexpr u32 kCode = 0x02200000;
  const u32 patched = kCode + 0x18;
  const u32 words[] = {
      0x3CA03860,                           // lis r5,0x3860
      0x60A50002,                           // ori r5,r5,2 (li r3,2)
      0x3CC00000 | (patched >> 16),         // lis r6,hi(patched)
      0x60C60000 | (patched & 0xFFFF),      // ori r6,r6,lo(patched)
      0x90A60000,                           // stw r5,0(r6)
      0x60000000,                           // nop
      0x38600001,                           // li r3,1: replaced before it runs
      0x4E800020,                           // blr
  };
  for (u32 i = 0; i < std::size(words); ++i) ks::mem::store_be<u32>(mem + kCode + 4 * i, words[i]);
  const ks::rpx::CodeRange range{kCode, kCode + 4 * u32(std::size(words))};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  GuestContext ctx{};
  ks::interp::run(&ctx, mem, kCode);
  EXPECT_EQ(ctx.gpr[3], 2u);
  // The stale entry stays stale: the word as memory holds it keeps running.
  ctx = {};
  ks::interp::run(&ctx, mem, kCode);
  EXPECT_EQ(ctx.gpr[3], 2u);
}
}  // namespace

namespace {
// Slots of four words for the fused cases: the compare, bc +8, addi r11,r11,1 (skipped when
// the branch is taken), blr.
constexpr u32 kPairSlots = 0x02400000;

// Runs every word both ways from the same state and compares the whole context and the data
// window bit for bit; state(i, ctx) sets case i's registers, data the window's bytes.
template <typename State>
int compare_both_ways(u32 slots, u32 slot_bytes, u32 count, State state, u32 data, u32 data_size,
                      const std::vector<u8>& pattern, const char* what) {
  u8* mem = ks::mem::guest_base;
  std::vector<u8> fast_mem(data_size);
  int failures = 0;
  for (u32 i = 0; i < count && failures < 20; ++i) {
    const u32 at = slots + slot_bytes * i;
    GuestContext fast, plain;
    state(i, fast);
    state(i, plain);
    if (data_size) std::memcpy(mem + data, pattern.data(), data_size);
    ks::interp::run(&fast, mem, at);
    if (data_size) std::memcpy(fast_mem.data(), mem + data, data_size);
    if (data_size) std::memcpy(mem + data, pattern.data(), data_size);
    ks::interp::detail::run_plain(&plain, mem, at);
    const bool same_regs = std::memcmp(&fast, &plain, sizeof fast) == 0;
    const bool same_mem = !data_size || std::memcmp(fast_mem.data(), mem + data, data_size) == 0;
    if (!same_regs || !same_mem) {
      ++failures;
      ADD_FAILURE() << what << " case " << i << " word " << std::hex << ks::mem::load_be<u32>(mem + at)
                    << (same_regs ? "" : " registers") << (same_mem ? "" : " memory");
    }
  }
  return failures;
}
}  // namespace

// psq_l, psq_lu, psq_st and psq_stu with W 0 and 1 through every GQR, each holding a load and
// a store type (float, the three that mean float, and the four integer types) and a scale,
// over values that saturate, NaNs, infinities and denormals.
TEST(InterpPredecoded, QuantizedLoadsAndStoresMatchThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  constexpr u32 kData = 0x10200000, kDataSize = 256;
  const u32 types[] = {0, 1, 3, 4, 5, 6, 7};
  const u32 scales[] = {0, 1, 8, 31, 32, 63};
  const u32 ops[] = {56, 57, 60, 61};
  struct Case {
    u32 word, gqr;
  };
  std::vector<Case> cases;
  for (u32 op : ops)
    for (u32 w = 0; w < 2; ++w)
      for (u32 type : types)
        for (u32 scale : scales) {
          const u32 i = (type * 3 + scale + w) & 7;
          const u32 disp = (type * 12 + scale * 4 + w * 2) & 0x7F;
          const u32 word = op << 26 | 1u << 21 | 3u << 16 | w << 15 | i << 12 | disp;
          cases.push_back({word, scale << 24 | type << 16 | scale << 8 | type});
        }
  std::vector<u32> words;
  for (const Case& k : cases) words.push_back(k.word);
  install_slots(mem, words);
  std::vector<u8> pattern(kDataSize);
  std::mt19937 random(7);
  for (u8& b : pattern) b = u8(random());
  // Float specials and saturating integers among the bytes.
  const u32 specials[] = {0x7F800000u, 0xFF800001u, 0x00000001u, 0x7FC00000u, 0x80000000u, 0x477FFF00u};
  for (u32 k = 0; k < std::size(specials); ++k) ks::mem::store_be<u32>(pattern.data() + 40 * k, specials[k]);
  const f64 values[] = {1.0e10, -3.75, std::bit_cast<f64>(0x7FF4000000000001ull), -0.0, 200.5,
                        std::bit_cast<f64>(0x0000000000000005ull), -1.0e300, 65535.9};
  auto state = [&](u32 i, GuestContext& ctx) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.gpr[3] = kData + 16;
    ctx.fpr[1] = {values[i % 8], values[(i * 3 + 1) % 8]};
    ctx.gqr[(cases[i].word >> 12) & 7] = cases[i].gqr;
  };
  compare_both_ways(kSlots, kSlotBytes, static_cast<u32>(cases.size()), state, kData, kDataSize, pattern,
                    "quantized");
}

// cmpwi, cmplwi, cmpw, cmplw and andi. followed by bc on every bit of the compared field,
// taken and not taken, with SO set and clear, and on a bit of another field (not fused).
TEST(InterpPredecoded, FusedCompareAndBranchMatchesThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  const u32 values[] = {0, 1, 5, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF8000, 0x12345678};
  struct Case {
    u32 compare, branch, a, b;
    u8 so;
  };
  std::vector<Case> cases;
  for (u32 form = 0; form < 5; ++form)
    for (u32 field = 0; field < 8; field += form == 4 ? 8 : 3)
      for (u32 bit = 0; bit < 5; ++bit)
        for (u32 bo : {12u, 4u})
          for (u32 v = 0; v < std::size(values); ++v) {
            const u32 a = values[v], b = values[(v * 3 + 2) % std::size(values)];
            const u32 imm = b & 0xFFFF;
            u32 compare = 0;
            switch (form) {
              case 0: compare = 11u << 26 | field << 23 | 4u << 16 | imm; break;        // cmpwi
              case 1: compare = 10u << 26 | field << 23 | 4u << 16 | imm; break;        // cmplwi
              case 2: compare = 31u << 26 | field << 23 | 4u << 16 | 5u << 11; break;  // cmpw
              case 3: compare = 31u << 26 | field << 23 | 4u << 16 | 5u << 11 | 32u << 1; break;  // cmplw
              default: compare = 28u << 26 | 4u << 21 | 6u << 16 | imm; break;         // andi. r6,r4
            }
            const u32 f = form == 4 ? 0 : field;
            // Bit 4 stands for a bit of the next field, which the compare does not write.
            const u32 bi = bit < 4 ? f * 4 + bit : ((f + 1) % 8) * 4 + 1;
            const u32 branch = 16u << 26 | bo << 21 | bi << 16 | 8u;
            cases.push_back({compare, branch, a, b, u8(v & 1)});
          }
  for (u32 i = 0; i < cases.size(); ++i) {
    const u32 at = kPairSlots + 16 * i;
    ks::mem::store_be<u32>(mem + at, cases[i].compare);
    ks::mem::store_be<u32>(mem + at + 4, cases[i].branch);
    ks::mem::store_be<u32>(mem + at + 8, 0x396B0001);  // addi r11,r11,1
    ks::mem::store_be<u32>(mem + at + 12, 0x4E800020);  // blr
  }
  const ks::rpx::CodeRange range{kPairSlots, kPairSlots + 16 * static_cast<u32>(cases.size())};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  auto state = [&](u32 i, GuestContext& ctx) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.gpr[4] = cases[i].a;
    ctx.gpr[5] = cases[i].b;
    ctx.xer_so = cases[i].so;
    for (u32 k = 0; k < 32; ++k) ctx.cr[k] = (k * 7 + i) % 3 == 0;
  };
  const int failures = compare_both_ways(kPairSlots, 16, static_cast<u32>(cases.size()), state, 0, 0, {}, "fused");
  EXPECT_EQ(failures, 0);
  // Both directions were taken.
  int taken = 0;
  for (u32 i = 0; i < cases.size(); ++i) {
    GuestContext ctx;
    state(i, ctx);
    ks::interp::run(&ctx, mem, kPairSlots + 16 * i);
    taken += ctx.gpr[11] == 0;
  }
  EXPECT_GT(taken, 100);
  EXPECT_LT(taken, static_cast<int>(cases.size()) - 100);
}

namespace {
// A loop that counts r3 up to 3 (li r3,0; addi r3,r3,1; cmpwi r3,3; blt -8; blr) starting at
// at, so that the compare is the last word of a page and its branch the first of the next one.
constexpr u32 kLoopPage = 0x02500000;
constexpr u32 kLoopAt = kLoopPage + 0x1000 - 12;
const u32 kLoop[] = {0x38600000, 0x38630001, 0x2C030003, 0x4180FFF8, 0x4E800020};

void install_loop() {
  u8* mem = ks::mem::guest_base;
  for (u32 i = 0; i < std::size(kLoop); ++i) ks::mem::store_be<u32>(mem + kLoopAt + 4 * i, kLoop[i]);
  const ks::rpx::CodeRange range{kLoopAt, kLoopAt + 4 * static_cast<u32>(std::size(kLoop))};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
}

u32 run_loop_once() {
  GuestContext ctx{};
  ks::interp::run(&ctx, ks::mem::guest_base, kLoopAt);
  return ctx.gpr[3];
}
}  // namespace

// Host code (a copy into guest memory) rewrites the branch, on the page after its compare.
TEST(InterpPredecoded, HostCodeRewritingTheBranchOfAFusedCompareRunsTheNewBranch) {
  ks::mem::reserve_guest_memory();
  install_loop();
  EXPECT_EQ(run_loop_once(), 3u);
  u8 bgt[4];
  ks::mem::store_be<u32>(bgt, 0x4181FFF8);  // bgt -8: not taken at 1, so the loop ends at once
  std::memcpy(ks::mem::host_ptr(kLoopAt + 12), bgt, 4);
  EXPECT_EQ(run_loop_once(), 1u);
}

// The same rewrite entered at the addi, two words before the branch's page, whose entry runs
// it with the fused compare after it: the new branch runs there too.
TEST(InterpPredecoded, RewritingTheBranchTwoWordsOnRunsTheNewBranchFromTheWordBefore) {
  ks::mem::reserve_guest_memory();
  install_loop();
  auto from_addi = [] {
    GuestContext ctx{};
    ks::interp::run(&ctx, ks::mem::guest_base, kLoopAt + 4);
    return ctx.gpr[3];
  };
  EXPECT_EQ(from_addi(), 3u);
  u8 bgt[4];
  ks::mem::store_be<u32>(bgt, 0x4181FFF8);  // bgt -8
  std::memcpy(ks::mem::host_ptr(kLoopAt + 12), bgt, 4);
  EXPECT_EQ(from_addi(), 1u);
}

// A system call writes into the decoded code once the range was opened for it.
TEST(InterpPredecoded, ASystemCallWritesIntoDecodedCodeOnceTheRangeIsOpened) {
  ks::mem::reserve_guest_memory();
  install_loop();
  EXPECT_EQ(run_loop_once(), 3u);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  u8 li[4];
  ks::mem::store_be<u32>(li, 0x38600009);  // li r3,9 over the first word
  ASSERT_EQ(std::fwrite(li, 1, 4, f), 4u);
  std::rewind(f);
  std::setvbuf(f, nullptr, _IONBF, 0);  // the system reads straight into guest memory
  ks::mem::open_for_system_write(kLoopAt, 4);
  ASSERT_EQ(std::fread(ks::mem::host_ptr(kLoopAt), 1, 4, f), 4u);
  std::fclose(f);
  // li r3,9 then the loop's addi: 10, and 10 is not below 3.
  EXPECT_EQ(run_loop_once(), 10u);
}

// bl to a word of its own run, nested twice, with the callee reading LR: the cache leaves the
// registers the plain loop leaves, and each return comes back after its bl.
TEST(InterpPredecoded, CallsWithinTheRunMatchThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  constexpr u32 kCode = 0x02600000;
  const u32 words[] = {
      0x38600000,  // 0x00 li r3,0
      0x48000011,  // 0x04 bl 0x14
      0x38630064,  // 0x08 addi r3,r3,100
      0x7CA802A6,  // 0x0C mflr r5
      0x4E800020,  // 0x10 blr
      0x38630001,  // 0x14 addi r3,r3,1
      0x7C8802A6,  // 0x18 mflr r4
      0x48000009,  // 0x1C bl 0x24
      0x4E800020,  // 0x20 blr
      0x1C630003,  // 0x24 mulli r3,r3,3
      0x7CC802A6,  // 0x28 mflr r6
      0x4E800020,  // 0x2C blr
  };
  for (u32 i = 0; i < std::size(words); ++i) ks::mem::store_be<u32>(mem + kCode + 4 * i, words[i]);
  const ks::rpx::CodeRange range{kCode, kCode + 4 * u32(std::size(words))};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  GuestContext fast{}, plain{};
  ks::interp::run(&fast, mem, kCode);
  ks::interp::detail::run_plain(&plain, mem, kCode);
  EXPECT_EQ(fast.gpr[3], 103u);  // (0 + 1) * 3 + 100
  EXPECT_EQ(fast.gpr[4], kCode + 0x08);
  EXPECT_EQ(fast.gpr[6], kCode + 0x20);
  EXPECT_EQ(fast.gpr[5], kCode + 0x20);  // LR as the inner call left it
  EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0);
}

// bc on CTR alone within the run, decrementing to zero or not (bdnz, bdz, and both with the
// unlikely-hint bit), from CTR values that end, wrap and keep going: the same state as the
// plain loop; and a backward bdnz loop counts as often.
TEST(InterpPredecoded, CounterBranchesWithinTheRunMatchThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  constexpr u32 kCtrSlots = 0x02700000;
  const u32 bos[] = {16, 18, 17, 19};
  const u32 ctrs[] = {0, 1, 2, 0x80000000u};
  struct Case {
    u32 bo, ctr;
  };
  std::vector<Case> cases;
  for (u32 bo : bos)
    for (u32 ctr : ctrs) cases.push_back({bo, ctr});
  for (u32 i = 0; i < cases.size(); ++i) {
    const u32 at = kCtrSlots + 16 * i;
    ks::mem::store_be<u32>(mem + at, 16u << 26 | cases[i].bo << 21 | 8u);  // bc BO,0,+8
    ks::mem::store_be<u32>(mem + at + 4, 0x396B0001);                       // addi r11,r11,1
    ks::mem::store_be<u32>(mem + at + 8, 0x4E800020);                       // blr
    ks::mem::store_be<u32>(mem + at + 12, 0x60000000);                      // nop
  }
  const u32 loop = kCtrSlots + 16 * static_cast<u32>(cases.size());
  ks::mem::store_be<u32>(mem + loop, 0x38630001);      // addi r3,r3,1
  ks::mem::store_be<u32>(mem + loop + 4, 0x4200FFFC);  // bdnz -4
  ks::mem::store_be<u32>(mem + loop + 8, 0x4E800020);  // blr
  const ks::rpx::CodeRange range{kCtrSlots, loop + 12};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  auto state = [&](u32 i, GuestContext& ctx) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.ctr = cases[i].ctr;
  };
  EXPECT_EQ(compare_both_ways(kCtrSlots, 16, static_cast<u32>(cases.size()), state, 0, 0, {}, "counter"), 0);
  int taken = 0;
  for (u32 i = 0; i < cases.size(); ++i) {
    GuestContext ctx;
    state(i, ctx);
    ks::interp::run(&ctx, mem, kCtrSlots + 16 * i);
    taken += ctx.gpr[11] == 0;
  }
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, static_cast<int>(cases.size()));
  GuestContext ctx{};
  ctx.ctr = 7;
  ks::interp::run(&ctx, mem, loop);
  EXPECT_EQ(ctx.gpr[3], 7u);
  EXPECT_EQ(ctx.ctr, 0u);
}

namespace {
// One word of each kind the cache runs two at a time: rD (or rA) = dst, the source register
// src, loads and stores based on r3 with r6 as the index.
u32 pair_word(u32 kind, u32 dst, u32 src) {
  const u32 r3 = 3u << 16, r6 = 6u << 11;
  switch (kind) {
    case 0: return 14u << 26 | dst << 21 | 123;                                   // li
    case 1: return 14u << 26 | dst << 21 | src << 16 | 0xFFF9;                    // addi -7
    case 2: return 32u << 26 | dst << 21 | r3 | 8;                                // lwz 8(r3)
    case 3: return 36u << 26 | src << 21 | r3 | 8;                                // stw 8(r3)
    case 4: return 34u << 26 | dst << 21 | r3 | 9;                                // lbz 9(r3)
    case 5: return 38u << 26 | src << 21 | r3 | 9;                                // stb 9(r3)
    case 6: return 31u << 26 | dst << 21 | r3 | r6 | 23u << 1;                    // lwzx
    case 7: return 31u << 26 | src << 21 | r3 | r6 | 151u << 1;                   // stwx
    case 8: return 31u << 26 | dst << 21 | src << 16 | 7u << 11 | 266u << 1;      // add
    case 9: return 31u << 26 | dst << 21 | src << 16 | 7u << 11 | 40u << 1;       // subf
    case 10: return 31u << 26 | dst << 21 | src << 16 | 7u << 11 | 235u << 1;     // mullw
    case 11: return 7u << 26 | dst << 21 | src << 16 | 0xFFFD;                    // mulli -3
    case 12: return 31u << 26 | src << 21 | dst << 16 | src << 11 | 444u << 1;    // mr
    case 13: return 31u << 26 | src << 21 | dst << 16 | 7u << 11 | 316u << 1;     // xor
    case 14: return 21u << 26 | src << 21 | dst << 16 | 5u << 11 | 3u << 6 | 27u << 1;   // rlwinm 5,3,27
    case 15: return 21u << 26 | src << 21 | dst << 16 | 24u << 6 | 31u << 1;             // clrlwi 24
    case 16: return 21u << 26 | src << 21 | dst << 16 | 28u << 11 | 4u << 6 | 31u << 1;  // srwi 4
    case 17: return 24u << 26 | src << 21 | dst << 16 | 0x1234;                   // ori
    case 18: return 35u << 26 | dst << 21 | r3 | 1;                               // lbzu 1(r3)
    default: return 37u << 26 | src << 21 | r3 | 4;                               // stwu 4(r3)
  }
}
}  // namespace

// Every word the cache runs two at a time followed by every other (the second reading what
// the first wrote, in registers or memory), by each branch within the run it pairs with (b,
// bdnz taken and not, beq and bne on cr1), and by each compare of what it wrote fused with a
// branch on LT, GT or EQ, set or clear: the same state and memory as the plain loop.
TEST(InterpPredecoded, PairedWordsMatchThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  constexpr u32 kPairCode = 0x02800000, kData = 0x10300000, kDataSize = 64;
  constexpr u32 kWordKinds = 20;
  const u32 branches[] = {0x48000008, 0x42000008, 0x41860008, 0x40860008};  // b, bdnz, beq cr1, bne cr1
  std::vector<std::array<u32, 2>> cases;
  for (u32 first = 0; first < kWordKinds; ++first) {
    for (u32 second = 0; second < kWordKinds; ++second) cases.push_back({pair_word(first, 5, 4), pair_word(second, 8, 5)});
    for (u32 branch : branches) cases.push_back({pair_word(first, 5, 4), branch});
  }
  for (u32 i = 0; i < cases.size(); ++i) {
    const u32 at = kPairCode + 16 * i;
    ks::mem::store_be<u32>(mem + at, cases[i][0]);
    ks::mem::store_be<u32>(mem + at + 4, cases[i][1]);
    ks::mem::store_be<u32>(mem + at + 8, 0x396B0001);   // addi r11,r11,1
    ks::mem::store_be<u32>(mem + at + 12, 0x4E800020);  // blr
  }
  const ks::rpx::CodeRange range{kPairCode, kPairCode + 16 * static_cast<u32>(cases.size())};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  std::vector<u8> pattern(kDataSize);
  for (u32 k = 0; k < kDataSize; ++k) pattern[k] = u8(k * 29 + 7);
  auto state = [&](u32 i, GuestContext& ctx) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.gpr[3] = kData + 16;
    ctx.gpr[4] = 0x89ABCDEFu + i;
    ctx.gpr[5] = 0x13572468u;
    ctx.gpr[6] = 4;
    ctx.gpr[7] = 0x00FF00FFu ^ i;
    ctx.ctr = 1 + (i & 1);
    ctx.cr[6] = (i >> 1) & 1;
  };
  EXPECT_EQ(compare_both_ways(kPairCode, 16, static_cast<u32>(cases.size()), state, kData, kDataSize, pattern, "pair"), 0);

  // The word, a compare of r5 (or andi. r8,r5), bc on a bit of its field, addi r11, blr.
  constexpr u32 kFusedCode = 0x02900000;
  const u32 compares[] = {
      11u << 26 | 1u << 23 | 5u << 16 | 0x1357,                // cmpwi cr1,r5,0x1357
      10u << 26 | 1u << 23 | 5u << 16 | 0x9000,                // cmplwi cr1,r5,0x9000
      31u << 26 | 1u << 23 | 5u << 16 | 7u << 11,              // cmpw cr1,r5,r7
      31u << 26 | 1u << 23 | 5u << 16 | 7u << 11 | 32u << 1,  // cmplw cr1,r5,r7
      28u << 26 | 5u << 21 | 8u << 16 | 0x00FF,                // andi. r8,r5,0xFF
  };
  struct Fused {
    u32 first, compare, branch;
  };
  std::vector<Fused> fused;
  for (u32 first = 0; first < kWordKinds; ++first)
    for (u32 form = 0; form < std::size(compares); ++form)
      for (u32 bit = 0; bit < 3; ++bit)
        for (u32 bo : {12u, 4u}) {
          const u32 bi = (form == 4 ? 0 : 4) + bit;
          fused.push_back({pair_word(first, 5, 4), compares[form], 16u << 26 | bo << 21 | bi << 16 | 8u});
        }
  for (u32 i = 0; i < fused.size(); ++i) {
    const u32 at = kFusedCode + 20 * i;
    ks::mem::store_be<u32>(mem + at, fused[i].first);
    ks::mem::store_be<u32>(mem + at + 4, fused[i].compare);
    ks::mem::store_be<u32>(mem + at + 8, fused[i].branch);
    ks::mem::store_be<u32>(mem + at + 12, 0x396B0001);  // addi r11,r11,1
    ks::mem::store_be<u32>(mem + at + 16, 0x4E800020);  // blr
  }
  const ks::rpx::CodeRange fused_range{kFusedCode, kFusedCode + 20 * static_cast<u32>(fused.size())};
  ks::interp::set_patched_ranges({}, std::span(&fused_range, 1), {});
  EXPECT_EQ(compare_both_ways(kFusedCode, 20, static_cast<u32>(fused.size()), state, kData, kDataSize, pattern,
                              "pair with a fused compare"),
            0);
  int taken = 0;
  for (u32 i = 0; i < fused.size(); ++i) {
    GuestContext ctx;
    state(i, ctx);
    std::memcpy(mem + kData, pattern.data(), kDataSize);
    ks::interp::run(&ctx, mem, kFusedCode + 20 * i);
    taken += ctx.gpr[11] == 0;
  }
  EXPECT_GT(taken, 100);
  EXPECT_LT(taken, static_cast<int>(fused.size()) - 100);
}
