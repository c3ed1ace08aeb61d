#include "core/guest_printf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/betype.h"
#include "core/guest_memory.h"

namespace {
using ks::hle::format_guest_printf;
using ks::hle::format_guest_vprintf;
using ks::hle::GuestCallArgs;
using ks::mem::host_ptr;
using ks::mem::load_be;
using ks::mem::store_be;

constexpr u32 kFormat = 0x20000000;
constexpr u32 kHello = 0x20001000;
constexpr u32 kLong = 0x20002000;  // 600 'x' and a NUL
constexpr u32 kStack = 0x20010008;
constexpr u32 kVaList = 0x20020000;
constexpr u32 kSaveArea = 0x20020100;
constexpr u32 kOverflow = 0x20020200;
constexpr u32 kBad = 0x01000000;   // below the code region: no guest memory
constexpr u32 kEdge = 0x0292FFFC;  // the last four bytes of the code region, no NUL after them

void put_text(u32 address, const std::string& s) {
  std::memcpy(host_ptr(address), s.c_str(), s.size() + 1);
}

class GuestPrintf : public ::testing::Test {
 protected:
  void SetUp() override {
    ks::mem::reserve_guest_memory();
    put_text(kHello, "hello");
    put_text(kLong, std::string(600, 'x'));
    std::memcpy(host_ptr(kEdge), "abcd", 4);
    ctx_ = {};
  }

  // OSReport: format in r3, integers from r4, floats from f1, the rest at r1 + 8.
  std::string report(const std::string& format, const std::vector<u32>& gprs,
                     const std::vector<f64>& fprs = {}, const std::vector<u32>& stack = {}) {
    put_text(kFormat, format);
    for (size_t i = 0; i < gprs.size(); ++i) ctx_.gpr[4 + i] = gprs[i];
    for (size_t i = 0; i < fprs.size(); ++i) ctx_.fpr[1 + i] = {fprs[i], -1.0};
    for (size_t i = 0; i < stack.size(); ++i) store_be<u32>(host_ptr(kStack + 4 * i), stack[i]);
    return format_guest_printf(kFormat, GuestCallArgs{&ctx_, 4, 1, kStack});
  }

  GuestContext ctx_{};
};

struct Case {
  const char* format;
  std::vector<u32> gprs;
  std::vector<f64> fprs;
  std::string expected;
};

TEST_F(GuestPrintf, ConversionTable) {
  const Case cases[] = {
      {"plain text", {}, {}, "plain text"},
      {"%d", {42}, {}, "42"},
      {"%d", {0xFFFFFFFF}, {}, "-1"},
      {"%i", {0xFFFFFFFE}, {}, "-2"},
      {"[%5d|%-5d|%05d]", {7, 7, 7}, {}, "[    7|7    |00007]"},
      {"%+d % d", {5, 5}, {}, "+5  5"},
      {"%.3d", {7}, {}, "007"},
      {"%u", {0xFFFFFFFF}, {}, "4294967295"},
      {"%x %X %o %#x", {255, 255, 8, 255}, {}, "ff FF 10 0xff"},
      {"%*d|", {static_cast<u32>(-5), 42}, {}, "42   |"},
      {"%*d|", {4, 42}, {}, "  42|"},
      {"%.*f", {2}, {3.14159}, "3.14"},
      {"%hd %hhd", {0x12348000, 0xFFFF}, {}, "-32768 -1"},
      {"%hx", {0x12345678}, {}, "12345678"},
      {"%ld %qd %jd", {7, 8, 9}, {}, "7 8 9"},
      // r4 is skipped so the pair is r5:r6; the next integer comes from r7.
      {"%lld %d", {99, 1, 2, 77}, {}, "4294967298 77"},
      {"%llx", {0, 0xDEADBEEF, 0xCAFEBABE}, {}, "deadbeefcafebabe"},
      {"%lqd", {0, 0xFFFFFFFF, 0xFFFFFFFF}, {}, "-1"},
      {"%llu", {0, 0x80000000, 0}, {}, "9223372036854775808"},
      {"%f %d", {3}, {1.5}, "1.500000 3"},
      {"%e|%E", {}, {1234.5, 0.5}, "1.234500e+03|5.000000E-01"},
      {"%g|%G", {}, {0.0001, 1e20}, "0.0001|1E+20"},
      {"%a", {}, {1.0}, "0x1p+0"},
      {"%F|%Lf", {}, {2.5, 2.5}, "2.500000|2.500000"},
      {"%8.2f|", {}, {-1.005}, "   -1.00|"},
      {"%c%c%3c", {'o', 'k', '!'}, {}, "ok  !"},
      {"%s!", {kHello}, {}, "hello!"},
      {"[%10s|%-6s|%.2s]", {kHello, kHello, kHello}, {}, "[     hello|hello |he]"},
      {"[%s]", {0}, {}, "[]"},
      {"[%5s]", {0}, {}, "[     ]"},
      {"%s", {kEdge}, {}, "abcd"},
      {"%s|%d", {kBad, 3}, {}, "<bad pointer 0x01000000>|3"},
      {"%p", {0x1234}, {}, "0x00001234"},
      {"%-10p|", {0x1234}, {}, "0x00001234|"},
      {"%n|%d", {0x20003000, 5}, {}, "|5"},
      {"%y", {}, {}, "%y"},
      {"%-08.3y", {}, {}, "%-08.3y"},
      {"%lly", {}, {}, "%y"},
      {"%*y", {static_cast<u32>(-3)}, {}, "%-3y"},
      {"a%", {}, {}, "a"},
      {"a%5", {}, {}, "a"},
      {"a%l", {}, {}, "a"},
      {"a%.", {}, {}, "a"},
      {"100%%", {}, {}, "100%"},
      {"%-5%|", {}, {}, "%|"},
      // Eight integer arguments from r4: the eighth is the first stack word.
      {"%d %d %d %d %d %d %d", {1, 2, 3, 4, 5, 6, 7}, {}, "1 2 3 4 5 6 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ctx_ = {};
    EXPECT_EQ(report(c.format, c.gprs, c.fprs), c.expected);
  }
}

TEST_F(GuestPrintf, ArgumentsPastTheRegistersComeFromTheStack) {
  EXPECT_EQ(report("%d %d %d %d %d %d %d %d %d", {1, 2, 3, 4, 5, 6, 7}, {}, {8, 9}),
            "1 2 3 4 5 6 7 8 9");

  // A 64-bit value after r10 is aligned to 8 on the stack: the word at kStack + 4 is skipped.
  ctx_ = {};
  EXPECT_EQ(report("%d %d %d %d %d %d %d %d %lld", {1, 2, 3, 4, 5, 6, 7}, {}, {8, 111, 1, 5}),
            "1 2 3 4 5 6 7 8 4294967301");

  // f1 to f8 in registers, the ninth double at the next multiple of 8 on the stack.
  ctx_ = {};
  store_be<f64>(host_ptr(kStack), 9.0);
  put_text(kFormat, "%.0f %.0f %.0f %.0f %.0f %.0f %.0f %.0f %.0f");
  for (int i = 1; i <= 8; ++i) ctx_.fpr[i].ps0 = i;
  EXPECT_EQ(format_guest_printf(kFormat, {&ctx_, 4, 1, kStack}), "1 2 3 4 5 6 7 8 9");

  // OSPanic's arguments begin at r6.
  ctx_ = {};
  ctx_.gpr[5] = 111;
  ctx_.gpr[6] = 222;
  put_text(kFormat, "%d");
  EXPECT_EQ(format_guest_printf(kFormat, {&ctx_, 6, 1, kStack}), "222");
}

TEST_F(GuestPrintf, LongTextsAreCut) {
  EXPECT_EQ(report("%s", {kLong}), std::string(511, 'x'));
  EXPECT_EQ(report("<%s>", {kLong}), "<" + std::string(511, 'x') + ">");
  put_text(kFormat, std::string(5000, 'a'));
  EXPECT_EQ(format_guest_printf(kFormat, {&ctx_, 4, 1, kStack}), std::string(4096, 'a'));
}

TEST_F(GuestPrintf, HugeOrNegativeFieldsStaySafe) {
  EXPECT_EQ(report("%999999999999d", {1}), std::string(511, ' '));
  EXPECT_EQ(report("%*d", {static_cast<u32>(INT_MIN), 1}), "1" + std::string(510, ' '));
  EXPECT_EQ(report("%.*d|", {static_cast<u32>(-1), 5}), "5|");
  EXPECT_EQ(report("%.*s|", {static_cast<u32>(-1), kHello}), "hello|");
  EXPECT_EQ(report("%.99999999f", {}, {0.5}).substr(0, 6), "0.5000");
  EXPECT_EQ(report("%999999999999y", {}), "%999999999999y");
}

TEST_F(GuestPrintf, BadAddressesPrintAMarker) {
  EXPECT_EQ(format_guest_printf(0, {&ctx_, 4, 1, kStack}), "");
  EXPECT_EQ(format_guest_printf(kBad, {&ctx_, 4, 1, kStack}), "<bad pointer 0x01000000>");
  // Every integer argument on the stack, and the stack pointer is wild.
  put_text(kFormat, "a%db%fc");
  EXPECT_EQ(format_guest_printf(kFormat, {&ctx_, 11, 9, 0x0000FFF0}),
            "a<bad pointer 0x0000FFF0>b<bad pointer 0x0000FFF8>c");
  // A stack word that straddles the end of MEM2.
  EXPECT_EQ(format_guest_printf(kFormat, {&ctx_, 11, 1, 0x4FFFFFFE}), "a<bad pointer 0x4FFFFFFE>b0.000000c");
}

class GuestVprintf : public GuestPrintf {
 protected:
  void SetUp() override {
    GuestPrintf::SetUp();
    u8* va = host_ptr(kVaList);
    va[0] = 0;
    va[1] = 0;
    store_be<u16>(va + 2, 0);
    store_be<u32>(va + 4, kOverflow);
    store_be<u32>(va + 8, kSaveArea);
    for (u32 i = 0; i < 8; ++i) {
      store_be<u32>(host_ptr(kSaveArea + 4 * i), 100 + i);
      store_be<f64>(host_ptr(kSaveArea + 32 + 8 * i), 0.5 + i);
      store_be<u32>(host_ptr(kOverflow + 4 * i), 200 + i);
    }
  }
  u8 gpr_count() { return host_ptr(kVaList)[0]; }
  u8 fpr_count() { return host_ptr(kVaList)[1]; }
  u32 overflow() { return load_be<u32>(host_ptr(kVaList + 4)); }
  std::string vformat(const std::string& format) {
    put_text(kFormat, format);
    return format_guest_vprintf(kFormat, kVaList);
  }
};

TEST_F(GuestVprintf, ConsumesTheVaList) {
  EXPECT_EQ(vformat("%d %d"), "100 101");
  EXPECT_EQ(gpr_count(), 2);
  EXPECT_EQ(vformat("%.1f %d"), "0.5 102");
  EXPECT_EQ(gpr_count(), 3);
  EXPECT_EQ(fpr_count(), 1);
  // Count 3 is odd, so the pair starts at slot 4.
  EXPECT_EQ(vformat("%llx"), "6800000069");
  EXPECT_EQ(gpr_count(), 6);
  EXPECT_EQ(overflow(), kOverflow);
}

TEST_F(GuestVprintf, OverflowAreaAfterEightRegisters) {
  EXPECT_EQ(vformat("%d %d %d %d %d %d %d %d %d %d"), "100 101 102 103 104 105 106 107 200 201");
  EXPECT_EQ(gpr_count(), 8);
  EXPECT_EQ(overflow(), kOverflow + 8);
  // Past eight float registers the double sits at the next multiple of 8 of the overflow area.
  host_ptr(kVaList)[1] = 8;
  store_be<f64>(host_ptr(kOverflow + 16), 7.25);
  EXPECT_EQ(vformat("%d %.2f"), "202 7.25");
  EXPECT_EQ(overflow(), kOverflow + 24);
}

TEST_F(GuestVprintf, NoArgumentsReadForAnEmptyOrNullFormat) {
  EXPECT_EQ(format_guest_vprintf(0, kVaList), "");
  EXPECT_EQ(vformat("%y %%"), "%y %");
  EXPECT_EQ(gpr_count(), 0);
  EXPECT_EQ(overflow(), kOverflow);
}

TEST_F(GuestVprintf, BadVaListOrSaveAreaPrintsAMarker) {
  put_text(kFormat, "%d|%s");
  EXPECT_EQ(format_guest_vprintf(kFormat, kBad), "<bad pointer 0x01000000>|<bad pointer 0x01000000>");
  store_be<u32>(host_ptr(kVaList + 8), 0x60000000);
  EXPECT_EQ(vformat("%d %f"), "<bad pointer 0x60000000> <bad pointer 0x60000020>");
  EXPECT_EQ(gpr_count(), 1);
}
}  // namespace
