// Stream padding shared by the writers.
#pragma once
#include <cstdint>
#include <ostream>

// Writes `pad` until the put position is a multiple of `alignment`; returns the count.
inline uint32_t padToLength(std::ostream& out, uint32_t alignment, char pad = '\0') {
  if (alignment == 0) return 0;
  const auto pos = static_cast<uint64_t>(out.tellp());
  const uint32_t rem = static_cast<uint32_t>(pos % alignment);
  if (rem == 0) return 0;
  const uint32_t count = alignment - rem;
  for (uint32_t i = 0; i < count; ++i) out.put(pad);
  return count;
}
