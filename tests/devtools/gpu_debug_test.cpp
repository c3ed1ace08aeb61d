#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/guest_memory.h"
#include "devtools/gpu/gpu_debug.h"

namespace {
using namespace ks::gpu;
namespace mem = ks::mem;

TEST(DevtoolsGpuSkip, PrefixesOfTheHashText) {
  const u64 hash = 0x00ab12cd34ef5678ull;  // "00ab12cd34ef5678"
  struct Case {
    const char* list;
    bool skip;
  } cases[] = {
      {"", false},
      {",", true},           // a single comma is a leading comma: one empty entry
      {"00ab", true},
      {"00AB", false},       // upper case never matches
      {"ff,00ab12", true},
      {",ff", true},         // a leading comma: an empty entry matches every shader
      {"00ab12cd34ef5678", true},
      {"00ab12cd34ef56780", false},  // 17 characters
      {"00ab12cd34ef5679", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_skip_list(split_skip_list(c.list), hash), c.skip) << '"' << c.list << '"';
}

void put_float(u32 address, float v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  mem::store_be<u32>(mem::host_ptr(address), bits);
}

TEST(DevtoolsGpuVb, BoundsSizesAndTheLineCap) {
  mem::reserve_guest_memory();
  u32 low = 0, high = 0;
  EXPECT_FALSE(parse_vb_range("10000000", low, high));
  ASSERT_TRUE(parse_vb_range("10000000-10200000", low, high));
  VertexBufferCheck vb(low, high);
  std::memset(mem::host_ptr(0x10000000), 0, 0x110000);
  put_float(0x10000000, 12.6f);
  put_float(0x10000004, INFINITY);
  put_float(0x10000008, 1000000.0f);  // exactly the limit is sane
  EXPECT_EQ(vb.check(0x10000000, 0xFF, 3, 6), "vb 10000000+100 frame 3 n 6: 1 garbage words (largest sane 1000000)");
  EXPECT_FALSE(vb.check(0x10200000, 0xFF, 3, 6)) << "a buffer starting at high is not looked at";
  EXPECT_FALSE(vb.check(0x10000000, 2, 3, 6)) << "3 bytes";
  EXPECT_FALSE(vb.check(0x10000000, 0xFFFFFFFF, 3, 6)) << "size 0";
  // Only the first 16384 words of a 1 MiB buffer are read; the line shows the whole size.
  put_float(0x10000004, 1.0f);
  put_float(0x10010000, NAN);
  EXPECT_FALSE(vb.check(0x10000000, 0xFFFFF, 3, 6));
  put_float(0x1000FFFC, NAN);
  EXPECT_EQ(vb.check(0x10000000, 0xFFFFF, 3, 6), "vb 10000000+100000 frame 3 n 6: 1 garbage words (largest sane 1000000)");
  // A buffer that runs out of guest memory is read only up to its end.
  VertexBufferCheck edge(0x4FFFFF00, 0x50000000);
  put_float(0x4FFFFFFC, NAN);
  EXPECT_TRUE(edge.check(0x4FFFFF00, 0xFFFF, 0, 1));
  for (int i = 0; i < 398; ++i) EXPECT_TRUE(vb.check(0x10000000, 0xFFFFF, 3, 6));
  EXPECT_FALSE(vb.check(0x10000000, 0xFFFFF, 3, 6)) << "the 401st is counted, not logged";
  EXPECT_EQ(vb.reports(), 401u);
}
}  // namespace
