// Every case of oracle_cases.h run in the interpreter and compared with what the same
// instruction did on a PowerPC under qemu-ppc. Where the interpreter departs from the
// architecture on purpose, the case list already accounts for it: OE forms are compared
// with their plain form (XER OV and SO never change), only the low word of fctiw(z) is the
// architecture's, and a NaN that arithmetic makes from no NaN operand (0 x infinity, the
// square root of a negative number) compares as "any NaN", because the host picks that one.
// Where an operand is a NaN the result compares bit for bit: which NaN comes back, and its
// sign, is the architecture's, except for the estimates, which return a NaN unchanged.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/betype.h"
#include "core/guest_memory.h"
#include "core/interp/interpreter.h"
#include "oracle_cases.h"
#include "oracle_state.h"

namespace {
constexpr u32 kCode = 0x02000100;

bool is_nan_bits(u64 b) { return std::isnan(std::bit_cast<f64>(b)); }

// Whether an operand the arithmetic word reads is a NaN; the cases put frA in f1, frB in f2
// and frC in f3. The estimates (fres, frsqrte) keep a NaN's bits, which qemu does not.
bool reads_a_nan(const OracleCase& c) {
  const u32 op = c.insn >> 26, xo5 = (c.insn >> 1) & 31, xo10 = (c.insn >> 1) & 0x3FF;
  const auto nan = [&](u32 reg) { return is_nan_bits(c.in.fpr[reg]); };
  if (op == 63 && xo10 == 12) return nan(2);  // frsp
  if (op != 63 && op != 59) return false;
  switch (xo5) {
    case 18: case 20: case 21: return nan(1) || nan(2);
    case 22: return nan(2);
    case 25: return nan(1) || nan(3);
    case 28: case 29: case 30: case 31: return nan(1) || nan(2) || nan(3);
    default: return false;
  }
}

struct Parsed {
  u32 gpr[13];
  u32 cr, xer, ctr, lr;
  u64 fpr[8];
  std::string mem;
};

bool parse_line(const std::string& line, u32 index, Parsed& p) {
  std::istringstream in(line);
  u32 got_index;
  in >> std::dec >> got_index >> std::hex;
  if (!in || got_index != index) return false;
  for (u32& g : p.gpr) in >> g;
  in >> p.cr >> p.xer >> p.ctr >> p.lr;
  for (u64& f : p.fpr) in >> f;
  p.mem.clear();
  in >> p.mem;
  return !in.fail() || in.eof();
}

std::string hex_bytes(const u8* p, u32 n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (u32 i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

TEST(InterpOracle, MatchesPowerPcReference) {
  ks::mem::reserve_guest_memory();
  u8* mem = ks::mem::guest_base;
  const ks::rpx::CodeRange range{kCode, kCode + 12};
  ks::interp::set_patched_ranges({}, std::span(&range, 1), {});
  ks::mem::store_be<u32>(mem + kCode + 4, 0x396B0001);  // addi r11,r11,1 (skipped by bc +8)
  ks::mem::store_be<u32>(mem + kCode + 8, 0x4E800020);  // blr

  std::ifstream expected(KS_ORACLE_EXPECTED);
  ASSERT_TRUE(expected) << KS_ORACLE_EXPECTED;
  std::string line;
  OracleCase c;
  int failures = 0;
  u32 index = 0;
  for (; oracle_case(index, &c) && failures < 40; ++index) {
    ASSERT_TRUE(std::getline(expected, line)) << "reference ends before case " << index;
    Parsed want;
    ASSERT_TRUE(parse_line(line, index, want)) << line;

    GuestContext ctx;
    load_state(ctx, c.in);
    oracle_mem_pattern(mem + ORACLE_MEM_BASE);
    ks::mem::store_be<u32>(mem + kCode, c.insn);
    ks::interp::run(&ctx, mem, kCode);

    std::ostringstream why;
    auto check = [&](bool ok, const char* what, u64 got, u64 exp) {
      if (!ok) why << " " << what << " got " << std::hex << got << " want " << exp;
    };
    const u32 gidx[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (u32 k = 0; k < 11; ++k) {
      const u32 r = gidx[k];
      const u32 w = want.gpr[r];
      check(ctx.gpr[r] == w, ("r" + std::to_string(r)).c_str(), ctx.gpr[r], w);
    }
    u32 cr = 0;
    for (u32 i = 0; i < 32; ++i) cr |= u32(ctx.cr[i]) << (31 - i);
    check(cr == want.cr, "cr", cr, want.cr);
    const u32 xer = (u32(ctx.xer_so) << 31) | (u32(ctx.xer_ov) << 30) | (u32(ctx.xer_ca) << 29) | ctx.xer_byte_count;
    check(xer == (want.xer & 0xE000007F), "xer", xer, want.xer);
    check(ctx.ctr == want.ctr, "ctr", ctx.ctr, want.ctr);
    check(ctx.lr == want.lr, "lr", ctx.lr, want.lr);
    for (u32 i = 0; i < 8; ++i) {
      const u64 got = std::bit_cast<u64>(ctx.fpr[i].ps0), exp = want.fpr[i];
      bool ok = got == exp;
      if (!ok && (c.flags & ORACLE_NAN_LOOSE) && i == c.fp_dest && !reads_a_nan(c))
        ok = is_nan_bits(got) && is_nan_bits(exp);
      if (!ok && (c.flags & ORACLE_LOW_WORD) && i == c.fp_dest) ok = u32(got) == u32(exp);
      check(ok, ("f" + std::to_string(i)).c_str(), got, exp);
    }
    if (c.flags & ORACLE_PS1_SAME) {
      const GuestContext::Fpr& f = ctx.fpr[c.fp_dest];
      check(std::bit_cast<u64>(f.ps1) == std::bit_cast<u64>(f.ps0), "ps1==ps0", std::bit_cast<u64>(f.ps1),
            std::bit_cast<u64>(f.ps0));
    }
    if (c.flags & ORACLE_PS1_KEEP)
      check(ctx.fpr[c.fp_dest].ps1 == ps1_sentinel(c.fp_dest), "ps1 kept", std::bit_cast<u64>(ctx.fpr[c.fp_dest].ps1), 0);
    if (c.flags & ORACLE_MEM) {
      const std::string got = hex_bytes(mem + ORACLE_MEM_BASE, ORACLE_MEM_SIZE);
      if (got != want.mem) why << " memory got " << got << " want " << want.mem;
    }
    if (!why.str().empty()) {
      ++failures;
      ADD_FAILURE() << "case " << index << " insn " << std::hex << c.insn << ":" << why.str();
    }
  }
  if (failures < 40) {
    EXPECT_FALSE(std::getline(expected, line)) << "reference has more cases than the table";
  }
  EXPECT_GT(index, 60000u);
}
}  // namespace
