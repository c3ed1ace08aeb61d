#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "core/guest_memory.h"
#include "support/child_passed.h"

namespace {
using ks::mem::guest_base;
using ks::mem::is_guest_range;
using ks::mem::sys_alloc;

class GuestMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each death test runs in a freshly started copy of this program, so every system-area
    // test sees the cursor at its start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("KS_NO_MSGBOX", "1", 1);
  }
  void SetUp() override { ks::mem::reserve_guest_memory(); }
};

struct RangeCase {
  u32 address;
  u32 length;
  bool inside;
};

TEST_F(GuestMemory, RangeCheckFollowsRegionBounds) {
  const RangeCase cases[] = {
      {0x02000000, 0x930000, true},    {0x02000000, 0x930001, false},
      {0x0292FFFF, 2, false},          {0x10000000, 0x40000000, true},
      {0x4FFFFFFF, 2, false},          {0xFFFFF000, 0x1000, true},
      {0xFFFFF000, 0x1001, false},     {0x01FFFFFC, 8, false},
      {0x02930000, 0, true},           {0x03000000, 0, false},
      {0xE0000000, 0x4000000, true},   {0xE3FFFFFF, 2, false},
      {0xF4000000, 0x2000000, true},   {0xF5FFFFFF, 2, false},
      {0xF6000000, 1, false},          {0xFFFFFFFF, 1, true},
      {0xFFFFFFFF, 0xFFFFFFFF, false}, {0x00000000, 0, false},
      // Starts in MEM1 and runs into uncommitted space before the per-core page.
      {0xF5FFF000, 0x0A001000, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_guest_range(c.address, c.length), c.inside)
        << std::hex << c.address << "+" << c.length;
}

TEST_F(GuestMemory, BothBasePointersAgreeAndRegionsAreWritable) {
  ASSERT_NE(guest_base, nullptr);
  EXPECT_EQ(guest_base, lib_bridge::guest_base);
  for (const auto& r : ks::mem::guest_regions) {
    guest_base[r.base] = 0x5A;
    guest_base[u64(r.base) + r.size - 1] = 0xA5;
    EXPECT_EQ(guest_base[r.base], 0x5A) << r.name;
  }
}

TEST_F(GuestMemory, SystemAreaHandsOutAlignedBlocksInOrder) {
  EXPECT_EXIT(
      {
        std::memset(guest_base + 0x10500000, 0xCC, 0x20000);
        if (sys_alloc(1696, 8) != 0x10500000) std::exit(10);
        if (sys_alloc(0x10000, 16) != 0x105006A0) std::exit(11);
        u32 c = sys_alloc(10, 4);
        if (c != 0x105106A0) std::exit(12);
        for (u32 i = 0; i < 10; ++i)
          if (guest_base[c + i] != 0) std::exit(13);
        // Just reaches the end of the area.
        if (sys_alloc(0x10800000 - 0x105106AA, 1) != 0x105106AA) std::exit(14);
        std::exit(ks::test::say_passed(0));
      },
      ::testing::ExitedWithCode(0), ks::test::kChildPassed);
}

TEST_F(GuestMemory, SystemAreaExhaustionIsFatal) {
  EXPECT_EXIT(
      {
        sys_alloc(0x200000, 16);
        sys_alloc(0x100001, 1);
      },
      ::testing::ExitedWithCode(1), "system area exhausted \\(1048577 bytes requested\\)");
  // A huge alignment must not wrap the cursor round to a low address.
  EXPECT_EXIT(sys_alloc(16, 0x80000000), ::testing::ExitedWithCode(1),
              "system area exhausted \\(16 bytes requested\\)");
}

TEST_F(GuestMemory, AccessOutsideTheRegionsFaults) {
  const u64 outside[] = {0x0, 0x01FFFFFF, 0x02930000, 0x0FFFFFFF, 0x50000000,
                         0xE4000000, 0xF6000000, 0xFFFFEFFF,
                         // The guard page just past the 4 GiB window.
                         0x100000000ull, 0x100000007ull};
  for (u64 a : outside) {
    EXPECT_DEATH(*reinterpret_cast<volatile u8*>(guest_base + a) = 1, "") << std::hex << a;
  }
}

TEST(GuestMemoryReservation, RefusedReservationIsFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own mappings need the address space that this test takes away";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's own mappings need the address space that this test takes away";
#endif
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("KS_NO_MSGBOX", "1", 1);
  auto reserve_with_2_gib = [] {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 2ull << 30;
    setrlimit(RLIMIT_AS, &limit);
    ks::mem::reserve_guest_memory();
  };
  EXPECT_EXIT(reserve_with_2_gib(),
      ::testing::ExitedWithCode(1), "cannot reserve 4 GiB of address space for guest memory");
}

TEST(BigEndian, ValuesAreStoredInGuestByteOrder) {
  betype<u32> w = 0x11223344u;
  u8 bytes[4];
  std::memcpy(bytes, &w, 4);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[3], 0x44);
  EXPECT_EQ(u32(w), 0x11223344u);
  w += 1;
  EXPECT_EQ(w.value(), 0x11223345u);

  betype<f32> f = 1.0f;  // 0x3F800000
  std::memcpy(bytes, &f, 4);
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0x80);
  EXPECT_EQ(f32(f), 1.0f);

  betype<s16> s = s16(-2);
  EXPECT_EQ(s16(s), -2);
  std::memcpy(bytes, &s, 2);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
}

TEST_F(GuestMemory, GuestPointersResolveThroughTheBase) {
  struct Rec {
    betype<u32> value;
    MEMPTR<Rec> next;
  };
  static_assert(sizeof(Rec) == 8);
  auto* a = ks::mem::guest_ptr<Rec>(0x10000100);
  auto* b = ks::mem::guest_ptr<Rec>(0x10000200);
  a->value = 7;
  a->next = b;
  b->next = nullptr;
  EXPECT_EQ(a->next.address(), 0x10000200u);
  EXPECT_EQ(guest_base[0x10000104], 0x10);  // big-endian address
  EXPECT_EQ(a->next.get(), b);
  EXPECT_FALSE(b->next);
  EXPECT_EQ(b->next.get(), nullptr);
  EXPECT_EQ(ks::mem::load_be<u32>(guest_base + 0x10000100), 7u);
}
}  // namespace
