/*
 * Keeps one engine state, built on first use, behind seeding, ranged draws and direct access, so
 * each result depends on the order of all earlier draws.
 */
#include "seedgen/random.h"

#include <string_view>

namespace {
struct RngState {
  std::mt19937_64 engine{std::mt19937_64::default_seed};  // 5489
  bool seeded = false;
};
RngState& state() {
  static RngState s;
  return s;
}
// The engine starts from 5489 before main, without counting as seeded.
[[maybe_unused]] const bool initialisedAtStart = (state(), true);
}  // namespace

void seedRng(const uint64_t& seed) {
  auto& s = state();
  s.engine.seed(seed);
  s.seeded = true;
}

int randomInRange(const int& a, const int& b) {
  auto& s = state();
  if (!s.seeded) {
    std::random_device device;
    s.engine.seed(static_cast<uint64_t>(static_cast<uint32_t>(device())));
    s.seeded = true;
  }
  // Drawn before the test for an empty range, so a call with a == b still advances the engine. For
  // [3, 8) and an output of 12, d is 5 and the result is 3 + 12 % 5 = 5.
  const uint64_t v = s.engine();
  const auto d = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(
      static_cast<uint32_t>(b) - static_cast<uint32_t>(a))));
  if (d == 0) return a;  // an empty range: nothing to choose from
  return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(v % d));
}

std::mt19937_64& getRNG() { return state().engine; }

uint64_t fnv1a64(const std::string_view& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}
