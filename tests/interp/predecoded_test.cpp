// The loop over pre-decoded code against the plain loop: every case of oracle_cases.h, laid
// out before the code map is set so that each runs from the cache, must leave the same
// registers and memory as the plain decoder; and a word written after the cache was built
// runs as written.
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

TEST(InterpPredecoded, OracleCasesMatchThePlainDecoder) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  std::vector<OracleCase> cases;
  OracleCase c;
  for (u32 i = 0; oracle_case(i, &c); ++i) cases.push_back(c);
  ASSERT_GT(cases.size(), 60000u);
  const u32 end = kSlots + kSlotBytes * static_cast<u32>(cases.size());
  for (u32 i = 0; i < cases.size(); ++i) {
    const u32 at = kSlots + kSlotBytes * i;
    ks::mem::store_be<u32>(mem + at, cases[i].insn);
    ks::mem::store_be<u32>(mem + at + 4, 0x396B0001);  // addi r11,r11,1
    ks::mem::store_be<u32>(mem + at + 8, 0x4E800020);  // blr
  }
  const ks::rpx::CodeRange range{kSlots, end};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});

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
    // Where the host picks the NaN (two NaN operands), either loop may get either one.
    GuestContext::Fpr& fd = fast.fpr[cases[i].fp_dest];
    GuestContext::Fpr& pd = plain.fpr[cases[i].fp_dest];
    if ((cases[i].flags & ORACLE_NAN_LOOSE) && std::isnan(fd.ps0) && std::isnan(pd.ps0) &&
        (std::isnan(fd.ps1) == std::isnan(pd.ps1)))
      pd = fd;
    const bool same_regs = std::memcmp(&fast, &plain, sizeof fast) == 0;
    const bool same_mem = std::memcmp(fast_mem, mem + ORACLE_MEM_BASE, ORACLE_MEM_SIZE) == 0;
    if (!same_regs || !same_mem) {
      ++failures;
      ADD_FAILURE() << "case " << i << " insn " << std::hex << cases[i].insn << (same_regs ? "" : " registers")
                    << (same_mem ? "" : " memory");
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
