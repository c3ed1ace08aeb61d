// The loop over pre-decoded code against the plain loop: every case of oracle_cases.h, and a
// generated table of NaN, infinity, zero and denormal operands in every operand position of
// every floating-point and paired-single arithmetic word, laid out before the code map is set
// so that each runs from the cache, must leave the same registers and memory, bit for bit,
// as the plain decoder; and a word written after the cache was built runs as written.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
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
  constexpr u64 kHostDefaultNaN = 0xFFF8000000000000ull;  // x86's, which the Parts keep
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
      if ((p.insn >> 26) == 4)
        EXPECT_EQ(std::bit_cast<u64>(ctx.fpr[1].ps1), p.want) << "pinned case " << i << " ps1";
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
