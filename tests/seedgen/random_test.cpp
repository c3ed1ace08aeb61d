/*
 * Pins the random generator to exact outputs, because seeds give the same result only while the
 * engine, the seeding and the number of draws stay the same. The tests run a standard 64-bit
 * Mersenne Twister beside the shared one, which seedRng restarts and randomInRange draws from.
 */
#include <gtest/gtest.h>

#include "seedgen/random.h"

namespace {
TEST(Random, EngineCheckValue) {
  std::mt19937_64 fresh;  // the engine's default seed, 5489, as at program start
  fresh.discard(9999);
  EXPECT_EQ(fresh(), 9981545732273789042ull);

  seedRng(5489);
  getRNG().discard(9999);
  EXPECT_EQ(getRNG()(), 9981545732273789042ull);
}

TEST(Random, SameSeedSameSequence) {
  seedRng(1234);
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(randomInRange(-5, 100));
  seedRng(1234);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(randomInRange(-5, 100), first[i]);
  for (const int v : first) {
    EXPECT_GE(v, -5);
    EXPECT_LT(v, 100);
  }
}

// The upper bound is excluded, and each call takes exactly one output, so reference must advance
// with it.
TEST(Random, RangeIsPlainModuloOfOneOutput) {
  seedRng(77);
  std::mt19937_64 reference(77);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(randomInRange(0, 3), static_cast<int>(reference() % 3));
  // A range of one value still consumes an output.
  EXPECT_EQ(randomInRange(9, 10), 9);
  reference();
  EXPECT_EQ(getRNG()(), reference());
  // Negative bounds: a + (v mod (b - a)).
  const uint64_t next = std::mt19937_64(reference)();
  EXPECT_EQ(randomInRange(-10, -4), -10 + static_cast<int>(next % 6));
}

TEST(Random, Fnv1a64) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_NE(fnv1a64(std::string_view("a\0b", 3)), fnv1a64("ab"));
}
}  // namespace
