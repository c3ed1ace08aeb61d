/*
 * Checks the memory tools in two halves. The parsers turn option text into lists of requests,
 * dropping items they cannot read; the serve functions carry out one request on guest memory and
 * return its log line, or an empty string when they refuse it. The second half uses a fixture that
 * clears the start of MEM2, since searches run over memory shared by all these tests and leftovers
 * would show up as extra hits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/guest_memory.h"
#include "devtools/memory_tools.h"
#include "devtools/watch.h"
#include "support/temp_dir.h"

namespace {
using namespace ks::debug;
namespace mem = ks::mem;

// Memory is reserved once for the suite, while the clear runs before each test. It covers 0x40000
// bytes, four 64 KiB blocks, which holds the addresses the search tests write to.
class DevtoolsMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mem::reserve_guest_memory(); }
  void SetUp() override { std::memset(mem::host_ptr(0x10000000), 0, 0x40000); }
};

// Frames are decimal, addresses and sizes hex with or without 0x: "300:10000000:100" asks for
// 0x100 bytes at frame 300. Text after the last number is ignored.
TEST(DevtoolsParse, DumpItems) {
  struct Case {
    const char* text;
    std::vector<DumpRequest> want;
  } cases[] = {
      {"300:10000000:100", {{300, 0x10000000, 0x100}}},
      {"1:0x10000000:0X10,2:20:30junk", {{1, 0x10000000, 0x10}, {2, 0x20, 0x30}}},
      {" 5: 10:20", {{5, 0x10, 0x20}}},    // blanks before numbers are read
      {"5 :10:20,,7:1", {}},                // a blank before ':' and short items drop
      {"9:1:2,", {{9, 1, 2}}},              // a trailing comma adds nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_memdump(c.text);
    // A wrong count must end the test here, because the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].frame, c.want[i].frame);
      EXPECT_EQ(got[i].address, c.want[i].address);
      EXPECT_EQ(got[i].size, c.want[i].size);
    }
  }
}

TEST(DevtoolsParse, PokeItems) {
  struct Case {
    const char* text;
    size_t requests;
    std::vector<u8> first;
  } cases[] = {
      {"300:10000000:0123456789abcdef", 1, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"1:10:abc", 1, {0xAB}},         // an odd last character is lost
      {"1:10:g11g", 1, {0x00, 0x01}},  // g1 gives 00, 1g gives 01
      {"1:10:a", 1, {}},               // one character: a request with no bytes
      {"1:10:12 34", 1, {0x12}},       // a blank ends the byte text
      {"1:10:", 0, {}},
      {"x:10:12", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_poke(c.text);
    ASSERT_EQ(got.size(), c.requests);
    // Reading got[0] is valid only when a request is expected; the dropped items leave the list
    // empty.
    if (c.requests) EXPECT_EQ(got[0].bytes, c.first);
  }
  // 600 digits would make 300 bytes, but a request holds at most 255.
  EXPECT_EQ(parse_poke(("1:10:" + std::string(600, 'f')).c_str())[0].bytes.size(), 255u);
}

TEST(DevtoolsParse, ScanItems) {
  // Of these items the empty one, "x" and frame 4, with its blank before ':', are dropped. Blanks
  // before a number and text after the radius do no harm.
  const auto got = parse_memscan("10:1.5,-2,3e1:0.5;;x;4:1,2,3 :1;7: 1, 2, 3:inf trailing");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].frame, 10u);
  EXPECT_FLOAT_EQ(got[0].x, 1.5f);
  EXPECT_FLOAT_EQ(got[0].y, -2.0f);
  EXPECT_FLOAT_EQ(got[0].z, 30.0f);
  EXPECT_FLOAT_EQ(got[0].radius, 0.5f);
  EXPECT_EQ(got[1].frame, 7u);
  EXPECT_TRUE(std::isinf(got[1].radius));
}

// The frame is read more leniently than in parse_poke, which drops "x:10:12": here "x" becomes
// frame 0. An item needs a ':' and at least two characters of pattern to be kept.
TEST(DevtoolsParse, FindItems) {
  struct Case {
    const char* text;
    size_t requests;
    u32 frame;
    std::vector<u8> pattern;
  } cases[] = {
      {"1:3F800000", 1, 1, {0x3F, 0x80, 0x00, 0x00}},
      {"2:3f8", 1, 2, {0x3F}},             // odd digit lost
      {"x:0x12", 1, 0, {0x00, 0x12}},      // no frame digits gives 0; 0x is a pair of its own
      {"-1:00", 1, 0xFFFFFFFFu, {0x00}},   // a minus sign wraps
      {"99999999999:00", 1, 0xFFFFFFFFu, {0x00}},  // clamped to 32 bits
      {"5:a:b", 1, 5, {0x0A}},             // the pair "a:" reads a
      {"3:1", 0, 0, {}},
      {"12", 0, 0, {}},
      {";;", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_memfind(c.text);
    ASSERT_EQ(got.size(), c.requests);
    if (!c.requests) continue;
    EXPECT_EQ(got[0].frame, c.frame);
    EXPECT_EQ(got[0].pattern, c.pattern);
  }
}

// Address and offset are both hex, so "+1C" is 0x1C. A leading '*' sets indirect, and text without
// a readable address gives no watch.
TEST(DevtoolsParse, WatchText) {
  struct Case {
    const char* text;
    bool ok;
    u32 address, offset;
    bool indirect;
  } cases[] = {
      {"10000100", true, 0x10000100, 0, false},
      {"0x10000100+8", true, 0x10000100, 8, false},
      {"*10474280+1C", true, 0x10474280, 0x1C, true},
      {"+8", false, 0, 0, false},
      {"zz", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_watch(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (!got) continue;
    EXPECT_EQ(got->address, c.address);
    EXPECT_EQ(got->offset, c.offset);
    EXPECT_EQ(got->indirect, c.indirect);
  }
}

TEST_F(DevtoolsMemory, FindReportsEveryPlaceAcrossBlockEdges) {
  const u8 pattern[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // One occurrence crosses the first 64 KiB boundary, one ends exactly at the second.
  std::memcpy(mem::host_ptr(0x1000FFFE), pattern, 4);
  // 1001FFFC plus 4 bytes is 10020000, the second boundary, so this match must not be lost or
  // reported twice.
  std::memcpy(mem::host_ptr(0x1001FFFC), pattern, 4);
  std::memcpy(mem::host_ptr(0x10000003), pattern, 4);
  // The matches were not written in address order, but they are reported in it. The one at
  // 10000003 shows that the search tries unaligned addresses too.
  const auto line = serve_memfind({4, {0xDE, 0xAD, 0xBE, 0xEF}});
  EXPECT_EQ(line, "memfind frame 4: 3 hits: 10000003 1000FFFE 1001FFFC");
}

TEST_F(DevtoolsMemory, FindOverlappingRunStopsAt32) {
  std::memset(mem::host_ptr(0x10000000), 0, 64);
  // The explicit length 2 is needed because a plain C string would end at its first zero. Matches
  // may overlap, so hits in zeroed memory are one byte apart: 32 of them run from 10000000 to
  // 1000001F.
  const auto hits = find_pattern(0x10000000, 0x40000000, std::string_view("\0\0", 2), 32);
  ASSERT_EQ(hits.size(), 32u);
  EXPECT_EQ(hits.front(), 0x10000000u);
  EXPECT_EQ(hits.back(), 0x1000001Fu);
  const auto none = serve_memfind({0, {0x5A, 0xA5, 0x5A, 0xA5, 0x11}});
  EXPECT_EQ(none, "memfind frame 0: 0 hits:");
}

// Writes the float as a big-endian word, the form in which the scan reads guest memory.
void put_float(u32 address, float v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  mem::store_be<u32>(mem::host_ptr(address), bits);
}

TEST_F(DevtoolsMemory, ScanFindsTriplesAtBlockEnds) {
  // A triple at offset FFF4 of a block and one that crosses into the next.
  for (u32 a : {0x1000FFF4u, 0x1001FFF8u}) {
    // A triple is 12 bytes. From 1000FFF4 it ends exactly at 10010000; from 1001FFF8 its z lies at
    // 10020000, in the next block.
    put_float(a, 100.0f);
    put_float(a + 4, 200.5f);
    put_float(a + 8, -300.3f);
  }
  // The stored values differ from the target by 0, 0.5 and 0.3, which is inside radius 1. A
  // negative radius, tried next, matches nothing.
  const auto line = serve_memscan({3, 100.0f, 200.0f, -300.0f, 1.0f});
  EXPECT_EQ(line, "memscan frame 3: 2 hits: 1000FFF4(100.0,200.5,-300.3) 1001FFF8(100.0,200.5,-300.3)");
  EXPECT_EQ(serve_memscan({3, 100.0f, 200.0f, -300.0f, -1.0f}), "memscan frame 3: 0 hits:");
  // With an infinite radius zeroed memory matches everywhere. Hits advance by one float, 4 bytes,
  // and the list stops at 64.
  const auto all = serve_memscan({0, 0.0f, 0.0f, 0.0f, INFINITY});
  EXPECT_NE(all.find("64 hits: 10000000(0.0,0.0,0.0) 10000004"), std::string::npos) << all;
}

TEST_F(DevtoolsMemory, DumpAndPokeWriteWhereTheyShould) {
  ks::test::TempDir dir;
  // Dumps go to the current directory, which belongs to the whole process. It is pointed at the
  // temporary one here and must be put back at the end for later tests.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(serve_poke({300, 0x10000000, {0x01, 0x23, 0x45, 0x67}}), "poke: 4 bytes at 10000000 (frame 300)");
  // The size in the line is hex: 100 means the 256 bytes counted below.
  EXPECT_EQ(serve_memdump({300, 0x10000000, 0x100}), "memory dump: memdump_10000000_300.bin (100 bytes)");
  std::ifstream f(dir / "memdump_10000000_300.bin", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), 0x100u);
  // Poked bytes land in the order given, with no swapping. The length 5 keeps the final zero in
  // the expected string.
  EXPECT_EQ(bytes.substr(0, 5), std::string("\x01\x23\x45\x67\x00", 5));
  // A range running from MEM2's end into the gap is refused whole.
  EXPECT_EQ(serve_poke({1, 0x4FFFFFFE, {1, 2, 3, 4}}), "");
  // 4FFFFF00 plus 200 is 50000100, past MEM2's end at 50000000. The refusal must come before a
  // file is created.
  EXPECT_EQ(serve_memdump({1, 0x4FFFFF00, 0x200}), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "memdump_4FFFFF00_1.bin"));
  // A size of 0 is not an error; it is reported like any other dump.
  EXPECT_EQ(serve_memdump({2, 0x10000000, 0}), "memory dump: memdump_10000000_2.bin (0 bytes)");
  std::filesystem::current_path(old);
}
}  // namespace
